// The debug settings files in the log directory: the switch file
// "zmxmondm.dbg" (its existence turns tracing on) and the settings file
// "zmxmonit.dbg" (key = value lines: FileMax, Clear).
#pragma once

#include <cstdint>

class RAS;

// Looks key up in the file; returns the trimmed value (held in value, a
// zero-filled buffer of 260 bytes) or null when the key has none.
const char* readSetting(const char* path, const char* key, char* value);
// The leading number as atoi reads it, scaled by the first K/k or M/m.
int32_t parseSize(const char* text);
// The four start-up effects in order, on the two files in the agent's log
// directory: returns traceEnabled (0 or 1).
int32_t applyDebugSettings(RAS& log);

// The same on given file paths, for callers (and tests) that know them.
// FileMax from the settings file when positive, else kDefaultFileMax (ras.h).
int32_t fileMaxSetting(const char* settingsPath);
// True when key's value equals "true" in any case.
bool settingOn(const char* settingsPath, const char* key);
// True when the switch file (or a directory of its name) exists.
bool traceSwitchPresent(const char* switchPath);
int32_t applyDebugSettings(RAS& log, const char* switchPath, const char* settingsPath);
