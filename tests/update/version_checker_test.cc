#include "update/version_checker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app/launcher_app.h"
#include "fileserver/resource_manager.h"
#include "http/http_client.h"
#include "tests/support/child_process.h"
#include "tests/update/update_test_util.h"
#include "tools/demo-site/demo_site.h"
#include "update/launcher_signature.h"
#include "update/version_rules.h"

namespace update {
namespace {

using test_support::ChildProcess;
using update_test::Exists;
using update_test::ReadText;
using update_test::TempDir;
using update_test::WriteText;

uint32_t FixedTick() {
  return 1234;
}

class CountingFrontEnd : public LauncherFrontEnd {
 public:
  explicit CountingFrontEnd(int& quits) : quits_(quits) {}
  void StartVersionCheck(LauncherApp&) override {}
  int RunUpdateDialog(LauncherApp&) override { return 0; }
  int RunGameWindow(LauncherApp&) override { return 0; }
  int RunLauncherWindow(LauncherApp&) override { return 0; }
  int RunFlashDialog(LauncherApp&) override { return 0; }
  void QuitAllScreens() override { ++quits_; }
  void DestroyScreens() override {}

 private:
  int& quits_;
};

// The new launcher: a shell program that records that it was started.
constexpr char kNewLauncher[] = "#!/bin/sh\necho started > \"$0.started\"\n";

// The update server (the demo site) publishing a signed launcher 1.1, a
// running launcher 1.0 in a folder whose path holds a blank and a quote,
// and the application that routes the answers to the checker.
class VersionCheckerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(GenerateKeyPair(public_key_, secret_key_));
    root_ = dir_ / "site";
    WriteText(root_ + "/launcher/version.txt", "1.1\n");
    WriteText(root_ + "/launcher/game-launcher", kNewLauncher);
    Publish(kNewLauncher, secret_key_);

    home_ = dir_ / "it's my games";
    cache_ = home_ + "/cache/";
    program_ = home_ + "/Star Legend";
    std::filesystem::create_directories(cache_);
    WriteText(program_, "#!/bin/sh\nexit 0\n");
    ::chmod(program_.c_str(), 0750);

    demo_site::SiteOptions options;
    options.root = root_;
    options.port = 0;
    site_ = std::make_unique<demo_site::DemoSite>(options);
    std::string error;
    ASSERT_TRUE(site_->Start(error)) << error;

    ASSERT_TRUE(client_.Start());
    app_.SetFrontEnd(std::make_unique<CountingFrontEnd>(quits_));
  }
  // What the user-interface loop would run next.
  void RunPosted() {
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard lock(posted_mutex_);
      tasks.swap(posted_);
    }
    for (auto& task : tasks) task();
  }
  void TearDown() override {
    client_.Stop();  // no completion is posted after this
    site_.reset();
  }

  // Signs `bytes` with `key` as the published signature.
  void Publish(const std::string& bytes, const SecretKey& key) {
    Signature signature{};
    ASSERT_TRUE(SignDetached({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, key,
                             signature));
    WriteText(root_ + "/launcher/game-launcher.sig",
              std::string(reinterpret_cast<const char*>(signature.data()), signature.size()));
  }

  VersionCheckSettings Settings(const std::string& key_hex) const {
    VersionCheckSettings s;
    s.server = "127.0.0.1";
    s.port = site_->port();
    s.version_url = "/launcher/version.txt";
    s.exe_url = "/launcher/game-launcher";
    s.version = "1.0";
    s.public_key = key_hex;
    s.cache_directory = cache_;
    s.program_path = program_;
    return s;
  }

  // Dispatches answers until the checker has settled (or 20 s passed).
  VersionChecker::State Run(VersionChecker& checker) {
    checker.CheckVersion();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      RunPosted();
      const auto state = checker.state();
      if (state != VersionChecker::State::kCheckingVersion &&
          state != VersionChecker::State::kDownloading &&
          state != VersionChecker::State::kAwaitingSignature)
        return state;
      if (std::chrono::steady_clock::now() > limit) return state;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::string Download() const { return cache_ + "1234game-launcher"; }
  std::string Script() const { return cache_ + kUpdateScriptName; }

  TempDir dir_;
  std::string root_, home_, cache_, program_;
  PublicKey public_key_{};
  SecretKey secret_key_{};
  std::unique_ptr<demo_site::DemoSite> site_;
  int quits_ = 0;
  // The user-interface thread's queue: the client's completions come from
  // its network thread.
  std::mutex posted_mutex_;
  std::vector<std::function<void()>> posted_;
  CCurlHttpClient client_;
  fileserver::ResourceManager resources_{client_};
  LauncherApp app_{LauncherApp::Uses{client_,
                                     resources_,
                                     [this](std::function<void()> task) {
                                       std::lock_guard lock(posted_mutex_);
                                       posted_.push_back(std::move(task));
                                     },
                                     {},
                                     {}}};
};

TEST_F(VersionCheckerTest, ValidSignatureInstallsThroughTheScript) {
  // A process standing in for the running launcher.
  ChildProcess old;
  ASSERT_TRUE(old.Start({"/bin/sleep", "30"}));
  VersionCheckSettings settings = Settings(ToHex(public_key_));
  settings.launcher_pid = old.pid();
  VersionChecker checker(app_, settings, FixedTick);
  ASSERT_EQ(Run(checker), VersionChecker::State::kInstalled);
  EXPECT_EQ(ReadText(Download()), kNewLauncher);
  EXPECT_EQ(ReadText(Script()), UpdateScriptText(Download(), cache_, program_, 0750, old.pid()));
  EXPECT_TRUE(app_.GetRunUpdateScript());
  // The quit is carried out by the user-interface loop, once.
  EXPECT_EQ(quits_, 0);
  app_.QuitAllScreens();
  RunPosted();
  EXPECT_EQ(quits_, 1);
  EXPECT_TRUE(posted_.empty());
  // Nothing more is fetched or written in this run.
  checker.CheckVersion();
  checker.OnLauncherDownloaded(true, {});
  for (int i = 0; i < 20; ++i) {
    RunPosted();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(site_->Hits("/launcher/version.txt"), 1);
  EXPECT_EQ(site_->Hits("/launcher/game-launcher"), 1);
  EXPECT_EQ(checker.state(), VersionChecker::State::kInstalled);

  // What the exit sequence starts: it waits for the old launcher to end,
  // then the download replaces the program, keeps its permission bits and
  // is started.
  ChildProcess script;
  ASSERT_TRUE(script.Start({"/bin/sh", Script()}));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(ReadText(program_), "#!/bin/sh\nexit 0\n");  // still waiting
  EXPECT_EQ(script.Wait(std::chrono::milliseconds(0)), std::nullopt);
  // Killed, it stays a zombie until reaped, as a launcher whose parent has
  // not waited for it yet.
  old.Signal(SIGKILL);
  ASSERT_EQ(script.Wait(std::chrono::seconds(30)), std::optional<int>(0));
  EXPECT_EQ(ReadText(program_), kNewLauncher);
  struct stat info {};
  ASSERT_EQ(::stat(program_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0750u);
  EXPECT_TRUE(Exists(program_ + ".started"));
  EXPECT_FALSE(Exists(Download()));
}

TEST_F(VersionCheckerTest, RefusedDownloadsAreDeleted) {
  SecretKey other_secret{};
  PublicKey other_public{};
  ASSERT_TRUE(GenerateKeyPair(other_public, other_secret));
  struct Case {
    const char* name;
    std::string key;
    const char* sig_fault;       // fault on the .sig path, or null
    std::string published_with;  // bytes the signature covers ("" = the launcher)
    bool by_other_key;
    bool signature_requested;
  } cases[] = {
      {"no key", "", nullptr, "", false, false},
      {"key not 64 hex digits", ToHex(public_key_).substr(1), nullptr, "", false, false},
      {"no signature file", ToHex(public_key_), "404", "", false, true},
      {"signature cut off", ToHex(public_key_), "truncate", "", false, true},
      {"signature of other bytes", ToHex(public_key_), nullptr, "#!/bin/sh\nevil\n", false, true},
      {"signature by another key", ToHex(public_key_), nullptr, "", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site_->ClearFaults();
    if (c.sig_fault) {
      demo_site::Fault fault;
      ASSERT_TRUE(demo_site::ParseFaultKind(c.sig_fault, fault));
      site_->SetFault("/launcher/game-launcher.sig", fault);
    }
    Publish(c.published_with.empty() ? kNewLauncher : c.published_with,
            c.by_other_key ? other_secret : secret_key_);
    const int sig_hits = site_->Hits("/launcher/game-launcher.sig");

    VersionChecker checker(app_, Settings(c.key), FixedTick);
    EXPECT_EQ(Run(checker), VersionChecker::State::kRefused);
    EXPECT_EQ(site_->Hits("/launcher/game-launcher.sig") - sig_hits, c.signature_requested ? 1 : 0);
    EXPECT_TRUE(std::filesystem::is_empty(cache_));  // no download, no script
    EXPECT_FALSE(app_.GetRunUpdateScript());
    EXPECT_EQ(quits_, 0);
  }
}

TEST_F(VersionCheckerTest, CurrentVersionOrFailedDownloadChangesNothing) {
  {
    WriteText(root_ + "/launcher/version.txt", "1.0.5");
    VersionChecker checker(app_, Settings(ToHex(public_key_)), FixedTick);
    EXPECT_EQ(Run(checker), VersionChecker::State::kCurrent);
    EXPECT_EQ(site_->Hits("/launcher/game-launcher"), 0);
  }
  {
    WriteText(root_ + "/launcher/version.txt", "2.0");
    site_->SetFault("/launcher/game-launcher", {demo_site::FaultKind::kServerError, 0});
    VersionChecker checker(app_, Settings(ToHex(public_key_)), FixedTick);
    EXPECT_EQ(Run(checker), VersionChecker::State::kFailed);
    EXPECT_EQ(site_->Hits("/launcher/game-launcher"), 1);
  }
  {
    site_->SetFault("/launcher/version.txt", {demo_site::FaultKind::kNotFound, 0});
    VersionChecker checker(app_, Settings(ToHex(public_key_)), FixedTick);
    EXPECT_EQ(Run(checker), VersionChecker::State::kCurrent);
    EXPECT_EQ(site_->Hits("/launcher/game-launcher"), 1);
  }
  EXPECT_TRUE(std::filesystem::is_empty(cache_));
  EXPECT_FALSE(app_.GetRunUpdateScript());
  EXPECT_EQ(quits_, 0);
}

}  // namespace
}  // namespace update
