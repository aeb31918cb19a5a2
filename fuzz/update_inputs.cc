// Inputs of the update flow's parsers: see fuzz_inputs.h.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fuzz/fuzz_inputs.h"
#include "update/game_address.h"
#include "update/launcher_signature.h"
#include "update/version_rules.h"
#include "zklib/string/strings.h"

namespace fuzz_inputs {
namespace {

// An element's text written back: in a CDATA section, which keeps white
// space as it stands, unless the text closes one; then escaped (such a text
// came from plain element text, whose white space the reader condensed).
std::string WriteText(std::string_view text) {
  if (text.find("]]>") == std::string_view::npos) return "<![CDATA[" + std::string(text) + "]]>";
  return zklib::string::EscapeXml(text);
}

std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string CheckStartData(const uint8_t* data, size_t size) {
  update::GameAddressAnswer answer;
  const update::AnswerStatus status = update::ParseGameAddressAnswer({data, size}, answer);
  if (status != update::AnswerStatus::kOk) return {};
  if (answer.flash_vars.empty() || answer.cdn_url.empty() || answer.asyn_url.empty())
    return "a usable answer has an empty value";

  // The key file lies under the content-delivery address, one "/" apart.
  const std::string key_file = update::KeyFileAddress(answer.cdn_url, "hashkey.txt", 7);
  if (!key_file.ends_with("/hashkey.txt?7")) return "the key file address lost its name";
  std::string_view base(answer.cdn_url);
  if (base.ends_with('/') || base.ends_with('\\')) base.remove_suffix(1);
  if (!key_file.starts_with(base) || key_file.size() != base.size() + 14)
    return "the key file address is not beside the content address";

  // The values, written as the game site writes them, read back the same
  // (when the answer is UTF-8, as it declares: the XML reader steps over
  // other bytes by their lead byte and takes what follows with them).
  std::u16string wide;
  if (!zklib::string::Utf8ToUtf16({reinterpret_cast<const char*>(data), size}, wide)) return {};
  // A value holding "]]>" came from plain element text, whose white space
  // and control bytes the reader already condensed: written again it need
  // not read the same, and the game site never writes one.
  for (const std::string* value : {&answer.flash_vars, &answer.cdn_url, &answer.asyn_url})
    if (value->find("]]>") != std::string::npos) return {};
  const std::string again = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root><flashVars>" +
                            WriteText(answer.flash_vars) + "</flashVars><cdnUrl>" +
                            WriteText(answer.cdn_url) + "</cdnUrl><asynUrl>" +
                            WriteText(answer.asyn_url) + "</asynUrl></root>";
  update::GameAddressAnswer reread;
  if (update::ParseGameAddressAnswer(AsBytes(again), reread) != update::AnswerStatus::kOk)
    return "the answer written again is not usable";
  if (reread.flash_vars != answer.flash_vars || reread.cdn_url != answer.cdn_url ||
      reread.asyn_url != answer.asyn_url)
    return "the answer written again reads back other values";

  return {};
}

std::string CheckVersionFile(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const update::Version version = update::ParseVersion(text);
  if (update::IsNewerVersion(version, version)) return "a version is newer than itself";
  // The numbers written back as a version file read the same.
  const update::Version again = update::ParseVersion(std::to_string(version.major) + "." +
                                                     std::to_string(version.minor) + "\r\n");
  if (again.major != version.major || again.minor != version.minor)
    return "a version written again reads back another";
  const update::Version next{version.major,
                             version.minor == INT32_MAX ? version.minor : version.minor + 1};
  if (next.minor != version.minor && !update::IsNewerVersion(next, version))
    return "a larger minor number is not newer";
  return {};
}

std::string CheckUpdateKey(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  // Any byte count: what is accepted writes back as the same digits.
  std::array<uint8_t, 64> buffer{};
  const std::span<uint8_t> out(buffer.data(), data[0] % (buffer.size() + 1));
  if (update::ParseHexBytes(text, out)) {
    const std::string hex = update::ToHex(out);
    std::string_view digits = text;
    while (!digits.empty() && digits.find_first_of(" \t\r\n") == 0) digits.remove_prefix(1);
    while (!digits.empty() && digits.find_last_of(" \t\r\n") == digits.size() - 1)
      digits.remove_suffix(1);
    if (hex.size() != digits.size()) return "accepted digits are not two per byte";
    for (size_t i = 0; i < hex.size(); ++i)
      if (hex[i] != Lower(digits[i])) return "accepted digits write back as others";
  }

  // The key as the configuration holds it.
  const std::optional<update::PublicKey> key = update::ParsePublicKeyHex(text);
  if (!key) return {};
  if (update::ParsePublicKeyHex(update::ToHex(*key)) != key)
    return "a key written as hex reads back another";
  // Any key must be usable for a check without harm; an all-zero signature
  // of one's own text proves nothing.
  const update::Signature zero{};
  if (update::VerifyDetached(AsBytes(text), zero, *key)) return "an all-zero signature verified";
  return {};
}

}  // namespace fuzz_inputs
