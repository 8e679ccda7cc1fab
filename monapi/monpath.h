// MonPath: the monitor path (locale code and CompUnicode members, in order)
// and its serialised form, the PathBuffer that zmxmonap reads (its layout
// is named in records.h).
#pragma once

#include <cstdint>

#include "text/str.h"

struct PathBuffer;

class MonPath {
 public:
  MonPath();
  ~MonPath();
  MonPath(const MonPath&) = delete;
  MonPath& operator=(const MonPath&) = delete;

  // 1 when a member was added, 0 when not (null text; an empty CompUnicode
  // or UTF-8 member). An empty local-code-page member is added.
  int32_t addASCIIMember(const char* text);
  int32_t addCompUnicodeMember(const char* text);
  int32_t addUTF8Member(const char* text);

  uint32_t getMemberCount() const { return count_; }
  // "<null>" or the members joined by ",", in the local code page. The text
  // lives in one object shared by all paths until the next call.
  const char* getPrintable() const;
  // A new block (release with freePathBuffer), or null without memory.
  PathBuffer* buildPathBuffer() const;

 private:
  struct Node {
    Node* previous;
    Node* next;
    Str* member;
  };
  // Takes the member; false (member released) when no node could be had.
  bool append(Str* member);

  Str locale_;
  uint32_t count_;
  Node* first_;
  Node* last_;
};

uint32_t pathBufferLength(const PathBuffer* block);
const unsigned char* pathBufferBytes(const PathBuffer* block);
void freePathBuffer(PathBuffer* block);
