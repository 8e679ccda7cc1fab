// The scenario that drives the test zmxmonap: what Init, Term and LogDebug
// answer, and the records each Get entry point hands out, call after call.
// The format is described in README.md.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace monap {

// One answer of a Get entry point: a null result or the bytes of a record.
struct Answer {
  bool null = false;
  std::vector<unsigned char> bytes;
};

// Successive calls take successive answers; the last one repeats. With no
// answer at all the entry point returns null.
struct Sequence {
  std::vector<Answer> answers;
  size_t next = 0;
  const Answer* take();
};

struct Scenario {
  int32_t init = 0;
  int32_t term = 0;
  int32_t logDebug = 0;
  Sequence handles;
  Sequence metaData;
  Sequence dataPoints;
  Sequence nodeLists;
};

// Parses scenario text into *scenario. On a fault returns false and sets
// *error to "line N: what".
bool parseScenario(const std::string& text, Scenario* scenario, std::string* error);

// UTF-8 text to CompUnicode, NUL not included; false on malformed UTF-8.
bool utf8ToCompUnicode(const std::string& utf8, std::vector<unsigned char>* out);

}  // namespace monap
