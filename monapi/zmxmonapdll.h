// DynamicLinkLibrary: a library loaded at run time by name. ZMXMonAPIDLL:
// the monitor API on top of it, with its eleven entry points and the four
// states its constructor settles (not loaded, an entry missing, Init failed,
// ready).
#pragma once

#include <cstdint>

#include "monapi/zmxmonap.h"

class DynamicLinkLibrary {
 public:
  // Copies name unchanged (no extension, no folder) and loads it; null
  // loads nothing.
  explicit DynamicLinkLibrary(const char* name);
  virtual ~DynamicLinkLibrary();
  DynamicLinkLibrary(const DynamicLinkLibrary&) = delete;
  DynamicLinkLibrary& operator=(const DynamicLinkLibrary&) = delete;

  int32_t load();
  void* getProcedure(const char* name) const;

  void* module() const { return module_; }
  const char* libraryName() const { return libraryName_; }
  uint32_t loadCount() const { return loadCount_; }

 private:
  void* module_;
  char* libraryName_;
  uint32_t loadCount_;
};

class ZMXMonAPIDLL : public DynamicLinkLibrary {
 public:
  // status from construction until Init has been called (it stays so when
  // the library did not load or lacks an entry point).
  static constexpr int32_t kStatusBeforeInit = 6;

  explicit ZMXMonAPIDLL(const char* name);
  ~ZMXMonAPIDLL() override;  // Term when resolved, then unload

  bool isReady() const { return status_ == 0; }
  int32_t status() const { return status_; }

  // Each returns the entry's result unchanged, or without reaching the
  // library a fixed value when the call is not possible: null for the Get
  // calls, 1 for the release calls and for Init/Term, 0 for LogDebug.
  int32_t Init();
  int32_t Term();
  NodeList* GetNodeList(const PathBuffer* path);
  int32_t FreeNodeList(NodeList* list);
  HandleInfo* GetHandle(const PathBuffer* path);
  int32_t ReleaseHandle(HandleInfo* handle);
  DataPoint* GetData(uint32_t handle);
  int32_t FreeData(DataPoint* data);
  MetaData* GetMetaData(uint32_t handle);
  int32_t FreeMetaData(MetaData* meta);
  int32_t LogDebug(int32_t value);

 private:
  bool callable(bool resolved) const { return status_ == 0 && resolved; }

  // One field per entry point, of the entry's own type and named as it is
  // exported; null until resolved.
  struct EntryPoints {
#define ZMX_ENTRY_POINT_FIELD(result, name, parameters) decltype(&::name) name = nullptr;
    ZMX_MONAP_ENTRY_POINTS(ZMX_ENTRY_POINT_FIELD)
#undef ZMX_ENTRY_POINT_FIELD
  };
  EntryPoints entry_;
  int32_t status_;
};
