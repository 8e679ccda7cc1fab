#include "platform/memory.h"

#include <cstdlib>

namespace platform {
namespace {

// Constant-initialised: static objects of other files allocate before any
// dynamic initialisation has run.
bool ranOut = false;

void* noted(void* block) {
  if (!block) ranOut = true;
  return block;
}

}  // namespace

void* allocate(size_t size) { return noted(std::malloc(size)); }
void* allocateZeroed(size_t count, size_t size) { return noted(std::calloc(count, size)); }
void* reallocate(void* block, size_t size) { return noted(std::realloc(block, size)); }
void noteNoMemory() { ranOut = true; }
bool memoryRanOut() { return ranOut; }

}  // namespace platform
