// Owned texts and the walks over directory texts that CmdLine needs.
//
// Texts are 8-bit strings in the ANSI code page, allocated with malloc. They
// are walked with DBCS awareness (platform::charLength), so a Shift-JIS trail
// byte 0x5C is never taken for a backslash. A null text counts as the empty
// text.
#pragma once

#include <cstddef>

namespace env {

// A malloc'd copy of text, or null when memory runs out.
char* copyText(const char* text);
// A malloc'd copy of the first length bytes of text.
char* copyPrefix(const char* text, size_t length);
// A malloc'd text: first followed by second.
char* joinText(const char* first, const char* second);
// Frees field and puts a copy of value in its place.
void replaceText(char*& field, const char* value);

// Sets the run-time library's locale to the user's default for all
// categories.
void useUsersLocale();

// The trailing-backslash rule. Sets the run-time library's locale to the
// user's default for all categories (from then on for the whole process:
// formatted numbers use the user's decimal separator), then returns a
// malloc'd copy of text that ends in a single-byte backslash, appending one
// when the last character is anything else. The empty text stays empty: it
// names the current directory, a lone backslash would name the drive root.
char* withTrailingBackslash(const char* text);

}  // namespace env
