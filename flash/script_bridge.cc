#include "flash/script_bridge.h"

#include <tinyxml.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>

#include "flash/shockwave_flash.h"
#include "platform/message_box.h"
#include "zklib/string/strings.h"

namespace flash {
namespace {

constexpr std::string_view kInitGameParamsOpen = "<invoke name=\"_InitGameParams\"><arguments>";
constexpr std::string_view kClientCallJsOpen = "<invoke name=\"ClientCallJs\"><arguments>";
constexpr std::string_view kRequestClose = "</arguments></invoke>";
constexpr std::string_view kStringOpen = "<string>";
constexpr std::string_view kStringClose = "</string>";
constexpr char kHostFunction[] = "JsCallClient";

// Formatted further arguments are cut to this many bytes before the split.
constexpr size_t kMaxFormattedBytes = 63;
constexpr size_t kMaxTokens = 8;
// An incoming request must fit this many bytes in 8-bit text, terminator
// included.
constexpr size_t kMaxIncomingBytes = 1024;
constexpr size_t kMaxTexts = 8;

// One request is built at a time, on the user-interface thread; both
// buffers are reused as soon as the request is with the control (a
// re-entrant call from the movie may overwrite them then).
std::string& RequestBuffer() {
  static std::string buffer;
  return buffer;
}
std::u16string& WideBuffer() {
  static std::u16string buffer;
  return buffer;
}

void AppendString(std::string& request, std::string_view text) {
  request += kStringOpen;
  request += text;
  request += kStringClose;
}

// Builds the request into the shared buffer.
void BuildRequest(MovieCall call, const std::vector<std::string>& args) {
  std::string& request = RequestBuffer();
  if (call == MovieCall::kInitGameParams) {
    request.assign(kInitGameParamsOpen);
    // The one argument, as it stands.
    AppendString(request, args.empty() ? std::string_view() : std::string_view(args[0]));
  } else {
    request.assign(kClientCallJsOpen);
    AppendString(request, std::to_string(static_cast<int>(call)));
    for (const std::string& token : FormatMovieArguments(args)) AppendString(request, token);
  }
  request += kRequestClose;
}

// 8-bit (UTF-8) to UTF-16 as the code-page conversion does it: a byte that
// does not start a valid character becomes U+FFFD instead of failing the
// whole text.
void ToWideLossy(std::string_view in, std::u16string& out) {
  if (zklib::string::Utf8ToUtf16(in, out)) return;
  out.clear();
  std::u16string piece;
  size_t i = 0;
  while (i < in.size()) {
    const auto lead = static_cast<unsigned char>(in[i]);
    const size_t length = lead < 0x80             ? 1
                          : (lead & 0xE0) == 0xC0 ? 2
                          : (lead & 0xF0) == 0xE0 ? 3
                          : (lead & 0xF8) == 0xF0 ? 4
                                                  : 0;
    if (length > 0 && i + length <= in.size() &&
        zklib::string::Utf8ToUtf16(in.substr(i, length), piece)) {
      out += piece;
      i += length;
    } else {
      out += u'\uFFFD';
      ++i;
    }
  }
}

}  // namespace

std::vector<std::string> FormatMovieArguments(const std::vector<std::string>& args) {
  std::string joined;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) joined += ',';
    joined += args[i];
    if (joined.size() > kMaxFormattedBytes) break;
  }
  // The 8-bit text is UTF-8 here: a cut inside a character would leave bytes
  // no conversion accepts, so the partial character goes too.
  if (joined.size() > kMaxFormattedBytes) {
    joined.resize(kMaxFormattedBytes);
    joined.resize(zklib::string::TrimIncompleteUtf8(joined).size());
  }
  std::vector<std::string> tokens;
  size_t at = 0;
  while (at < joined.size() && tokens.size() < kMaxTokens) {
    const size_t comma = joined.find(',', at);
    const size_t end = comma == std::string::npos ? joined.size() : comma;
    if (end > at) tokens.push_back(joined.substr(at, end - at));
    at = end + 1;
  }
  return tokens;
}

std::string BuildCallMovieRequest(MovieCall call, const std::vector<std::string>& args) {
  BuildRequest(call, args);
  return RequestBuffer();
}

void CallMovie(CShockwaveFlash* control, MovieCall call, const std::vector<std::string>& args) {
  BuildRequest(call, args);

  std::u16string& wide = WideBuffer();
  try {
    ToWideLossy(RequestBuffer(), wide);
  } catch (const std::bad_alloc&) {
    platform::MessageBox("Call Param too long", "", platform::kMbOk);
    return;
  } catch (const std::length_error&) {
    platform::MessageBox("Call Param too long", "", platform::kMbOk);
    return;
  }
  if (!control || !control->IsWindow()) return;
  // The movie's answer is not used, and a failed call is not retried.
  control->CallFunction(wide);
}

std::optional<std::vector<std::string>> ParseFlashCall(const std::u16string& request) {
  std::string text;
  if (!zklib::string::Utf16ToUtf8(request, text)) return std::nullopt;
  if (text.size() + 1 > kMaxIncomingBytes) return std::nullopt;

  // Legacy encoding: bytes are taken as they are; the standard entities are
  // resolved in element text.
  TiXmlDocument document;
  document.Parse(text.c_str(), nullptr, TIXML_ENCODING_LEGACY);
  const TiXmlElement* invoke = document.FirstChildElement("invoke");
  if (!invoke) return std::nullopt;
  const char* name = invoke->Attribute("name");
  if (!name || std::strcmp(name, kHostFunction) != 0) return std::nullopt;

  std::vector<std::string> texts;
  const TiXmlElement* arguments = invoke->FirstChildElement("arguments");
  for (const TiXmlElement* element = arguments ? arguments->FirstChildElement("string") : nullptr;
       element && texts.size() < kMaxTexts; element = element->NextSiblingElement("string")) {
    // An element without content is skipped: the next one takes its place.
    if (const TiXmlNode* content = element->FirstChild()) texts.emplace_back(content->Value());
  }
  return texts;
}

int ReadCommandCode(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulated as a negative number, which also holds INT_MIN; too many
  // digits saturate instead of overflowing.
  int value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    if (value < (INT_MIN + digit) / 10) {
      value = INT_MIN;
      continue;
    }
    value = value * 10 - digit;
  }
  if (negative) return value;
  return value == INT_MIN ? INT_MAX : -value;
}

void DispatchClientCommand(const std::vector<std::string>& texts, ClientCommands& commands) {
  if (texts.empty()) return;
  const int code = ReadCommandCode(texts[0]);
  const bool has_argument = texts.size() > 1;
  const std::string empty;
  const std::string& argument = has_argument ? texts[1] : empty;
  switch (code) {
    case 1:
      commands.CloseNow();
      break;
    case 2:
      commands.RestartNow();
      break;
    case 3:
      commands.TakeOver();
      break;
    case 4:
      if (has_argument) commands.SetButtonLink(12, argument, false);
      break;
    case 5:
      break;  // accepted, no effect
    case 6:
      if (has_argument) commands.SetTitleText(argument);
      break;
    case 7:
      commands.SendClientInfo();
      break;
    case 8:
      if (has_argument) commands.SetButtonLink(13, argument, true);
      break;
    case 9:
      commands.FlashWhileMinimized();
      break;
    case 10:
      if (!has_argument) break;
      switch (ReadCommandCode(argument)) {
        case 1:
          commands.RestartNow();
          break;
        case 3:
          commands.CloseNow();
          break;
        case 4:
          commands.LeaveFullScreenIfOn();
          break;
        case 5:
          commands.EnterFullScreenIfOff();
          break;
        default:
          break;
      }
      break;
    default:
      break;  // not a command
  }
}

}  // namespace flash
