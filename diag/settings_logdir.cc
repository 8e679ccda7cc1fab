// The debug settings as the tool finds them: both files in the agent's log
// directory.
#include "diag/ras.h"
#include "diag/settings.h"
#include "env/cmdline.h"

namespace {

constexpr char kSwitchFile[] = "zmxmondm.dbg";
constexpr char kSettingsFile[] = "zmxmonit.dbg";

}  // namespace

int32_t applyDebugSettings(RAS& log) {
  char switchPath[platform::kPathSize] = {};
  char settingsPath[platform::kPathSize] = {};
  return applyDebugSettings(log, logDirPath(switchPath, kSwitchFile), logDirPath(settingsPath, kSettingsFile));
}
