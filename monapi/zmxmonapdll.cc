#include "monapi/zmxmonapdll.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

DynamicLinkLibrary::DynamicLinkLibrary(const char* name)
    : module_(nullptr), libraryName_(nullptr), loadCount_(0) {
  if (!name) return;
  size_t size = std::strlen(name) + 1;
  libraryName_ = static_cast<char*>(std::malloc(size));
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
  // The platform layer keeps the error mode at SEM_FAILCRITICALERRORS |
  // SEM_NOOPENFILEERRORBOX (0x8001) around the load, so a missing library
  // shows no dialog box, and leaves the current directory out of the search.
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

// The export's name and the field's type both come from the one declaration
// in zmxmonap.h, so a field cannot be paired with the wrong entry point.
#define ZMX_RESOLVE(field, entry) field = reinterpret_cast<decltype(&entry)>(getProcedure(#entry))

ZMXMonAPIDLL::ZMXMonAPIDLL(const char* name)
    : DynamicLinkLibrary(name),
      init_(nullptr),
      term_(nullptr),
      getNodeList_(nullptr),
      freeNodeList_(nullptr),
      getHandle_(nullptr),
      releaseHandle_(nullptr),
      getData_(nullptr),
      freeData_(nullptr),
      getMetaData_(nullptr),
      freeMetaData_(nullptr),
      logDebug_(nullptr),
      status_(kStatusBeforeInit) {
  if (!module()) return;
  ZMX_RESOLVE(init_, ZMXMonAPIInit);
  ZMX_RESOLVE(term_, ZMXMonAPITerm);
  ZMX_RESOLVE(getNodeList_, ZMXMonAPIGetNodeList);
  ZMX_RESOLVE(freeNodeList_, ZMXMonAPIFreeNodeList);
  ZMX_RESOLVE(getHandle_, ZMXMonAPIGetHandle);
  ZMX_RESOLVE(releaseHandle_, ZMXMonAPIReleaseHandle);
  ZMX_RESOLVE(getData_, ZMXMonAPIGetData);
  ZMX_RESOLVE(freeData_, ZMXMonAPIFreeData);
  ZMX_RESOLVE(getMetaData_, ZMXMonAPIGetMetaData);
  ZMX_RESOLVE(freeMetaData_, ZMXMonAPIFreeMetaData);
  ZMX_RESOLVE(logDebug_, ZMXMonAPILogDebug);
#undef ZMX_RESOLVE
  if (!init_ || !term_ || !getNodeList_ || !freeNodeList_ || !getHandle_ || !releaseHandle_ ||
      !getData_ || !freeData_ || !getMetaData_ || !freeMetaData_ || !logDebug_) {
    return;
  }
  // The run-time library takes its time-zone setting anew from the
  // environment before the library starts working.
  platform::services().initTimeZone();
  status_ = init_();
}

ZMXMonAPIDLL::~ZMXMonAPIDLL() {
  // Term goes out whatever Init said, and also when Init was never called:
  // the library may have set itself up when it was loaded.
  if (term_) term_();
}

int32_t ZMXMonAPIDLL::Init() { return init_ ? init_() : 1; }
int32_t ZMXMonAPIDLL::Term() { return term_ ? term_() : 1; }

NodeList* ZMXMonAPIDLL::GetNodeList(const PathBuffer* path) {
  return callable(getNodeList_ != nullptr) ? getNodeList_(path) : nullptr;
}
int32_t ZMXMonAPIDLL::FreeNodeList(NodeList* list) {
  return callable(freeNodeList_ != nullptr) ? freeNodeList_(list) : 1;
}
HandleInfo* ZMXMonAPIDLL::GetHandle(const PathBuffer* path) {
  return callable(getHandle_ != nullptr) ? getHandle_(path) : nullptr;
}
int32_t ZMXMonAPIDLL::ReleaseHandle(HandleInfo* handle) {
  return callable(releaseHandle_ != nullptr) ? releaseHandle_(handle) : 1;
}
DataPoint* ZMXMonAPIDLL::GetData(uint32_t handle) {
  return callable(getData_ != nullptr) ? getData_(handle) : nullptr;
}
int32_t ZMXMonAPIDLL::FreeData(DataPoint* data) {
  return callable(freeData_ != nullptr) ? freeData_(data) : 1;
}
MetaData* ZMXMonAPIDLL::GetMetaData(uint32_t handle) {
  return callable(getMetaData_ != nullptr) ? getMetaData_(handle) : nullptr;
}
int32_t ZMXMonAPIDLL::FreeMetaData(MetaData* meta) {
  return callable(freeMetaData_ != nullptr) ? freeMetaData_(meta) : 1;
}
int32_t ZMXMonAPIDLL::LogDebug(int32_t value) {
  return callable(logDebug_ != nullptr) ? logDebug_(value) : 0;
}
