#pragma once
// Why opening the package or loading the settings failed, and what the user
// is told about it. The configuration library only returns these; the
// program that uses it decides how to show them (the launcher: a message
// box with the text and caption below, then the end of start-up).

#include <cstdint>
#include <string_view>

namespace config {

enum class Error : uint8_t {
  kNone,
  kProgramUnreadable,   // the program file cannot be opened or mapped (silent)
  kMappingFailed,       // "CreateMapFile fail"
  kNothingAppended,     // "没有附加配置文件,请打包配置文件"
  kNotAnArchive,        // "OpenZip失败"
  kSettingsMissing,     // "读取ini文件失败"
  kSettingsUnreadable,  // "装载ini文件失败"
  kEntryMissing,        // "读取图片失败" (an image or movie entry)
  kKeyLength,           // "len error" / "load fail"
  kNoLinks,             // linkCount below 1 (silent)
  kTooManyRecords,      // a record count above the limit (silent)
};

// The message box of a failure; `text` is empty for failures that end
// start-up without a message (and for kNone).
struct ErrorMessage {
  std::string_view text;
  std::string_view caption;
};

// Caption of every start-up failure box.
inline constexpr std::string_view kStartupCaption = "启动失败";

ErrorMessage MessageFor(Error error);

// The outcome of a package or settings operation: true on success,
// otherwise the failure.
class Result {
 public:
  Result() = default;
  Result(Error error) : error_(error) {}  // NOLINT: implicit, so `return Error::k...;` reads well

  explicit operator bool() const { return error_ == Error::kNone; }
  Error error() const { return error_; }
  bool operator==(const Result&) const = default;

 private:
  Error error_ = Error::kNone;
};

}  // namespace config
