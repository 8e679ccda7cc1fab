// Files and arguments by UTF-8 name, and standard error as bytes: what the
// engines' companion program needs and the tool does not. The tool works in
// the ANSI code page and never links this; on Windows these go through the
// wide API, so any character of a name or argument gets through.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// The program's arguments after its name, as UTF-8. Natively argv's bytes
// as given; on Windows the UTF-16 command line split by the C runtime's
// rules, not the ANSI copy in argv, which loses what the code page cannot
// hold. UTF-8 cannot hold a lone surrogate either: it becomes U+FFFD, and
// inexact (when given) receives the indexes of the arguments that held one.
std::vector<std::string> utf8Arguments(int argc, char** argv, std::vector<size_t>* inexact = nullptr);

// The whole file into contents; false when it cannot be opened or read, or
// holds more than limit bytes.
bool readUtf8File(const std::string& path, size_t limit, std::string& contents);
// Creates a file that must not exist yet (a name taken by a file or a link
// fails) and writes bytes to it; false, with the file removed again, when
// any of it cannot be written.
bool writeNewUtf8File(const std::string& path, const std::string& bytes);
// Renames from over to in one step: to is replaced whole or not at all,
// so a reader sees the old file or the new one, never a part.
bool replaceUtf8File(const std::string& from, const std::string& to);
bool deleteUtf8File(const std::string& path);
// Appends bytes at the end of the file (made when missing) with one write;
// sizeBefore gets its size before them. False when it cannot be opened or
// written; a name that is a symbolic link is refused.
bool appendUtf8File(const std::string& path, const std::string& bytes, long long& sizeBefore);

// Bytes to standard error unchanged (no CR is added on Windows); standard
// output is flushed first, so the two keep their order in one file.
void writeStderr(const std::string& bytes);

}  // namespace platform
