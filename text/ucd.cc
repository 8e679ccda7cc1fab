#include "text/ucd.h"

namespace ucd {

namespace {
const Entries kLibrary = {zmxucdLocalToCompUnicode, zmxucdCompUnicodeToLocal, zmxucdLocalToUtf16};
Entries current = kLibrary;
}  // namespace

Entries& entries() { return current; }
const Entries& libraryEntries() { return kLibrary; }

}  // namespace ucd
