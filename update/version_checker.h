#pragma once
// The launcher's own update: asks the update server for the published
// version, downloads a newer launcher with its detached signature, installs
// it only when the signature verifies with the configured public key, then
// writes the update script and ends the running screens; the exit sequence
// starts the script.
//
// The front end creates one checker in StartVersionCheck and keeps it until
// DestroyScreens:
//   if (!checker_) {
//     checker_ = std::make_unique<update::VersionChecker>(
//         app, update::VersionCheckSettings::FromApp(app));
//     checker_->CheckVersion();
//   }
// The checker registers itself with the application for the version-check
// request tags (6 version file, 7 new launcher, 8 its signature) and
// unregisters when destroyed.
//
// Thread: user-interface thread only; the HTTP client's completions are
// posted there, so the answers are handled as soon as they arrive, whichever
// screen runs.

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>

#include "app/request_router.h"
#include "update/game_address.h"
#include "update/launcher_signature.h"

class LauncherApp;

namespace update {

struct VersionCheckSettings {
  std::string server;           // `server`
  int32_t port = 80;            // `port`
  std::string version_url;      // `versionUrl`
  std::string exe_url;          // `exeUrl`
  std::string version;          // `version`: this launcher's
  std::string public_key;       // `updatePublicKey` (hex)
  std::string cache_directory;  // ends with "/"
  std::string program_path;     // the running program
  pid_t launcher_pid = 0;       // the running launcher, which the script waits for

  // From the application's settings, cache directory and program path;
  // the pid is this process's.
  static VersionCheckSettings FromApp(const LauncherApp& app);
};

class VersionChecker : public IRequestRouter {
 public:
  // Registers with `app` (which must outlive the checker). `tick` names the
  // download (default: the system's millisecond tick).
  VersionChecker(LauncherApp& app, VersionCheckSettings settings, TickFunction tick = nullptr);
  ~VersionChecker() override;
  VersionChecker(const VersionChecker&) = delete;
  VersionChecker& operator=(const VersionChecker&) = delete;

  // Requests the version file (tag 6). Without a `server` nothing is asked.
  void CheckVersion();

  void OnResponse(uint32_t tag, bool ok, std::span<const uint8_t> body, const std::string& address,
                  const TransferStatus& status) override;

  // The handlers, by tag. Each acts only in the state that asked for its
  // answer, so one run downloads, writes the script and quits at most once.
  void OnVersionAnswer(bool ok, std::span<const uint8_t> body);
  void OnLauncherDownloaded(bool ok, std::span<const uint8_t> body);
  void OnSignatureAnswer(bool ok, std::span<const uint8_t> body);

  enum class State {
    kIdle,               // before CheckVersion
    kCheckingVersion,    // version file requested
    kCurrent,            // no newer launcher, or no update server
    kDownloading,        // new launcher requested
    kAwaitingSignature,  // stored, its signature requested
    kInstalled,          // verified, script written, screens asked to quit
    kFailed,             // a download or the script could not be stored
    kRefused,            // no key, no signature or a bad one: download deleted
  };
  State state() const { return state_; }
  // The download waiting for its signature (empty when none).
  const std::string& PendingDownload() const { return pending_download_; }

 private:
  // Deletes the pending download and logs why it was refused.
  void Refuse(const char* reason);
  // Script, run-update-script flag, quit.
  void Install(const std::string& download);

  LauncherApp& app_;
  VersionCheckSettings settings_;
  TickFunction tick_;
  std::string pending_download_;
  State state_ = State::kIdle;
};

}  // namespace update
