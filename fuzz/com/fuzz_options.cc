// The option walk on any argument vector, in-process, against a plain model.
//
// Input: the arguments after the program name, separated by 0x00 bytes (an
// argument cannot hold a NUL). Each run starts from a fresh ProgramState:
// the encoding and request flags cleared and a new, empty path. The result
// must be the model's code (0, -3, -5 or -99; -4 is a guard the walk never
// reaches), the path must hold the model's members, and for CompUnicode and
// UTF-8 members the path block must have the model's length. Tracing is on
// with the log itself switched off, so every trace line is formatted (into
// the 256-byte message) but none is written.
//
// A process cannot be handed an argument of 1 MiB on Linux (128 KiB each at
// most), so LLVMFuzzerInitialize gives the walk one in each encoding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "com/programstate.h"
#include "com/zmxmondm.h"
#include "monapi/monpath.h"
#include "monapi/records.h"
#include "text/ascii.h"

namespace {

[[noreturn]] void fail(const char* what, long got, long want) {
  std::fprintf(stderr, "fuzz_options: %s: got %ld, expected %ld\n", what, got, want);
  std::abort();
}

// The CompUnicode length of a unit: one byte below 0x80, two below 0x4000,
// else three.
size_t unitLength(uint32_t unit) { return unit < 0x80 ? 1 : unit < 0x4000 ? 2 : 3; }

// The length of a member typed in UTF-8 once converted: the tool reads
// leniently (a byte below 0x80 is a unit, 0xC0..0xDF leads two bytes, any
// other byte three) and stops at the end of the text, also inside a
// sequence; a unit of 0 encodes as the terminator and ends it too.
size_t utf8MemberLength(const std::string& text) {
  size_t length = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.c_str());
  for (;;) {
    uint32_t unit = 0;
    if (p[0] == 0) break;
    if (p[0] < 0x80) {
      unit = p[0];
      p += 1;
    } else if (p[1] == 0) {
      break;
    } else if (p[0] >= 0xC0 && p[0] <= 0xDF) {
      unit = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
      p += 2;
    } else if (p[2] == 0) {
      break;
    } else {
      unit = (((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu)) & 0xFFFFu;
      p += 3;
    }
    if (unit == 0) break;
    length += unitLength(unit);
  }
  return length;
}

using ascii::equalsIgnoringCase;

struct Expected {
  int32_t code = 0;
  uint32_t members = 0;
  bool lengthKnown = true;  // false once a member went through the code page
  uint64_t blockLength = pathbuffer::kHeaderSize;
};

Expected model(const std::vector<std::string>& args) {
  Expected e;
  int ascii = 0, comp = 0, utf8 = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (equalsIgnoringCase(a, "-help")) {
      e.code = kExitUsage;
      return e;
    }
    if (equalsIgnoringCase(a, "-ascii")) ascii = 1;
    if (equalsIgnoringCase(a, "-compunicode")) comp = 1;
    if (equalsIgnoringCase(a, "-utf8")) utf8 = 1;
    if (equalsIgnoringCase(a, "-path")) {
      if (!ascii && !comp && !utf8) {
        e.code = kExitPathFirst;
        return e;
      }
      for (; i + 1 < args.size() && (args[i + 1].empty() || args[i + 1][0] != '-'); ++i) {
        const std::string& m = args[i + 1];
        if (m.empty()) continue;
        size_t length = 0;
        if (comp) {
          length = m.size();
        } else if (ascii) {
          e.lengthKnown = false;
        } else {
          length = utf8MemberLength(m);
          if (length == 0) continue;  // nothing left: not added
        }
        ++e.members;
        e.blockLength += pathbuffer::kMinMemberSize + length;
      }
    }
    if (ascii + comp + utf8 > 1) {
      e.code = kExitTwoEncodings;
      return e;
    }
  }
  return e;
}

void runOnce(const std::vector<std::string>& args) {
  state.asciiSelected = state.compUnicodeSelected = state.utf8Selected = 0;
  state.dataRequested = state.listRequested = 0;
  delete state.path;
  state.path = new MonPath();

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("zmxmondm"));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const Expected e = model(args);
  const int32_t rc = walkOptions(static_cast<int>(args.size() + 1), argv.data());
  if (rc != e.code) fail("exit code", rc, e.code);
  if (state.path->getMemberCount() != e.members) fail("members", state.path->getMemberCount(), e.members);
  // The rest is only looked at when the walk went all the way: an early
  // code leaves the members of the groups before it.
  if (rc != kExitOk) return;
  (void)state.path->getPrintable();
  PathBuffer* block = state.path->buildPathBuffer();
  if (!block) fail("path block", 0, 1);
  if (e.lengthKnown && pathBufferLength(block) != e.blockLength) {
    fail("block length", static_cast<long>(pathBufferLength(block)), static_cast<long>(e.blockLength));
  }
  freePathBuffer(block);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  state.traceEnabled = 1;
  state.traceLog.setEnabled(false);
  // One argument of 1 MiB in each encoding: plain letters, then two-byte
  // UTF-8 characters, then bytes from 0x80 up that no UTF-8 reader takes.
  std::string letters(1 << 20, 'm');
  std::string twoByte;
  while (twoByte.size() < (1u << 20)) twoByte += "\xc3\xa9";
  std::string high(1 << 20, '\xfe');
  for (const char* encoding : {"-ASCII", "-UTF8", "-CompUnicode"}) {
    for (const std::string* big : {&letters, &twoByte, &high}) {
      runOnce({encoding, "-list", "-path", "", *big, "-x", "-PATH", *big});
      if (state.path->getMemberCount() != 2) fail("1 MiB members", state.path->getMemberCount(), 2);
    }
  }
  // ...and one as an unknown option, whose trace line is cut at 256 bytes.
  runOnce({"-" + letters, "-ascii", "-data"});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  if (size > 0) {
    const char* p = reinterpret_cast<const char*>(data);
    const char* end = p + size;
    for (;;) {
      const char* nul = static_cast<const char*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
      args.emplace_back(p, nul ? nul : end);
      if (!nul) break;
      p = nul + 1;
    }
  }
  runOnce(args);
  return 0;
}
