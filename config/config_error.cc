/*
 * Maps each config::Error to the message box shown for it: most failures get a fixed text under
 * kStartupCaption, kKeyLength gets its own text and caption, and kNone plus the silent failures
 * fall through to an empty ErrorMessage, meaning no box.
 */
#include "config/config_error.h"

namespace config {

ErrorMessage MessageFor(Error error) {
  switch (error) {
    case Error::kMappingFailed:
      return {"CreateMapFile fail", kStartupCaption};
    case Error::kNothingAppended:
      return {"没有附加配置文件,请打包配置文件", kStartupCaption};
    case Error::kNotAnArchive:
      return {"OpenZip失败", kStartupCaption};
    case Error::kSettingsMissing:
      return {"读取ini文件失败", kStartupCaption};
    case Error::kSettingsUnreadable:
      return {"装载ini文件失败", kStartupCaption};
    case Error::kEntryMissing:
      return {"读取图片失败", kStartupCaption};
    case Error::kKeyLength:
      return {"len error", "load fail"};
    case Error::kNone:
    case Error::kProgramUnreadable:
    case Error::kNoLinks:
    case Error::kTooManyRecords:
      break;
  }
  return {};
}

}  // namespace config
