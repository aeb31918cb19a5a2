/*
 * Runs the launcher's self-update as a chain of states driven by HTTP answers. CheckVersion
 * requests the version file, and OnResponse logs any failed transfer before handing the answer to
 * the handler for its tag. Each handler acts only in the state that requested its answer, then
 * sends the next request. A newer version is downloaded into the cache directory and its signature
 * is fetched and verified against the configured key. A valid signature leads to Install, which
 * writes the update script and quits the screens; a missing key or a bad signature leads to
 * Refuse, which deletes the download.
 */
#include "update/version_checker.h"

#include <sys/stat.h>
#include <unistd.h>

#include "app/launcher_app.h"
#include "fileserver/file_write.h"
#include "update/version_rules.h"
#include "zklib/log.h"
#include "zklib/tick.h"

namespace update {

VersionCheckSettings VersionCheckSettings::FromApp(const LauncherApp& app) {
  const ConfigSettings& s = app.GetConfig().settings();
  VersionCheckSettings settings;
  settings.server = s.server;
  settings.port = s.port;
  settings.version_url = s.versionUrl;
  settings.exe_url = s.exeUrl;
  settings.version = s.version;
  settings.public_key = s.updatePublicKey;
  settings.cache_directory = app.GetCacheDirectory();
  settings.program_path = app.GetProgramPath();
  // The update script waits for this process to end before it replaces the program.
  settings.launcher_pid = ::getpid();
  return settings;
}

VersionChecker::VersionChecker(LauncherApp& app, VersionCheckSettings settings, TickFunction tick)
    : app_(app), settings_(std::move(settings)), tick_(tick ? tick : zklib::SystemTick32) {
  // The destructor clears this registration, so no answer is routed to a destroyed checker.
  app_.SetVersionCheckRouter(this);
}

VersionChecker::~VersionChecker() {
  app_.SetVersionCheckRouter(nullptr);
}

void VersionChecker::CheckVersion() {
  // Any call after the first does nothing, so each checker runs at most one version check.
  if (state_ != State::kIdle) return;
  const std::string address =
      MakeServerAddress(settings_.server, settings_.port, settings_.version_url);
  // MakeServerAddress returns empty only when no server is set; kCurrent then ends the run as if
  // nothing newer were published.
  if (address.empty()) {
    zklib::LogMessage(zklib::kLogInfo, "version check: no update server configured");
    state_ = State::kCurrent;
    return;
  }
  state_ = State::kCheckingVersion;
  app_.SendRequest(request_tag::kVersion, address);
}

void VersionChecker::OnResponse(uint32_t tag, bool ok, std::span<const uint8_t> body,
                                const std::string& address, const TransferStatus& status) {
  // Failures are logged here for every tag, unknown ones included, so the handlers only have to
  // set the state.
  if (!ok)
    zklib::LogMessage(zklib::kLogError, "version check: %s failed (%s)", address.c_str(),
                      DescribeTransferFailure(status).c_str());
  switch (tag) {
    case request_tag::kVersion:
      OnVersionAnswer(ok, body);
      break;
    case request_tag::kLauncher:
      OnLauncherDownloaded(ok, body);
      break;
    case request_tag::kLauncherSignature:
      OnSignatureAnswer(ok, body);
      break;
    // Tags other than 6, 7 and 8 are ignored.
    default:
      break;
  }
}

void VersionChecker::OnVersionAnswer(bool ok, std::span<const uint8_t> body) {
  if (state_ != State::kCheckingVersion) return;
  // An unreachable update server is not treated as an error: the launcher goes on with its current
  // version.
  if (!ok) {
    zklib::LogMessage(zklib::kLogInfo, "version check: no answer from the update server");
    state_ = State::kCurrent;
    return;
  }
  const Version own = ParseVersion(settings_.version);
  // The body is read in place as text, so a version file holding "1.10\r\n" parses as major 1,
  // minor 10.
  const Version published =
      ParseVersion(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  // Equal or older versions stop here; for example, published 1.9 against own 1.10 is not newer,
  // because minor 9 < 10.
  if (!IsNewerVersion(published, own)) {
    zklib::LogMessage(zklib::kLogInfo, "version check: %d.%d is current (published %d.%d)",
                      own.major, own.minor, published.major, published.minor);
    state_ = State::kCurrent;
    return;
  }
  zklib::LogMessage(zklib::kLogInfo, "version check: downloading %d.%d (running %d.%d)",
                    published.major, published.minor, own.major, own.minor);
  state_ = State::kDownloading;
  app_.SendRequest(request_tag::kLauncher,
                   MakeServerAddress(settings_.server, settings_.port, settings_.exe_url));
}

void VersionChecker::OnLauncherDownloaded(bool ok, std::span<const uint8_t> body) {
  if (state_ != State::kDownloading) return;
  if (!ok) {
    zklib::LogMessage(zklib::kLogError, "self-update: the new launcher could not be downloaded");
    state_ = State::kFailed;
    return;
  }
  // The name is the cache directory, the tick and the file name of exe_url; for example, "/c/",
  // tick 123456 and "/dl/launcher" give "/c/123456launcher".
  const std::string download = settings_.cache_directory + std::to_string(tick_()) +
                               std::string(FileNameOf(settings_.exe_url));
  if (!fileserver::WriteFileAtomically(download, body.data(), body.size())) {
    zklib::LogMessage(zklib::kLogError, "self-update: cannot store the download as %s",
                      download.c_str());
    state_ = State::kFailed;
    return;
  }
  // This is set before the key check so that Refuse can delete the stored file.
  pending_download_ = download;
  // The key is checked before the signature is requested, so no signature is fetched when it could
  // not be verified.
  if (const char* problem = UpdateKeyProblem(settings_.public_key)) {
    Refuse(problem);
    return;
  }
  state_ = State::kAwaitingSignature;
  app_.SendRequest(request_tag::kLauncherSignature,
                   MakeServerAddress(settings_.server, settings_.port, settings_.exe_url) + ".sig");
}

void VersionChecker::OnSignatureAnswer(bool ok, std::span<const uint8_t> body) {
  // A pending download must exist as well, because the signature is checked against that file.
  if (state_ != State::kAwaitingSignature || pending_download_.empty()) return;
  if (!ok) {
    Refuse("its signature could not be downloaded");
    return;
  }
  const auto key = ParsePublicKeyHex(settings_.public_key);
  // Either a reported key problem or a failed parse refuses the download.
  if (const char* problem = UpdateKeyProblem(settings_.public_key); problem || !key) {
    Refuse(problem ? problem : "updatePublicKey is not 64 hexadecimal digits");
    return;
  }
  const SignatureCheck check = VerifyFileSignature(pending_download_, body, *key);
  if (check != SignatureCheck::kValid) {
    Refuse(SignatureCheckText(check));
    return;
  }
  // The download is moved out and then cleared, because a moved-from string need not be empty; no
  // pending download remains once installation starts.
  std::string download = std::move(pending_download_);
  pending_download_.clear();
  Install(download);
}

void VersionChecker::Refuse(const char* reason) {
  // The log line is written before the deletion, so the message still names the file.
  zklib::LogMessage(zklib::kLogError, "self-update: refused %s: %s", pending_download_.c_str(),
                    reason);
  ::unlink(pending_download_.c_str());
  pending_download_.clear();
  state_ = State::kRefused;
}

void VersionChecker::Install(const std::string& download) {
  struct stat info {};
  // The new program gets the running program's permission bits; when they cannot be read, 0755 is
  // used.
  const mode_t mode =
      ::stat(settings_.program_path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0755;
  const std::string script_path = settings_.cache_directory + kUpdateScriptName;
  const std::string script = UpdateScriptText(download, settings_.cache_directory,
                                              settings_.program_path, mode, settings_.launcher_pid);
  if (!fileserver::WriteFileAtomically(script_path, script.data(), script.size())) {
    // The verified download stays in the cache directory; the launcher goes on.
    zklib::LogMessage(zklib::kLogError, "self-update: cannot write %s", script_path.c_str());
    state_ = State::kFailed;
    return;
  }
  zklib::LogMessage(zklib::kLogInfo, "self-update: %s verified, update script written",
                    download.c_str());
  state_ = State::kInstalled;
  // The flag is set before the screens quit, because the exit sequence is what starts the script.
  app_.MarkRunUpdateScript();
  app_.QuitAllScreens();
}

}  // namespace update
