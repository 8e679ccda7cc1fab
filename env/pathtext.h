// Owned texts and the walks over directory texts that CmdLine needs.
//
// Texts are 8-bit strings in the ANSI code page, allocated with malloc. They
// are walked with DBCS awareness (platform::charLength), so a Shift-JIS trail
// byte 0x5C is never taken for a backslash. A null text counts as the empty
// text.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace env {

// An owned text: malloc'd (or null) and freed with its owner. It reads as
// the char* it holds; assigning a new malloc'd text frees the old one.
class Text {
 public:
  Text() = default;
  ~Text() { free(text_); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  Text& operator=(char* text) {
    free(text_);
    text_ = text;
    return *this;
  }
  operator char*() const { return text_; }

 private:
  char* text_ = nullptr;
};

// A malloc'd copy of text, or null when memory runs out.
char* copyText(const char* text);
// A malloc'd copy of the first length bytes of text.
char* copyPrefix(const char* text, size_t length);
// A malloc'd text: first followed by second.
char* joinText(const char* first, const char* second);

// Sets the run-time library's locale to the user's default for the
// character type and the numbers (LC_CTYPE, LC_NUMERIC).
void useUsersLocale();

// The trailing-backslash rule. Sets the run-time library's locale to the
// user's default for all categories (from then on for the whole process:
// formatted numbers use the user's decimal separator), then returns a
// malloc'd copy of text that ends in a single-byte backslash, appending one
// when the last character is anything else. The empty text stays empty: it
// names the current directory, a lone backslash would name the drive root.
char* withTrailingBackslash(const char* text);

}  // namespace env
