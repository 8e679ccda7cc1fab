#include "monapi/monpath.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "monapi/records.h"
#include "platform/memory.h"

namespace {

// A member's own Str; a refusal of the heap is noted.
Str* newMember(const char* text) {
  Str* member = new (std::nothrow) Str(text);
  if (!member) platform::noteNoMemory();
  return member;
}

}  // namespace

MonPath::MonPath() : locale_("en"), count_(0), first_(nullptr), last_(nullptr) {}

MonPath::~MonPath() {
  for (Node* node = first_; node; node = node->next) {
    delete node->member;
    node->member = nullptr;
  }
  Node* node = first_;
  while (node) {
    Node* next = node->next;
    delete node;
    node = next;
  }
  first_ = last_ = nullptr;
  count_ = 0;
}

bool MonPath::append(Str* member) {
  Node* node = new (std::nothrow) Node{last_, nullptr, member};
  if (!node) {
    platform::noteNoMemory();
    delete member;
    return false;
  }
  if (last_) {
    last_->next = node;
  } else {
    first_ = node;
  }
  last_ = node;
  ++count_;
  return true;
}

int32_t MonPath::addASCIIMember(const char* text) {
  if (!text) return 0;
  Str* member = newMember(text);
  if (!member) return 0;
  // A text the code page cannot convert stays as typed.
  member->toCompUnicode();
  return append(member) ? 1 : 0;
}

int32_t MonPath::addCompUnicodeMember(const char* text) {
  if (!text) return 0;
  Str* member = newMember(text);
  if (!member) return 0;
  if (member->length() == 0) {
    delete member;
    return 0;
  }
  return append(member) ? 1 : 0;
}

int32_t MonPath::addUTF8Member(const char* text) {
  if (!text) return 0;
  Str* member = newMember(text);
  if (!member) return 0;
  member->utf8ToCompUnicode();
  if (member->length() == 0) {
    delete member;
    return 0;
  }
  return append(member) ? 1 : 0;
}

const char* MonPath::getPrintable() const {
  // One text for every call, overwritten each time; it lives until the
  // program ends, so the last result stays readable by the caller.
  static Str printable;
  if (count_ == 0) {
    printable.assign("<null>");
    printable.toCompUnicode();
  } else {
    Str separator(",");
    separator.toCompUnicode();
    printable.assign("");
    for (const Node* node = first_; node; node = node->next) {
      if (node != first_) printable.append(separator.text());
      printable.append(node->member->text());
    }
  }
  printable.fromCompUnicode();
  const char* text = printable.text();
  return text ? text : "";
}

PathBuffer* MonPath::buildPathBuffer() const {
  // The texts start behind the offset table and its four zero bytes; each
  // member then costs its text, its NUL and one more slot of four zero bytes
  // at the end of the block, which the library expects to receive.
  uint64_t total = pathbuffer::kHeaderSize + uint64_t{pathbuffer::kSlotSize} * count_;
  for (const Node* node = first_; node; node = node->next) {
    total += pathbuffer::kSlotSize + node->member->length() + 1;
  }
  if (total > UINT32_MAX) return nullptr;
  unsigned char* block = static_cast<unsigned char*>(platform::allocateZeroed(static_cast<size_t>(total), 1));
  if (!block) return nullptr;

  rec::put32(block, pathbuffer::kTotalLength, static_cast<uint32_t>(total));
  block[pathbuffer::kVersion] = pathbuffer::kVersionValue;
  // At most five characters, so the field always holds its NUL; a longer
  // code is cut short there.
  const char* locale = locale_.text();
  if (locale) {
    size_t n = std::strlen(locale);
    if (n > pathbuffer::kLocaleSize - 1) n = pathbuffer::kLocaleSize - 1;
    std::memcpy(block + pathbuffer::kLocale, locale, n);
  }
  rec::put32(block, pathbuffer::kMemberCount, count_);

  uint32_t position = static_cast<uint32_t>(pathbuffer::kHeaderSize + pathbuffer::kSlotSize * count_);
  size_t slot = pathbuffer::kMemberOffsets;
  for (const Node* node = first_; node; node = node->next) {
    rec::put32(block, slot, position);
    slot += pathbuffer::kSlotSize;
    uint32_t length = node->member->length();
    if (length > 0) std::memcpy(block + position, node->member->text(), length);
    position += length + 1;  // the NUL is already there
  }
  return reinterpret_cast<PathBuffer*>(block);
}

uint32_t pathBufferLength(const PathBuffer* block) { return block ? rec::u32(block, pathbuffer::kTotalLength) : 0; }

const unsigned char* pathBufferBytes(const PathBuffer* block) { return reinterpret_cast<const unsigned char*>(block); }

void freePathBuffer(PathBuffer* block) { std::free(block); }
