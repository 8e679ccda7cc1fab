#include "substitutes/monap-test/scenario.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <sstream>

#include "text/compunicode.h"

namespace monap {

const Answer* Sequence::take() {
  if (answers.empty()) return nullptr;
  const Answer* answer = &answers[next < answers.size() ? next : answers.size() - 1];
  if (next < answers.size()) ++next;
  return answer;
}

namespace {

// Bytes the tool must not interpret get this value, so that a reader that
// strays into them sees something other than zeros.
constexpr unsigned char kFiller = 0xA5;

// The record layouts, written here from the library's interface and not
// taken from the tool's reader, so that a wrong offset on the tool's side
// shows as a wrong answer instead of agreeing with itself. Integers are
// little-endian; NodeList and NodeEntry are packed.
namespace handleLayout {  // 8 bytes not read | rc | handle
constexpr size_t kRc = 8, kHandle = 12, kSize = 16;
}
namespace metaLayout {  // 8 not read | rc | 8 not read | dataRate (ms)
constexpr size_t kRc = 8, kDataRate = 20, kSize = 24;
}
namespace dataLayout {  // 8 not read | rc | flags | 4 not read | timestamp | double | string offset
constexpr size_t kRc = 8, kFlags = 12, kTimestamp = 20, kNumber = 24, kStringOffset = 32, kSize = 36;
constexpr uint32_t kNumberFlag = 1, kStringFlag = 2;
}  // namespace dataLayout
namespace listLayout {  // headerLength | 5 not read | members | rc | first entry at 17
constexpr size_t kHeaderLength = 0, kMembers = 9, kRc = 13, kHeaderSize = 17;
}
namespace entryLayout {  // entryLength | 1 not read | locale[6] | isLeaf | dataType | two text offsets
constexpr size_t kLength = 0, kLocale = 5, kLocaleSize = 6, kIsLeaf = 11, kDataType = 12, kGuiOffset = 13,
                 kSymbolicOffset = 17, kFixedSize = 21;
}

struct Token {
  std::string key;
  std::string value;
  bool hasValue = false;
};

// Splits a line into tokens: words, key=value and key="quoted value" with
// the escapes \\ \" \n \r \t \xHH. A token that starts with '#' ends the line.
bool tokenize(const std::string& line, std::vector<Token>* tokens, std::string* error) {
  size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size() || line[i] == '#') return true;
    Token token;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '=') token.key += line[i++];
    if (i < line.size() && line[i] == '=') {
      token.hasValue = true;
      ++i;
      if (i < line.size() && line[i] == '"') {
        ++i;
        bool closed = false;
        while (i < line.size()) {
          char c = line[i++];
          if (c == '"') {
            closed = true;
            break;
          }
          if (c != '\\') {
            token.value += c;
            continue;
          }
          if (i >= line.size()) break;
          char e = line[i++];
          switch (e) {
            case '\\':
              token.value += '\\';
              break;
            case '"':
              token.value += '"';
              break;
            case 'n':
              token.value += '\n';
              break;
            case 'r':
              token.value += '\r';
              break;
            case 't':
              token.value += '\t';
              break;
            case 'x': {
              if (i + 2 > line.size()) {
                *error = "bad \\x escape";
                return false;
              }
              char* end = nullptr;
              std::string hex = line.substr(i, 2);
              long v = std::strtol(hex.c_str(), &end, 16);
              if (*end != 0) {
                *error = "bad \\x escape";
                return false;
              }
              token.value += static_cast<char>(v);
              i += 2;
              break;
            }
            default:
              *error = std::string("unknown escape \\") + e;
              return false;
          }
        }
        if (!closed) {
          *error = "unterminated quoted value";
          return false;
        }
      } else {
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') token.value += line[i++];
      }
    }
    tokens->push_back(token);
  }
}

bool parseInteger(const std::string& text, int64_t low, int64_t high, int64_t* value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 0);
  if (errno != 0 || *end != 0 || v < low || v > high) return false;
  *value = v;
  return true;
}

// A 32-bit field given as a signed or an unsigned number.
bool parse32(const std::string& text, uint32_t* value) {
  int64_t v;
  if (!parseInteger(text, INT32_MIN, UINT32_MAX, &v)) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

bool parseByte(const std::string& text, uint8_t* value) {
  int64_t v;
  if (!parseInteger(text, 0, 255, &v)) return false;
  *value = static_cast<uint8_t>(v);
  return true;
}

// Independent of the C locale: the tool may have switched to a locale that
// writes decimals with a comma before it calls Init.
bool parseDouble(const std::string& text, double* value) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  double v;
  in >> v;
  if (in.fail() || !in.eof()) return false;
  *value = v;
  return true;
}

bool appendHex(const std::string& text, std::vector<unsigned char>* out) {
  if (text.size() % 2 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    char pair[3] = {text[i], text[i + 1], 0};
    char* end = nullptr;
    long v = std::strtol(pair, &end, 16);
    if (*end != 0 || pair[0] == '-' || pair[0] == '+' || pair[0] == ' ') return false;
    out->push_back(static_cast<unsigned char>(v));
  }
  return true;
}

// The groups of one code unit, seven bits each, low bits first; all but the
// last carry 0x80. Only P is shared with the tool: it is the format itself.
void appendCompUnicode(uint16_t unit, std::vector<unsigned char>* out) {
  const size_t groups = unit >= 0x4000 ? 3 : unit >= 0x80 ? 2 : 1;
  for (size_t i = 0; i < groups; ++i) {
    unsigned char group = compunicode::permute(static_cast<uint8_t>((unit >> (7 * i)) & 0x7F));
    if (i + 1 < groups) group |= 0x80;
    out->push_back(group);
  }
}

void put32(std::vector<unsigned char>* bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

void putDouble(std::vector<unsigned char>* bytes, size_t offset, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  put32(bytes, offset, static_cast<uint32_t>(bits));
  put32(bytes, offset + 4, static_cast<uint32_t>(bits >> 32));
}

// A text field: name="UTF-8 text" stored as CompUnicode, or namehex=bytes
// stored as given.
bool isTextField(const std::string& key, const char* name) { return key == name || key == std::string(name) + "hex"; }
bool textValue(const Token& token, const char* name, std::vector<unsigned char>* out) {
  return token.key == name ? utf8ToCompUnicode(token.value, out) : appendHex(token.value, out);
}

// Appends one node entry to a list's entries (offsets within the entry).
void appendNodeEntry(const std::vector<unsigned char>& gui, const std::vector<unsigned char>& locale,
                     const std::vector<unsigned char>& symbolic, uint8_t leaf, uint8_t type,
                     std::vector<unsigned char>* entries) {
  using namespace entryLayout;
  const size_t start = entries->size();
  const size_t guiAt = kFixedSize;
  const size_t symbolicAt = guiAt + gui.size() + 1;
  const size_t length = symbolicAt + symbolic.size() + 1;
  entries->resize(start + length, 0);
  unsigned char* entry = entries->data() + start;
  entry[4] = kFiller;
  if (!locale.empty()) std::memcpy(entry + kLocale, locale.data(), locale.size());
  entry[kIsLeaf] = leaf;
  entry[kDataType] = type;
  if (!gui.empty()) std::memcpy(entry + guiAt, gui.data(), gui.size());
  if (!symbolic.empty()) std::memcpy(entry + symbolicAt, symbolic.data(), symbolic.size());
  put32(entries, start + kGuiOffset, static_cast<uint32_t>(guiAt));
  put32(entries, start + kSymbolicOffset, static_cast<uint32_t>(symbolicAt));
  put32(entries, start + kLength, static_cast<uint32_t>(length));
}

// Appends text, one code unit per byte, as CompUnicode.
void appendAscii(const char* text, size_t length, std::vector<unsigned char>* out) {
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out->push_back(compunicode::permute(c));  // a unit below 0x80 is one group
    } else {
      appendCompUnicode(c, out);
    }
  }
}

std::vector<unsigned char> ascii(const std::string& text) {
  std::vector<unsigned char> out;
  out.reserve(text.size());
  appendAscii(text.data(), text.size(), &out);
  return out;
}

// A node list put together from node lines (or generated), built into its
// answer when the scenario has been read.
struct PendingList {
  uint32_t rc = 0;
  bool membersGiven = false;
  uint32_t members = 0;
  uint32_t count = 0;
  std::vector<unsigned char> entries;
};

class Parser {
 public:
  explicit Parser(Scenario* scenario) : scenario_(scenario) {}

  bool line(const std::string& text, std::string* error) {
    std::vector<Token> tokens;
    if (!tokenize(text, &tokens, error)) return false;
    if (tokens.empty()) return true;
    const Token& head = tokens[0];
    if (head.hasValue) return fail(error, "a line starts with a keyword");
    const std::string& keyword = head.key;
    std::vector<Token> rest(tokens.begin() + 1, tokens.end());

    if (keyword == "init" || keyword == "term" || keyword == "logdebug") {
      uint32_t v;
      if (rest.size() != 1 || rest[0].hasValue || !parse32(rest[0].key, &v)) {
        return fail(error, keyword + " takes one number");
      }
      int32_t value = static_cast<int32_t>(v);
      (keyword == "init" ? scenario_->init : keyword == "term" ? scenario_->term : scenario_->logDebug) = value;
      raw_ = nullptr;
      pending_ = nullptr;
      return true;
    }
    if (keyword == "hex") {
      if (!raw_) return fail(error, "hex continues a record given as hex only");
      return hexWords(rest, raw_, error);
    }
    if (keyword == "node") return node(rest, error);

    Sequence* sequence = keyword == "handle"     ? &scenario_->handles
                         : keyword == "metadata" ? &scenario_->metaData
                         : keyword == "data"     ? &scenario_->dataPoints
                         : keyword == "nodelist" ? &scenario_->nodeLists
                                                 : nullptr;
    if (!sequence) return fail(error, "unknown keyword \"" + keyword + "\"");
    sequence->answers.emplace_back();
    Answer* answer = &sequence->answers.back();
    raw_ = nullptr;
    pending_ = nullptr;

    if (!rest.empty() && !rest[0].hasValue && rest[0].key == "null") {
      if (rest.size() != 1) return fail(error, "null stands alone");
      answer->null = true;
      return true;
    }
    if (!rest.empty() && !rest[0].hasValue && rest[0].key == "hex") {
      rest.erase(rest.begin());
      raw_ = answer;
      return hexWords(rest, answer, error);
    }
    if (keyword == "handle") return handle(rest, answer, error);
    if (keyword == "metadata") return metaData(rest, answer, error);
    if (keyword == "data") return dataPoint(rest, answer, error);
    return nodeList(rest, sequence, error);
  }

  // Pads raw records to their fixed size and builds the node lists.
  void finish() {
    pad(&scenario_->handles, handleLayout::kSize);
    pad(&scenario_->metaData, metaLayout::kSize);
    pad(&scenario_->dataPoints, dataLayout::kSize);
    pad(&scenario_->nodeLists, listLayout::kHeaderSize);
    for (PendingList& list : lists_) {
      Answer* answer = &scenario_->nodeLists.answers[listIndex_[&list - lists_.data()]];
      std::vector<unsigned char>& bytes = answer->bytes;
      bytes.assign(listLayout::kHeaderSize, 0);
      put32(&bytes, listLayout::kHeaderLength, listLayout::kHeaderSize);
      std::memset(bytes.data() + 4, kFiller, 5);
      put32(&bytes, listLayout::kMembers, list.membersGiven ? list.members : list.count);
      put32(&bytes, listLayout::kRc, list.rc);
      bytes.insert(bytes.end(), list.entries.begin(), list.entries.end());
    }
  }

 private:
  static bool fail(std::string* error, const std::string& what) {
    *error = what;
    return false;
  }

  static bool hexWords(const std::vector<Token>& words, Answer* answer, std::string* error) {
    for (const Token& word : words) {
      if (word.hasValue || !appendHex(word.key, &answer->bytes)) return fail(error, "bad hex bytes");
    }
    return true;
  }

  static void pad(Sequence* sequence, size_t size) {
    for (Answer& answer : sequence->answers) {
      if (!answer.null && answer.bytes.size() < size) answer.bytes.resize(size, 0);
    }
  }

  bool handle(const std::vector<Token>& fields, Answer* answer, std::string* error) {
    uint32_t rc = 0, value = 1;
    for (const Token& f : fields) {
      bool ok =
          f.hasValue && ((f.key == "rc" && parse32(f.value, &rc)) || (f.key == "handle" && parse32(f.value, &value)));
      if (!ok) return fail(error, "bad handle field \"" + f.key + "\"");
    }
    answer->bytes.assign(handleLayout::kSize, kFiller);
    put32(&answer->bytes, handleLayout::kRc, rc);
    put32(&answer->bytes, handleLayout::kHandle, value);
    return true;
  }

  bool metaData(const std::vector<Token>& fields, Answer* answer, std::string* error) {
    uint32_t rc = 0, rate = 1000;
    for (const Token& f : fields) {
      bool ok =
          f.hasValue && ((f.key == "rc" && parse32(f.value, &rc)) || (f.key == "rate" && parse32(f.value, &rate)));
      if (!ok) return fail(error, "bad metadata field \"" + f.key + "\"");
    }
    answer->bytes.assign(metaLayout::kSize, kFiller);
    put32(&answer->bytes, metaLayout::kRc, rc);
    put32(&answer->bytes, metaLayout::kDataRate, rate);
    return true;
  }

  bool dataPoint(const std::vector<Token>& fields, Answer* answer, std::string* error) {
    uint32_t rc = 0, flags = 0, time = 0;
    bool flagsGiven = false, hasNumber = false, hasString = false;
    double number = 0;
    std::vector<unsigned char> text;
    for (const Token& f : fields) {
      bool ok = f.hasValue;
      if (!ok) {
      } else if (f.key == "rc") {
        ok = parse32(f.value, &rc);
      } else if (f.key == "flags") {
        ok = parse32(f.value, &flags);
        flagsGiven = true;
      } else if (f.key == "time") {
        ok = parse32(f.value, &time);
      } else if (f.key == "number") {
        ok = parseDouble(f.value, &number);
        hasNumber = true;
      } else if (f.key == "bits") {
        uint64_t bits = 0;
        errno = 0;
        char* end = nullptr;
        bits = std::strtoull(f.value.c_str(), &end, 16);
        ok = !f.value.empty() && *end == 0 && errno == 0;
        std::memcpy(&number, &bits, sizeof number);
        hasNumber = true;
      } else if (isTextField(f.key, "string")) {
        ok = textValue(f, "string", &text);
        hasString = true;
      } else {
        ok = false;
      }
      if (!ok) return fail(error, "bad data field \"" + f.key + "\"");
    }
    if (!flagsGiven) flags = (hasNumber ? dataLayout::kNumberFlag : 0) | (hasString ? dataLayout::kStringFlag : 0);
    // The string follows the fixed part; a record without one still has an
    // empty text there, so a string flag never points at nothing.
    std::vector<unsigned char>& bytes = answer->bytes;
    bytes.assign(dataLayout::kSize, kFiller);
    put32(&bytes, dataLayout::kRc, rc);
    put32(&bytes, dataLayout::kFlags, flags);
    put32(&bytes, dataLayout::kTimestamp, time);
    putDouble(&bytes, dataLayout::kNumber, number);
    put32(&bytes, dataLayout::kStringOffset, dataLayout::kSize);
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    return true;
  }

  bool nodeList(const std::vector<Token>& fields, Sequence* sequence, std::string* error) {
    lists_.emplace_back();
    listIndex_.push_back(sequence->answers.size() - 1);
    PendingList* list = &lists_.back();
    for (const Token& f : fields) {
      bool ok = f.hasValue;
      if (!ok) {
      } else if (f.key == "rc") {
        ok = parse32(f.value, &list->rc);
      } else if (f.key == "members") {
        ok = parse32(f.value, &list->members);
        list->membersGiven = true;
      } else if (f.key == "generate") {
        int64_t n = 0;
        ok = parseInteger(f.value, 0, 10000000, &n);
        // Node i is "Node i" / "node i": the stems stay, the digits change.
        const std::vector<unsigned char> en = ascii("en");
        std::vector<unsigned char> gui = ascii("Node "), symbolic = ascii("node");
        const size_t guiStem = gui.size(), symbolicStem = symbolic.size();
        for (int64_t i = 1; ok && i <= n; ++i) {
          char number[24];
          const size_t digits = static_cast<size_t>(std::to_chars(number, number + sizeof number, i).ptr - number);
          gui.resize(guiStem);
          appendAscii(number, digits, &gui);
          symbolic.resize(symbolicStem);
          appendAscii(number, digits, &symbolic);
          appendNodeEntry(gui, en, symbolic, 1, i % 2 ? 1 : 2, &list->entries);
          ++list->count;
        }
      } else {
        ok = false;
      }
      if (!ok) return fail(error, "bad nodelist field \"" + f.key + "\"");
    }
    pending_ = list;
    return true;
  }

  bool node(const std::vector<Token>& fields, std::string* error) {
    if (!pending_) return fail(error, "node belongs under a nodelist line");
    std::vector<unsigned char> gui, symbolic, locale;
    uint8_t leaf = 0, type = 1;
    bool localeGiven = false;
    for (const Token& f : fields) {
      bool ok = f.hasValue;
      if (!ok) {
      } else if (f.key == "leaf") {
        ok = parseByte(f.value, &leaf);
      } else if (f.key == "type") {
        ok = parseByte(f.value, &type);
      } else if (isTextField(f.key, "gui")) {
        ok = textValue(f, "gui", &gui);
      } else if (isTextField(f.key, "symbolic")) {
        ok = textValue(f, "symbolic", &symbolic);
      } else if (isTextField(f.key, "locale")) {
        ok = textValue(f, "locale", &locale);
        localeGiven = true;
        // The field is six bytes: a text needs its NUL inside it, hex bytes
        // may fill all six.
        size_t room = f.key == "locale" ? entryLayout::kLocaleSize - 1 : entryLayout::kLocaleSize;
        if (locale.size() > room) return fail(error, "locale does not fit its six bytes");
      } else {
        ok = false;
      }
      if (!ok) return fail(error, "bad node field \"" + f.key + "\"");
    }
    if (!localeGiven) locale = ascii("en");
    appendNodeEntry(gui, locale, symbolic, leaf, type, &pending_->entries);
    ++pending_->count;
    return true;
  }

  Scenario* scenario_;
  // Only the lines right after a record continue it (hex, node), and no
  // answer or list is added meanwhile, so these pointers stay valid.
  Answer* raw_ = nullptr;
  PendingList* pending_ = nullptr;
  std::vector<PendingList> lists_;
  std::vector<size_t> listIndex_;
};

}  // namespace

bool utf8ToCompUnicode(const std::string& utf8, std::vector<unsigned char>* out) {
  size_t i = 0;
  while (i < utf8.size()) {
    unsigned char b = static_cast<unsigned char>(utf8[i]);
    uint32_t cp;
    size_t n;
    if (b < 0x80) {
      cp = b, n = 1;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F, n = 2;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F, n = 3;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07, n = 4;
    } else {
      return false;
    }
    if (i + n > utf8.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      unsigned char c = static_cast<unsigned char>(utf8[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = cp << 6 | (c & 0x3F);
    }
    i += n;
    if (cp > 0x10FFFF) return false;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      appendCompUnicode(static_cast<uint16_t>(0xD800 | cp >> 10), out);
      appendCompUnicode(static_cast<uint16_t>(0xDC00 | (cp & 0x3FF)), out);
    } else {
      appendCompUnicode(static_cast<uint16_t>(cp), out);
    }
  }
  return true;
}

bool parseScenario(const std::string& text, Scenario* scenario, std::string* error) {
  *scenario = Scenario();
  Parser parser(scenario);
  size_t start = 0;
  int number = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++number;
    std::string what;
    if (!parser.line(line, &what)) {
      *error = "line " + std::to_string(number) + ": " + what;
      return false;
    }
    start = end + 1;
  }
  parser.finish();
  return true;
}

}  // namespace monap
