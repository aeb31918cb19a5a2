#include "flash/gtk/install_player.h"

#include <glib.h>

#include <memory>
#include <string>
#include <utility>

#include "config/launcher_config.h"
#include "flash/gtk/player_files.h"
#include "flash/gtk/session_bus.h"
#include "flash/gtk/web_player.h"
#include "flash/player_peer.h"
#include "platform/engine_environment.h"
#include "platform/message_box.h"
#include "zklib/log.h"

namespace flash::gtk {

namespace {

// The factory's state: where the player's files come from, and the player
// made ahead of the first control. GUI thread only.
struct PlayerState {
  const LauncherConfig* package = nullptr;
  std::shared_ptr<PlayerFiles> files;  // once found
  bool box_shown = false;
  bool preparing = false;  // the spare's timer was started
  bool asked = false;      // a control has asked for a player
  // The spare and its preparation.
  std::unique_ptr<WebPlayer> spare;
  bool taken = false;  // a control has it (or it is no longer wanted)
  int waited_ms = 0;
};
PlayerState& State() {
  static PlayerState state;
  return state;
}

// Tells the player once, from the main loop (not from inside WebKit's
// callbacks or a dialog's initialisation), why there is no game picture.
void ReportBroken(const std::string& why) {
  zklib::LogMessage(zklib::kLogError, "player: the movie player cannot start: %s", why.c_str());
  PlayerState& state = State();
  // Tools and benchmarks (no package) only log.
  if (!state.package || state.box_shown) return;
  state.box_shown = true;
  g_idle_add(
      [](gpointer) -> gboolean {
        platform::MessageBox(kPlayerBrokenText, kPlayerBrokenCaption, platform::kMbOk);
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

// The player's files: the package's, found once it is open, or an
// installed folder, looked up at every need (one may be installed after
// start). Null when there are none or they turned out broken; `report`
// then tells the player.
std::shared_ptr<PlayerFiles> CurrentFiles(bool report) {
  PlayerState& state = State();
  if (!state.files || !state.files->packaged()) {
    std::string why;
    std::shared_ptr<PlayerFiles> found = PlayerFiles::Find(state.package, &why);
    if (!found) {
      state.files.reset();
      if (report) ReportBroken(why);
      return nullptr;
    }
    // The same folder again: keep what was learnt of it.
    if (!state.files || found->packaged() || found->folder() != state.files->folder()) {
      zklib::LogMessage(zklib::kLogInfo, "player: files %s", found->description().c_str());
      found->SetBrokenHandler([](const std::string& why) {
        PlayerState& state = State();
        state.taken = true;  // no spare from broken files
        // Found while the spare warms up (logged already): told when the
        // game needs the player, which the factory then refuses.
        if (state.asked) ReportBroken(why);
      });
      state.files = std::move(found);
    }
  }
  if (state.files->broken()) {
    if (report) ReportBroken(state.files->broken_why());
    return nullptr;
  }
  return state.files;
}

// The page names the file server's port, which is known only once the
// server is bound: the spare is made then (or after a while without one),
// and remade if the port changes before a control takes it. The port is
// bound while the update dialog opens, a few tens of milliseconds before
// the game window may ask for a player: until the spare is made it is
// looked for often, and the spare made when the main loop has nothing more
// urgent (the dialog's painting first), so that its web process starts
// during the update. A spare waiting for its control is looked at rarely.
constexpr guint kSpareTickMs = 20;
constexpr guint kSpareWatchMs = 200;
constexpr int kSpareWithoutPortMs = 2000;

gboolean WatchSpare(gpointer /*unused*/) {
  PlayerState& state = State();
  if (state.taken || !state.spare) return G_SOURCE_REMOVE;
  const int port = GetFileServerPort();
  if (state.spare->page_port() != port) state.spare->RemakeSpareFor(port);
  return G_SOURCE_CONTINUE;
}

gboolean PrepareSpare(gpointer /*unused*/) {
  PlayerState& state = State();
  if (state.taken) return G_SOURCE_REMOVE;
  // The package is opened by start-up, after the factory was installed.
  if (state.package && !state.package->IsPackageOpen()) return G_SOURCE_CONTINUE;
  state.waited_ms += kSpareTickMs;
  if (GetFileServerPort() <= 0 && state.waited_ms < kSpareWithoutPortMs) return G_SOURCE_CONTINUE;
  std::shared_ptr<PlayerFiles> files = CurrentFiles(/*report=*/false);
  if (!files) return G_SOURCE_REMOVE;  // told when a control needs a player
  state.spare = WebPlayer::CreateSpare(std::move(files));
  if (state.spare) {
    g_timeout_add_full(G_PRIORITY_DEFAULT_IDLE, kSpareWatchMs, WatchSpare, nullptr, nullptr);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

bool InstallPlayerFactory(const LauncherConfig* package, bool prepare_spare) {
  // WebKit's web processes inherit our environment, and with it these
  // JavaScriptCore options: its optimising WebAssembly tier starts much later
  // than by default. Ruffle's start-up then runs on the quick tiers instead
  // of compiling its hottest functions a second time while the movie starts
  // (the movie's first call comes about twice as soon, with half the CPU);
  // code that stays hot is still optimised. Set here, at start-up, before
  // other threads read the environment; values already set are kept.
  platform::SetEngineVariable("JSC_thresholdForOMGOptimizeAfterWarmUp", "500000");
  platform::SetEngineVariable("JSC_thresholdForOMGOptimizeSoon", "50000");
  // JavaScriptCore compiles WebAssembly on one thread fewer than there are
  // cores: one on a two-core machine. An optimising compile of one of
  // Ruffle's large functions (half a second) then holds that thread while
  // the page waits for a quick compile queued behind it, and the movie
  // stands still, typically in its first call from the host. With four
  // threads the page does not wait.
  if (g_get_num_processors() <= 4)
    platform::SetEngineVariable("JSC_numberOfWasmCompilerThreads", "4");
  // The script heap may grow by half of what survived a collection before
  // the next one (by default it doubles or more on machines with plenty of
  // memory). The movie's player drops short-lived buffers of megabytes, and
  // the heap otherwise climbed past 150 MB between collections while a
  // collection left 40 MB; the extra collections cost little next to the
  // movie's own frames.
  platform::SetEngineVariable("JSC_heapGrowthMaxIncrease", "0.5");  // machines with much memory
  platform::SetEngineVariable("JSC_smallHeapGrowthFactor", "1.5");  // the others
  AvoidSessionBusAutolaunch();
  // The player's view draws in software (hardware acceleration policy
  // never): WebKit's DMABuf renderer is not needed. The launcher sets this
  // before opening the display; set here too for the programs that use the
  // player without it (before their first web view).
  platform::SetEngineVariable("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  State().package = package;
  SetPlayerFactory(
      [](platform::CDialog& owner, PlayerEvents events) -> std::unique_ptr<PlayerPeer> {
        PlayerState& state = State();
        state.asked = true;
        std::shared_ptr<PlayerFiles> files = CurrentFiles(/*report=*/true);
        if (!files) {
          state.taken = true;
          state.spare.reset();
          return nullptr;
        }
        // The spare only while it is made for the current file server port;
        // once any control exists, none is prepared any more.
        state.taken = true;
        std::unique_ptr<WebPlayer> player = std::move(state.spare);
        if (player && player->files() == files && player->page_port() == GetFileServerPort() &&
            player->Adopt(owner, events)) {
          return player;
        }
        player.reset();
        return WebPlayer::Create(owner, std::move(events), std::move(files));
      });
  const std::string dir = FindPlayerDirectory();
  if (!package) {
    zklib::LogMessage(zklib::kLogInfo, "player: files %s", dir.empty() ? "missing" : dir.c_str());
  }
  if (prepare_spare && !State().taken && !State().preparing) {
    State().preparing = true;
    g_timeout_add_full(G_PRIORITY_DEFAULT_IDLE, kSpareTickMs, PrepareSpare, nullptr, nullptr);
  }
  return !dir.empty();
}

}  // namespace flash::gtk
