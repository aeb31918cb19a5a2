// Inputs of the invoke request texts exchanged with the movie: see
// fuzz_inputs.h.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flash/invoke_text.h"
#include "flash/script_bridge.h"
#include "fuzz/fuzz_inputs.h"
#include "zklib/string/strings.h"

namespace fuzz_inputs {
namespace {

std::u16string Utf16Units(const uint8_t* data, size_t size) {
  std::u16string units;
  for (size_t i = 0; i + 1 < size; i += 2)
    units.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  return units;
}

// Counts the commands one request carried out.
class CountingCommands : public flash::ClientCommands {
 public:
  int count = 0;
  void CloseNow() override { ++count; }
  void RestartNow() override { ++count; }
  void TakeOver() override { ++count; }
  void SetButtonLink(int type, const std::string&, bool show) override {
    count += (type == 12 && !show) || (type == 13 && show) ? 1 : 100;
  }
  void SetTitleText(const std::string&) override { ++count; }
  void SendClientInfo() override { ++count; }
  void FlashWhileMinimized() override { ++count; }
  void LeaveFullScreenIfOn() override { ++count; }
  void EnterFullScreenIfOff() override { ++count; }
};

// Element text as the XML reader keeps it: white space runs become one
// blank, none at either end.
std::string Condensed(std::string_view text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

}  // namespace

std::string CheckInvokeFromMovie(const uint8_t* data, size_t size) {
  // Any request the movie sends.
  if (const std::optional<std::vector<std::string>> texts =
          flash::ParseFlashCall(Utf16Units(data, size))) {
    if (texts->size() > 8) return "more than 8 texts were read";
    CountingCommands commands;
    flash::DispatchClientCommand(*texts, commands);
    if (commands.count > 1) return "one request carried out more than one command";
  }

  // A request the player writes for texts of the input (NUL-separated):
  // read back as the texts, as the XML reader keeps them.
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  for (size_t at = 0; at <= bytes.size() && args.size() < 10;) {
    const size_t nul = std::min(bytes.find('\0', at), bytes.size());
    args.emplace_back(bytes.substr(at, nul - at));
    at = nul + 1;
  }
  const std::u16string request = flash::BuildPlayerInvoke({"JsCallClient", args});
  if (request.empty()) return {};  // not UTF-8
  std::string request_utf8;
  if (!zklib::string::Utf16ToUtf8(request, request_utf8))
    return "a written request is not valid UTF-16";
  const std::optional<std::vector<std::string>> texts = flash::ParseFlashCall(request);
  if (request_utf8.size() + 1 > 1024) {
    if (texts) return "a request over the length limit was read";
    return {};
  }
  if (!texts) return "a written request was not read";
  std::vector<std::string> expected;
  for (const std::string& arg : args) {
    std::string kept = Condensed(arg);
    if (!kept.empty() && expected.size() < 8) expected.push_back(std::move(kept));
  }
  if (*texts != expected) return "a written request reads back other texts";
  return {};
}

std::string CheckInvokeToMovie(const uint8_t* data, size_t size) {
  // Any request as the player side reads it.
  flash::InvokeCall call;
  if (flash::ParseHostInvoke(Utf16Units(data, size), &call)) {
    if (call.name.empty() || call.name.find('"') != std::string::npos)
      return "a read name is empty or holds a quote";
    for (const std::string& arg : call.args)
      if (arg.find("</string>") != std::string::npos) return "an argument runs past its end";
  }

  // A request the host builds: the command code, then one text.
  if (size < 4) return {};
  int32_t code;
  std::memcpy(&code, data, 4);
  const std::string_view rest(reinterpret_cast<const char*>(data + 4), size - 4);
  const std::string text(rest.substr(0, rest.find('\0')));
  std::string built;
  if (code == 0) {
    // The initial parameters are one text taken as it stands.
    built = flash::BuildCallMovieRequest(flash::MovieCall::kInitGameParams, {text});
  } else {
    built = flash::BuildCallMovieRequest(static_cast<flash::MovieCall>(code), {text});
  }
  std::u16string wide;
  if (!zklib::string::Utf8ToUtf16(built, wide)) return {};  // the host sends it lossily
  if (!flash::ParseHostInvoke(wide, &call)) return "a built request is not read";
  if (call.name != (code == 0 ? "_InitGameParams" : "ClientCallJs"))
    return "a built request names another function";

  std::vector<std::string> expected;
  std::string kept = text;
  if (code != 0) {
    // The formatted text is cut to 63 bytes (whole characters) and split at
    // comma runs into at most 8 texts after the code.
    kept = std::string(zklib::string::TrimIncompleteUtf8(std::string_view(text).substr(0, 63)));
    expected.push_back(std::to_string(code));
  }
  // The host does not escape: a text holding the tags splits differently.
  if (kept.find("<string>") != std::string::npos || kept.find("</string>") != std::string::npos)
    return {};
  if (code == 0) {
    expected.push_back(kept);
  } else {
    for (size_t at = 0; expected.size() < 9;) {
      at = kept.find_first_not_of(',', at);
      if (at == std::string::npos) break;
      const size_t comma = std::min(kept.find(',', at), kept.size());
      expected.push_back(kept.substr(at, comma - at));
      at = comma;
    }
  }
  if (call.args != expected) return "a built request reads back other texts";
  return {};
}

}  // namespace fuzz_inputs
