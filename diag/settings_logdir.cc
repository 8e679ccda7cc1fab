// The debug settings as the tool finds them: both files in the agent's log
// directory.
#include "diag/ras.h"
#include "diag/settings.h"
#include "env/cmdline.h"

namespace {

constexpr char kSwitchFile[] = "zmxmondm.dbg";
constexpr char kSettingsFile[] = "zmxmonit.dbg";

}  // namespace

int32_t fileMaxSetting() {
  char path[kPathSize] = {};
  return fileMaxSetting(logDirPath(path, kSettingsFile));
}

bool settingOn(const char* key) {
  char path[kPathSize] = {};
  return settingOn(logDirPath(path, kSettingsFile), key);
}

bool traceSwitchPresent() {
  char path[kPathSize] = {};
  return traceSwitchPresent(logDirPath(path, kSwitchFile));
}

int32_t applyDebugSettings(RAS& log) {
  char switchPath[kPathSize] = {};
  char settingsPath[kPathSize] = {};
  return applyDebugSettings(log, logDirPath(switchPath, kSwitchFile),
                            logDirPath(settingsPath, kSettingsFile));
}
