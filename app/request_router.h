#pragma once
// Routing of the HTTP answers of the update and game-entry flow.
//
// Every request that LauncherApp::SendRequest queues carries a tag (the
// request's caller context id); LauncherApp::OnRequestDone hands the answer
// to the handler registered for that tag's owner: the version checker for
// the launcher's own update, the update dialog for everything else.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace request_tag {
inline constexpr uint32_t kGameAddress = 1;        // game address (start data XML)
inline constexpr uint32_t kKeyFile = 2;            // key file on the content server
inline constexpr uint32_t kDictionary = 3;         // dictionary archive
inline constexpr uint32_t kMovie = 4;              // game frame movie
inline constexpr uint32_t kAsyn = 5;               // the answer's asynUrl; answer dropped
inline constexpr uint32_t kVersion = 6;            // version file on the update server
inline constexpr uint32_t kLauncher = 7;           // new launcher program
inline constexpr uint32_t kLauncherSignature = 8;  // its detached signature

// Tags whose answers belong to the version checker.
inline constexpr bool IsVersionCheckTag(uint32_t tag) {
  return tag == kVersion || tag == kLauncher || tag == kLauncherSignature;
}
}  // namespace request_tag

// What a transfer reported besides its success, for the log of a failure.
struct TransferStatus {
  int32_t http_status = 0;  // 0 when no status line was received
  std::string error;        // the transfer's error text; empty when none
};

// One finished request of the flow, as the HTTP client's completion hands
// it to the user-interface thread.
struct RequestAnswer {
  uint32_t tag = 0;
  bool ok = false;  // status 200
  std::vector<uint8_t> body;
  std::string address;  // the request's URL
  TransferStatus status;
};

// Implemented by the update dialog and by the version checker.
//
// Thread: user-interface thread (the completions are posted there).
class IRequestRouter {
 public:
  virtual ~IRequestRouter() = default;

  // `ok` is the transfer's success (status 200); `body` is what the server
  // sent (also for failures) and is valid only during the call; `address`
  // is the request's URL; `status` what the transfer reported.
  virtual void OnResponse(uint32_t tag, bool ok, std::span<const uint8_t> body,
                          const std::string& address, const TransferStatus& status) = 0;
};

// A failure as the log shows it: "HTTP 404", "HTTP 500: <error>",
// "<error>" when no status was received, "no answer" when neither is known.
inline std::string DescribeTransferFailure(const TransferStatus& status) {
  std::string text;
  if (status.http_status != 0) text = "HTTP " + std::to_string(status.http_status);
  if (!status.error.empty()) text += (text.empty() ? "" : ": ") + status.error;
  return text.empty() ? "no answer" : text;
}
