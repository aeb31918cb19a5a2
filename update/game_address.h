#pragma once
// The game address step of the update dialog: binds the local file server,
// completes the game address with the bound port and the client version,
// fetches it, and reads the game site's answer (XML `root` with
// `flashVars`, `cdnUrl` and `asynUrl`).
//
// The dialog owns a GameAddressFlow and implements IGameEntryHost: the
// status line, the progress bar and message boxes are its own; the
// application and resource-manager parts can be inherited from
// AppGameEntryHost (update/app_game_entry_host.h).
//
// Thread: user-interface thread only (answers are posted there and reach
// the flow through the update dialog).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace update {

// What the game address step asks of the update dialog and the application.
class IGameEntryHost {
 public:
  virtual ~IGameEntryHost() = default;

  // ---- The update dialog ----
  // The dialog's status line (kind 3 with success false: "tip text 4
  // followed by the address").
  virtual void ShowStatus(int kind, bool success, int step, const std::string& address) = 0;
  // Progress bar position, 0 .. 1000.
  virtual void SetProgressPosition(int position) = 0;
  // A message box owned by the dialog, default caption.
  virtual void ShowMessage(std::string_view text) = 0;
  // Sends the failed request `tag` for `address` again after a pause that
  // grows with each failure in a row, and says so in the status line.
  virtual void RetryLater(uint32_t tag, const std::string& address) = 0;

  // ---- The application and the resource manager ----
  // The resource manager's BindPort: the bound port, 0 or less on failure.
  virtual int32_t BindPort(int32_t first_port) = 0;
  // LauncherApp::SendRequest.
  virtual void SendRequest(uint32_t tag, const std::string& address) = 0;
  // LauncherApp::SetContentAddress: false when the address was refused
  // (the application has shown why).
  virtual bool SetContentAddress(const std::string& address) = 0;
  // LauncherApp::SetFlashVars.
  virtual void SetFlashVars(const std::string& vars) = 0;
};

// The game address with "?connectPort=<port>" (or "&connectPort=<port>"
// when it already holds a "?") and "&clientversionz=2" appended.
std::string CompleteGameAddress(std::string_view address, int32_t port);

// Address of the key file: `cdn_url` ending in exactly one "/" (a final
// "\\" counts as the separator and becomes "/"), `hashkey`, "?" and `tick`
// in decimal.
std::string KeyFileAddress(std::string_view cdn_url, std::string_view hashkey, uint32_t tick);

// The game site's answer.
struct GameAddressAnswer {
  std::string flash_vars;
  std::string cdn_url;
  std::string asyn_url;
};

enum class AnswerStatus {
  kOk,            // root with all three texts
  kNotXml,        // not well-formed XML, or no top-level `root` element
  kMissingValue,  // `root` lacks one of the three texts (or one is empty)
};

// Parses the answer body (taken as text of its length). An element's text
// is its first child node when that is text; an element without one counts
// as missing. Element names are case-sensitive; others are ignored.
AnswerStatus ParseGameAddressAnswer(std::span<const uint8_t> body, GameAddressAnswer& answer);

// Millisecond tick used to make the key file address unique.
using TickFunction = uint32_t (*)();

class GameAddressFlow {
 public:
  // Answers without a usable `root` are requested again while the retry
  // count is at most this: 22 fetches in all.
  static constexpr int kMaxRetries = 20;
  // Progress bar position after a failed game address answer.
  static constexpr int kFailedPosition = 250;

  struct Settings {
    int32_t connect_port = 0;             // `connectPort`
    std::string hashkey = "hashkey.txt";  // `hashkey`
  };

  // `host` must outlive the flow. `tick` defaults to the system's 32-bit
  // millisecond tick.
  GameAddressFlow(IGameEntryHost& host, Settings settings, TickFunction tick = nullptr);
  GameAddressFlow(const GameAddressFlow&) = delete;
  GameAddressFlow& operator=(const GameAddressFlow&) = delete;

  // Before RequestGameAddress.
  void SetGameAddress(std::string address) { game_address_ = std::move(address); }
  // The game address; completed once RequestGameAddress has bound a port.
  const std::string& GameAddress() const { return game_address_; }

  // Binds the file server and requests the completed game address (tag 1).
  // False after "Bind port fail": nothing more happens until the user
  // leaves through the dialog's close button.
  bool RequestGameAddress();

  // Tag 1's answer; `success` as the dialog computed it (transfer ok and a
  // non-empty body). A failed transfer is retried after a pause
  // (RetryLater); an answer that is not the start data XML at once, up to
  // kMaxRetries times. On a usable answer: requests `asynUrl` (tag 5), stores
  // the content-delivery address and the flash variables, and requests the
  // key file (tag 2).
  void OnGameAddressAnswer(bool success, std::span<const uint8_t> body, const std::string& address);

  int RetryCount() const { return retry_count_; }
  // The port RequestGameAddress bound (0 before, or when it failed).
  int32_t BoundPort() const { return bound_port_; }

 private:
  void ReportFailure(const std::string& address);

  IGameEntryHost& host_;
  Settings settings_;
  TickFunction tick_;
  std::string game_address_;
  int32_t bound_port_ = 0;
  int retry_count_ = 0;
};

}  // namespace update
