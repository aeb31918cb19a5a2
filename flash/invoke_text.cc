/*
 * Translates calls between the host's and the player's invoke texts. ParseHostInvoke decodes a
 * UTF-16 request into a call name and its string arguments. BuildPlayerInvoke writes a call back
 * out as UTF-16 XML with escaped texts. Parsing is plain text search, not an XML parser.
 */
#include "flash/invoke_text.h"

#include <string_view>

#include "zklib/string/strings.h"

namespace flash {
namespace {

constexpr std::string_view kInvokeOpen = "<invoke";
constexpr std::string_view kNameAttribute = " name=\"";
constexpr std::string_view kStringOpen = "<string>";
constexpr std::string_view kStringClose = "</string>";

void AppendEscaped(std::string_view text, std::string& out) {
  out += zklib::string::EscapeXml(text);
}

}  // namespace

bool ParseHostInvoke(const std::u16string& request, InvokeCall* call) {
  std::string text;
  if (!zklib::string::Utf16ToUtf8(request, text)) return false;

  const size_t invoke = text.find(kInvokeOpen);
  if (invoke == std::string::npos) return false;
  const size_t tag_end = text.find('>', invoke);
  if (tag_end == std::string::npos) return false;
  // The name is looked for only inside the opening tag, so a name attribute found after the first
  // '>' is ignored.
  const std::string_view tag = std::string_view(text).substr(invoke, tag_end - invoke);
  const size_t name_at = tag.find(kNameAttribute);
  if (name_at == std::string_view::npos) return false;
  const size_t name_begin = name_at + kNameAttribute.size();
  const size_t name_end = tag.find('"', name_begin);
  if (name_end == std::string_view::npos || name_end == name_begin) return false;

  InvokeCall parsed;
  parsed.name = tag.substr(name_begin, name_end - name_begin);
  // Each argument runs from "<string>" to the next "</string>", whatever
  // lies between: the host does not escape its texts.
  size_t at = tag_end + 1;
  for (;;) {
    const size_t open = text.find(kStringOpen, at);
    if (open == std::string::npos) break;
    const size_t begin = open + kStringOpen.size();
    const size_t close = text.find(kStringClose, begin);
    if (close == std::string::npos) return false;
    parsed.args.emplace_back(text, begin, close - begin);
    at = close + kStringClose.size();
  }
  *call = std::move(parsed);
  return true;
}

std::u16string BuildPlayerInvoke(const InvokeCall& call) {
  std::string text = "<invoke name=\"";
  AppendEscaped(call.name, text);
  text += "\" returntype=\"xml\"><arguments>";
  for (const std::string& arg : call.args) {
    text += kStringOpen;
    AppendEscaped(arg, text);
    text += kStringClose;
  }
  text += "</arguments></invoke>";
  std::u16string out;
  // A failed conversion yields an empty string.
  if (!zklib::string::Utf8ToUtf16(text, out)) out.clear();
  return out;
}

}  // namespace flash
