// Memory the tool asks the heap for. A refusal is a value here, as every
// failure is, and it is also remembered for the whole process: a caller that
// goes on without the memory (a text that keeps its old contents, a path that
// lacks a member, a file that counts as unreadable) would otherwise hand on a
// result that was never made. The tool looks at memoryRanOut() before it
// prints a result and as it ends, and ends the run with its code for memory
// that could not be had.
#pragma once

#include <cstddef>

namespace platform {

// malloc, calloc and realloc; null (realloc: the block untouched) when the
// heap refuses, and the refusal is noted.
void* allocate(size_t size);
void* allocateZeroed(size_t count, size_t size);
void* reallocate(void* block, size_t size);
// For the places that allocate otherwise (new (std::nothrow)) and find null.
void noteNoMemory();
// True once any allocation of the process has been refused.
bool memoryRanOut();

}  // namespace platform
