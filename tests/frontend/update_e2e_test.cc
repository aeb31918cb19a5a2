// The launcher's self-update end to end on the X server the test runs under:
// the packed launcher 1.0 finds 1.1 published on the demo site (on
// 127.0.0.1) and downloads it, and
//  - with a valid signature (arriving while the game window is open, so
//    that the answers are handled on the file server's data thread): its
//    screens close, it ends, the update script
//    puts the new program in place and starts it; afterwards exactly one
//    launcher process of the program runs, it is 1.1 and the new file, and
//    nothing was downloaded twice;
//  - with a bad signature: the download is refused and exactly the old
//    launcher keeps running.
// Launcher processes are found in /proc by their program path.

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/cdn-publish/publish.h"
#include "tools/demo-site/demo_site.h"
#include "update/launcher_signature.h"

// Xlib's macros last.
#include "tests/frontend/e2e_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using e2e::ReadFile;
using e2e::WriteFile;
using test_support::ChildProcess;

bool WaitFor(int seconds, const std::function<bool()>& ready) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return ready();
}

// Live (not zombie) processes whose first argument is `program`.
std::vector<pid_t> LauncherProcesses(const std::string& program) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string cmdline = ReadFile(entry.path().string() + "/cmdline");
    if (cmdline.c_str() != program) continue;
    const std::string stat = ReadFile(entry.path().string() + "/stat");
    const size_t close = stat.rfind(") ");
    if (close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0) continue;
    found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

// Kills the processes found at destruction: a launcher the script started is
// not the test's child.
struct KillAtEnd {
  std::string program;
  ~KillAtEnd() {
    for (pid_t pid : LauncherProcesses(program)) ::kill(pid, SIGKILL);
  }
};

class UpdateEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display_name = std::getenv("DISPLAY");
    if (!display_name || !*display_name) GTEST_SKIP() << "no X display";
    root_ = dir_.path();
    ASSERT_FALSE(root_.empty());

    // The content folder: a stand-in movie and a resource, published.
    const std::string cdn = root_ + "/site/cdn";
    WriteFile(cdn + "/GameFrame.swf", "FWS stand-in game frame movie\n");
    WriteFile(cdn + "/res/ui/texts.txt", "demo texts\n");
    cdn_publish::PublishOptions publish;
    publish.folder = cdn;
    cdn_publish::PublishResult published;
    std::string error;
    ASSERT_TRUE(cdn_publish::Publish(publish, published, error)) << error;
    WriteFile(root_ + "/site/launcher/version.txt", "1.1\n");

    demo_site::SiteOptions options;
    options.root = root_ + "/site";
    options.port = 0;
    site_ = std::make_unique<demo_site::DemoSite>(options);
    ASSERT_TRUE(site_->Start(error)) << error;

    ASSERT_TRUE(update::GenerateKeyPair(public_key_, secret_key_));
  }

  void TearDown() override { site_.reset(); }

  // Packs the launcher with the sample settings on this site, as `version`.
  void Pack(const std::string& version, const std::string& output) {
    const std::string config = root_ + "/config-" + version;
    fs::copy(SKINS_DIR, config, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    {
      std::ifstream in(std::string(SAMPLES_DIR) + "/demo/cg.txt");
      std::ofstream out(config + "/cg.txt");
      std::string line;
      while (std::getline(in, line)) {
        if (line.rfind("firstUrl=", 0) == 0) line = "firstUrl=" + site_->Url("/startgame");
        if (line.rfind("port=", 0) == 0) line = "port=" + std::to_string(site_->port());
        if (line.rfind("version=", 0) == 0) line = "version=" + version;
        if (line.rfind("updatePublicKey=", 0) == 0)
          line = "updatePublicKey=" + update::ToHex(public_key_);
        if (line.rfind("ipEchoAddress=", 0) == 0) line = "ipEchoAddress=";
        out << line << "\n";
      }
    }
    fs::create_directories(fs::path(output).parent_path());
    const std::string pack = "'" LAUNCHER_PACK_PROGRAM "' --launcher '" LAUNCHER_PROGRAM
                             "' --config '" +
                             config + "' --output '" + output + "' >/dev/null";
    ASSERT_EQ(std::system(pack.c_str()), 0);
  }

  // Publishes `program` with a signature of `signed_bytes`.
  void Publish(const std::string& program, const std::string& signed_bytes) {
    fs::copy_file(program, root_ + "/site/launcher/game-launcher",
                  fs::copy_options::overwrite_existing);
    update::Signature signature{};
    ASSERT_TRUE(update::SignDetached(
        {reinterpret_cast<const uint8_t*>(signed_bytes.data()), signed_bytes.size()}, secret_key_,
        signature));
    WriteFile(root_ + "/site/launcher/game-launcher.sig",
              std::string(reinterpret_cast<const char*>(signature.data()), signature.size()));
  }

  std::vector<std::string> Environment() const {
    return {"LAUNCHER_AUTOMATION=ok", "LAUNCHER_LOG=1", "XDG_CACHE_HOME=" + root_ + "/xdg-cache",
            "XDG_DATA_HOME=" + root_ + "/xdg-data", "XDG_CONFIG_HOME=" + root_ + "/xdg-config"};
  }

  e2e::TempDir dir_{"update-e2e"};
  std::string root_;
  std::unique_ptr<demo_site::DemoSite> site_;
  update::PublicKey public_key_{};
  update::SecretKey secret_key_{};
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(UpdateEndToEnd, ExactlyOneLauncherRunsAfterwards) {
  const std::string new_program = root_ + "/published/game-launcher";
  ASSERT_NO_FATAL_FAILURE(Pack("1.1", new_program));
  const std::string new_bytes = ReadFile(new_program);

  struct Case {
    const char* name;
    bool good_signature;
  } cases[] = {{"bad signature", false}, {"valid signature", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string home = root_ + "/" + (c.good_signature ? "good" : "bad");
    const std::string program = home + "/game-launcher";
    ASSERT_NO_FATAL_FAILURE(Pack("1.0", program));
    const std::string old_bytes = ReadFile(program);
    KillAtEnd cleanup{program};
    ASSERT_NO_FATAL_FAILURE(
        Publish(new_program, c.good_signature ? new_bytes : new_bytes + "tampered"));
    // A good one arrives once the game window is open, so that its answers
    // are handled on the file server's data thread.
    if (c.good_signature)
      site_->SetFault("/launcher/game-launcher", {demo_site::FaultKind::kDelay, 4000});
    const int downloads_before = site_->Hits("/launcher/game-launcher");

    ChildProcess launcher;
    const std::string log = home + "/launcher.log";
    ASSERT_TRUE(launcher.Start({program}, {.env_add = Environment(), .output_file = log}));
    const auto logged = [&](const std::string& part) { return Contains(ReadFile(log), part); };
    ASSERT_TRUE(WaitFor(30, [&] {
      return logged("self-update: ") && logged("launcher: game window opens");
    })) << ReadFile(log);

    if (!c.good_signature) {
      EXPECT_TRUE(logged("self-update: refused")) << ReadFile(log);
      // It plays on: the game window stays, nothing else starts.
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      EXPECT_FALSE(launcher.Wait(std::chrono::seconds(0))) << ReadFile(log);
      const std::vector<pid_t> running = LauncherProcesses(program);
      EXPECT_EQ(running.size(), 1u);
      EXPECT_EQ(ReadFile(program), old_bytes);
      EXPECT_FALSE(fs::exists(home + "/star_cache/Launcher_update.sh"));
      EXPECT_FALSE(logged("quit requested")) << ReadFile(log);
    } else {
      // The old launcher closes its game window and ends by itself.
      const std::optional<int> status = launcher.Wait(std::chrono::seconds(20));
      ASSERT_TRUE(status) << ReadFile(log);
      EXPECT_EQ(*status, 0);
      const std::string old_log = ReadFile(log);
      EXPECT_LT(old_log.find("launcher: game window opens"), old_log.find("quit requested"))
          << old_log;
      // The script starts the new program, which says so in the same log.
      ASSERT_TRUE(WaitFor(20, [&] { return logged("start-up: launcher version 1.1"); }))
          << ReadFile(log);
      // Time for a second copy to appear, were there one.
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      const std::vector<pid_t> running = LauncherProcesses(program);
      ASSERT_EQ(running.size(), 1u) << ReadFile(log);
      std::error_code ec;
      EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(running[0]) + "/exe", ec).string(),
                program);  // not "(deleted)": the new file runs
      EXPECT_TRUE(
          Contains(ReadFile(log), "launcher version 1.1 (pid " + std::to_string(running[0]) + ")"))
          << ReadFile(log);
      EXPECT_EQ(ReadFile(program), new_bytes);
      EXPECT_EQ(sched_getscheduler(running[0]), SCHED_OTHER);
      // The new launcher is current: nothing was downloaded again.
      EXPECT_TRUE(WaitFor(10, [&] { return logged("version check: 1.1 is current"); }))
          << ReadFile(log);
    }
    EXPECT_EQ(site_->Hits("/launcher/game-launcher") - downloads_before, 1);
    site_->ClearFaults();
  }
}

}  // namespace
