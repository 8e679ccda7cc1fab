#include "monapi/zmxmonapdll.h"

#include <cstdlib>
#include <cstring>

#include "platform/memory.h"
#include "platform/platform.h"

DynamicLinkLibrary::DynamicLinkLibrary(const char* name) : module_(nullptr), libraryName_(nullptr), loadCount_(0) {
  if (!name) return;
  size_t size = std::strlen(name) + 1;
  libraryName_ = static_cast<char*>(platform::allocate(size));
  if (!libraryName_) return;  // no memory for the name: nothing is loaded
  std::memcpy(libraryName_, name, size);
  load();
}

DynamicLinkLibrary::~DynamicLinkLibrary() {
  std::free(libraryName_);
  libraryName_ = nullptr;
  if (module_ && loadCount_ > 0) {
    platform::services().freeLibrary(module_);
    module_ = nullptr;
  }
}

int32_t DynamicLinkLibrary::load() {
  if (module_) {
    ++loadCount_;
    return 1;
  }
  // Without a name there is nothing to hand the loader.
  if (!libraryName_) return 0;
  // The platform's loadLibrary shows no dialog box for a missing library
  // and leaves the working directory out of the search.
  module_ = platform::services().loadLibrary(libraryName_);
  if (!module_) {
    loadCount_ = 0;
    return 0;
  }
  loadCount_ = 1;
  return 1;
}

void* DynamicLinkLibrary::getProcedure(const char* name) const {
  if (!module_) return nullptr;
  return platform::services().findSymbol(module_, name);
}

ZMXMonAPIDLL::ZMXMonAPIDLL(const char* name) : DynamicLinkLibrary(name), status_(kStatusBeforeInit) {
  if (!module()) return;
    // Every entry is looked up, in the list's order, before any is missing.
#define ZMX_RESOLVE(result, name, parameters) entry_.name = reinterpret_cast<decltype(&::name)>(getProcedure(#name));
  ZMX_MONAP_ENTRY_POINTS(ZMX_RESOLVE)
#undef ZMX_RESOLVE
#define ZMX_RESOLVED(result, name, parameters) &&entry_.name
  if (!(true ZMX_MONAP_ENTRY_POINTS(ZMX_RESOLVED))) return;
#undef ZMX_RESOLVED
  // The run-time library takes its time-zone setting anew from the
  // environment before the library starts working.
  platform::services().initTimeZone();
  status_ = entry_.ZMXMonAPIInit();
}

ZMXMonAPIDLL::~ZMXMonAPIDLL() {
  // Term goes out whatever Init said, and also when Init was never called:
  // the library may have set itself up when it was loaded.
  if (entry_.ZMXMonAPITerm) entry_.ZMXMonAPITerm();
}

int32_t ZMXMonAPIDLL::Init() { return entry_.ZMXMonAPIInit ? entry_.ZMXMonAPIInit() : 1; }
int32_t ZMXMonAPIDLL::Term() { return entry_.ZMXMonAPITerm ? entry_.ZMXMonAPITerm() : 1; }

NodeList* ZMXMonAPIDLL::GetNodeList(const PathBuffer* path) {
  return callable(entry_.ZMXMonAPIGetNodeList != nullptr) ? entry_.ZMXMonAPIGetNodeList(path) : nullptr;
}
int32_t ZMXMonAPIDLL::FreeNodeList(NodeList* list) {
  return callable(entry_.ZMXMonAPIFreeNodeList != nullptr) ? entry_.ZMXMonAPIFreeNodeList(list) : 1;
}
HandleInfo* ZMXMonAPIDLL::GetHandle(const PathBuffer* path) {
  return callable(entry_.ZMXMonAPIGetHandle != nullptr) ? entry_.ZMXMonAPIGetHandle(path) : nullptr;
}
int32_t ZMXMonAPIDLL::ReleaseHandle(HandleInfo* handle) {
  return callable(entry_.ZMXMonAPIReleaseHandle != nullptr) ? entry_.ZMXMonAPIReleaseHandle(handle) : 1;
}
DataPoint* ZMXMonAPIDLL::GetData(uint32_t handle) {
  return callable(entry_.ZMXMonAPIGetData != nullptr) ? entry_.ZMXMonAPIGetData(handle) : nullptr;
}
int32_t ZMXMonAPIDLL::FreeData(DataPoint* data) {
  return callable(entry_.ZMXMonAPIFreeData != nullptr) ? entry_.ZMXMonAPIFreeData(data) : 1;
}
MetaData* ZMXMonAPIDLL::GetMetaData(uint32_t handle) {
  return callable(entry_.ZMXMonAPIGetMetaData != nullptr) ? entry_.ZMXMonAPIGetMetaData(handle) : nullptr;
}
int32_t ZMXMonAPIDLL::FreeMetaData(MetaData* meta) {
  return callable(entry_.ZMXMonAPIFreeMetaData != nullptr) ? entry_.ZMXMonAPIFreeMetaData(meta) : 1;
}
int32_t ZMXMonAPIDLL::LogDebug(int32_t value) {
  return callable(entry_.ZMXMonAPILogDebug != nullptr) ? entry_.ZMXMonAPILogDebug(value) : 0;
}
