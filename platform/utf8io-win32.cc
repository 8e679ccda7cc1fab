#include <stdlib.h>

#include "platform/bounded_read.h"
#include "platform/stdout.h"
#include "platform/support-win32.h"
#include "platform/utf8io.h"

namespace platform {
namespace {

std::wstring wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

// A lone surrogate becomes U+FFFD (without WC_ERR_INVALID_CHARS).
std::string narrow(const std::wstring& text) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

// The C runtime's rules for splitting a command line (those argv is made
// by): blanks separate arguments outside quotes; 2n backslashes before a
// quote give n and the quote toggles quoting, 2n+1 give n and a literal
// quote; "" inside quotes gives a quote; other backslashes are literal.
// The program's name ends at its first blank outside quotes, with no
// backslash rule (a folder name ends in one).
std::vector<std::wstring> splitCommandLine(const wchar_t* p) {
  std::vector<std::wstring> out;
  bool quoted = false;
  for (; *p && (quoted || (*p != L' ' && *p != L'\t')); ++p) {
    if (*p == L'"') quoted = !quoted;
  }
  for (;;) {
    while (*p == L' ' || *p == L'\t') ++p;
    if (!*p) break;
    std::wstring arg;
    quoted = false;
    while (*p && (quoted || (*p != L' ' && *p != L'\t'))) {
      size_t slashes = 0;
      while (*p == L'\\') {
        ++slashes;
        ++p;
      }
      if (*p == L'"') {
        arg.append(slashes / 2, L'\\');
        if (slashes % 2) {
          arg += L'"';
          ++p;
        } else if (quoted && p[1] == L'"') {
          arg += L'"';
          p += 2;
        } else {
          quoted = !quoted;
          ++p;
        }
      } else {
        arg.append(slashes, L'\\');
        if (*p && (quoted || (*p != L' ' && *p != L'\t'))) arg += *p++;
      }
    }
    out.push_back(arg);
  }
  return out;
}

// True when text holds a surrogate that is not half of a pair.
bool hasLoneSurrogate(const std::wstring& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const bool high = text[i] >= 0xD800 && text[i] < 0xDC00;
    const bool low = text[i] >= 0xDC00 && text[i] < 0xE000;
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      ++i;
    } else if (high || low) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::string> utf8Arguments(int, char**, std::vector<size_t>* inexact) {
  if (inexact) inexact->clear();
  std::vector<std::string> out;
  for (const std::wstring& arg : splitCommandLine(GetCommandLineW())) {
    if (inexact && hasLoneSurrogate(arg)) inexact->push_back(out.size());
    out.push_back(narrow(arg));
  }
  return out;
}

// A disk file only, read through the tool's bounded reader: a pipe or a
// device in its place is no configuration (and a named pipe would keep the
// read waiting for a writer).
bool readUtf8File(const std::string& path, size_t limit, std::string& contents) {
  ScopedHandle file(CreateFileW(wide(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid() || GetFileType(file.get()) != FILE_TYPE_DISK) return false;
  size_t length = 0;
  char* text = readBounded(
      [&file](char* buffer, size_t size) -> long {
        DWORD n = 0;
        return ReadFile(file.get(), buffer, static_cast<DWORD>(size), &n, nullptr) ? static_cast<long>(n) : -1;
      },
      limit, &length);
  if (!text) return false;
  contents.assign(text, length);
  free(text);
  return true;
}

bool writeNewUtf8File(const std::string& path, const std::string& bytes) {
  const std::wstring name = wide(path);
  bool ok;
  {
    ScopedHandle file(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return false;
    DWORD written = 0;
    ok = WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
  }
  if (!ok) DeleteFileW(name.c_str());
  return ok;
}

bool replaceUtf8File(const std::string& from, const std::string& to) {
  // MOVEFILE_WRITE_THROUGH: the rename is on disk when the call returns.
  return MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool deleteUtf8File(const std::string& path) { return DeleteFileW(wide(path).c_str()) != 0; }

bool appendUtf8File(const std::string& path, const std::string& bytes, long long& sizeBefore) {
  // A reparse point (a link) is opened as itself, then refused.
  ScopedHandle file(CreateFileW(wide(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file.get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return false;
  sizeBefore = static_cast<long long>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  DWORD written = 0;
  return WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

void writeStderr(const std::string& bytes) {
  flushStdout();
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    if (!WriteFile(err, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n, nullptr) || n == 0) return;
    done += n;
  }
}

}  // namespace platform
