#include "update/game_address.h"

#include <tinyxml.h>

#include "app/request_router.h"
#include "zklib/log.h"
#include "zklib/string/strings.h"
#include "zklib/tick.h"

namespace update {

namespace {

// The text of `name` under `root`: its first child node when that is a
// non-empty text (CDATA included); nullopt otherwise.
std::optional<std::string> ElementText(const TiXmlElement& root, const char* name) {
  const TiXmlElement* element = root.FirstChildElement(name);
  if (!element) return std::nullopt;
  const TiXmlNode* first = element->FirstChild();
  if (!first || !first->ToText()) return std::nullopt;
  std::string text = first->Value();
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

std::string CompleteGameAddress(std::string_view address, int32_t port) {
  std::string completed(address);
  completed += completed.find('?') == std::string::npos ? "?connectPort=" : "&connectPort=";
  completed += std::to_string(port);
  completed += "&clientversionz=2";
  return completed;
}

std::string KeyFileAddress(std::string_view cdn_url, std::string_view hashkey, uint32_t tick) {
  std::string address(cdn_url);
  // The same separator rule as the stored content-delivery address, so the
  // key file lies beside the files fetched from it.
  if (!address.empty() && address.back() == '\\') address.back() = '/';
  if (address.empty() || address.back() != '/') address += '/';
  address += hashkey;
  address += '?';
  address += std::to_string(tick);
  return address;
}

AnswerStatus ParseGameAddressAnswer(std::span<const uint8_t> body, GameAddressAnswer& answer) {
  const std::string text(reinterpret_cast<const char*>(body.data()), body.size());
  // The XML reader steps over a UTF-8 character by its lead byte alone: a
  // malformed sequence near the end carries it past the text's end. An
  // answer that is not UTF-8 is not the start data.
  std::u16string checked;
  if (!zklib::string::Utf8ToUtf16(text, checked)) return AnswerStatus::kNotXml;
  TiXmlDocument document;
  document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  // A document with a parse error is not used even when a `root` was read
  // before the error: a cut-off answer is fetched again, not half-used.
  if (document.Error()) return AnswerStatus::kNotXml;
  const TiXmlElement* root = document.FirstChildElement("root");
  if (!root) return AnswerStatus::kNotXml;
  auto flash_vars = ElementText(*root, "flashVars");
  auto cdn_url = ElementText(*root, "cdnUrl");
  auto asyn_url = ElementText(*root, "asynUrl");
  if (!flash_vars || !cdn_url || !asyn_url) return AnswerStatus::kMissingValue;
  answer.flash_vars = std::move(*flash_vars);
  answer.cdn_url = std::move(*cdn_url);
  answer.asyn_url = std::move(*asyn_url);
  return AnswerStatus::kOk;
}

GameAddressFlow::GameAddressFlow(IGameEntryHost& host, Settings settings, TickFunction tick)
    : host_(host), settings_(std::move(settings)), tick_(tick ? tick : zklib::SystemTick32) {}

bool GameAddressFlow::RequestGameAddress() {
  const int32_t port = host_.BindPort(settings_.connect_port);
  if (port <= 0) {
    zklib::LogMessage(zklib::kLogError, "game address: no port bound from %d (result %d)",
                      settings_.connect_port, port);
    host_.ShowMessage("Bind port fail");
    return false;
  }
  bound_port_ = port;
  game_address_ = CompleteGameAddress(game_address_, port);
  host_.SendRequest(request_tag::kGameAddress, game_address_);
  return true;
}

void GameAddressFlow::ReportFailure(const std::string& address) {
  host_.ShowStatus(3, false, 1, address);
  host_.SetProgressPosition(kFailedPosition);
}

void GameAddressFlow::OnGameAddressAnswer(bool success, std::span<const uint8_t> body,
                                          const std::string& address) {
  if (!success) {
    // The site may be down for a while: ask again, with growing pauses.
    ReportFailure(address);
    host_.RetryLater(request_tag::kGameAddress, address);
    return;
  }
  GameAddressAnswer answer;
  switch (ParseGameAddressAnswer(body, answer)) {
    case AnswerStatus::kNotXml:
      ReportFailure(address);
      zklib::LogMessage(zklib::kLogError, "game address: answer %d is not the start data XML",
                        retry_count_ + 1);
      if (retry_count_ <= kMaxRetries) host_.SendRequest(request_tag::kGameAddress, address);
      ++retry_count_;
      return;
    case AnswerStatus::kMissingValue:
      host_.ShowMessage("xml param error");
      return;
    case AnswerStatus::kOk:
      break;
  }
  host_.SendRequest(request_tag::kAsyn, answer.asyn_url);
  const bool stored = host_.SetContentAddress(answer.cdn_url);
  host_.SetFlashVars(answer.flash_vars);
  if (!stored) {
    // Without a content-delivery address every later download would fail
    // and be retried without end; the dialog waits for its close button.
    zklib::LogMessage(zklib::kLogError, "game address: unusable cdnUrl \"%s\"",
                      answer.cdn_url.c_str());
    return;
  }
  host_.SendRequest(request_tag::kKeyFile,
                    KeyFileAddress(answer.cdn_url, settings_.hashkey, tick_()));
}

}  // namespace update
