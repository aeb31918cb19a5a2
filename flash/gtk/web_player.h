#pragma once
// WebPlayer: a PlayerPeer that plays movies with Ruffle's web build in a
// WebKitGTK view. The view is a native child of the owner dialog's window
// and shows the player page, served from the zkplayer: scheme out of the
// player's files (flash/gtk/player_files.h: an installed folder or the
// launcher's package); the movie itself is served
// from memory. The page talks to us through one script message handler;
// we talk to it by calling its zkPlayer functions.
//
// With a colour key (the owner is a colour-keyed window), the view's
// picture is keyed where GTK draws it: in a window with an alpha channel
// (a compositor runs) every pixel of exactly the key colour is drawn
// transparent, everything else as the page drew it. A few times a second
// the drawn picture is read again and the pixels that are not the key are
// reported as the movie's opaque area (the owner's input shape and,
// without a compositor, its window shape follow it).
//
// Thread: GUI thread only (GTK's). Events are delivered from WebKit's
// signals, possibly inside CallFunction or IsPlaying, which run a nested
// main loop until the page answers.

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "flash/gtk/player_files.h"
#include "flash/player_peer.h"
#include "platform/bitmap.h"
#include "platform/gtk/gtk_compat.h"

namespace flash::gtk {

struct VariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

class WebPlayer final : public PlayerPeer {
 public:
  // How long a call into the page may take before it counts as failed.
  static constexpr std::chrono::milliseconds kCallTimeout{5000};
  // How often the opaque area is measured while a colour key is set:
  // often enough for the input shape to follow an animation closely, rarely
  // enough that reading the picture costs little.
  static constexpr unsigned kOpaqueAreaPeriodMs = 200;

  // Null when the owner has no native window or there are no files.
  static std::unique_ptr<WebPlayer> Create(platform::CDialog& owner, PlayerEvents events,
                                           std::shared_ptr<PlayerFiles> files);
  // The same for a player folder; null when it does not hold the files.
  static std::unique_ptr<WebPlayer> Create(platform::CDialog& owner, PlayerEvents events,
                                           std::string player_dir);
  // A player made before any owner exists, in a hidden window: its web
  // process starts, its page loads and Ruffle compiles meanwhile (most of a
  // movie's start-up), so the control that adopts it starts its movie at
  // once. Null when there are no files.
  static std::unique_ptr<WebPlayer> CreateSpare(std::shared_ptr<PlayerFiles> files);
  static std::unique_ptr<WebPlayer> CreateSpare(std::string player_dir);
  // Moves a spare player into `owner`'s window, reporting to `events`.
  // False (nothing changed) when the owner has no native window.
  bool Adopt(platform::CDialog& owner, PlayerEvents& events);
  const std::shared_ptr<PlayerFiles>& files() const { return files_; }
  // The file server port the page was made for (its security policy names
  // it); a spare remade for another port reloads its page and warms up again.
  int page_port() const { return page_port_; }
  void RemakeSpareFor(int socket_port);
  ~WebPlayer() override;

  WebPlayer(const WebPlayer&) = delete;
  WebPlayer& operator=(const WebPlayer&) = delete;

  // PlayerPeer
  void SetGeometry(const platform::CRect& rect) override;
  void SetVisible(bool visible) override;
  void LoadMovie(std::vector<uint8_t> movie) override;
  void Play() override;
  void Stop() override;
  bool IsPlaying() override;
  bool CallFunction(const std::string& name, const std::vector<std::string>& args,
                    std::string* result) override;
  void SetOwnerShown(bool shown) override;
  void ClearCaches() override;
  void SetColorKey(std::optional<platform::Color> key) override;

  // For tests and the benchmark.
  WebKitWebView* view() { return view_.get(); }
  bool page_ready() const { return page_ready_; }
  // How many of the player's files the page asked for through its web
  // process extension, in one message each, rather than through the scheme.
  int files_by_message() const { return files_by_message_; }
  // Called when the current movie's first frame has run (`ok` true) or the
  // movie cannot be played (`ok` false).
  void SetMovieReadyObserver(std::function<void(bool ok)> observer) {
    ready_observer_ = std::move(observer);
  }

  // The scheme handler's entry: answers a zkplayer: request of this view.
  void ServeRequest(WebKitURISchemeRequest* request);

  // Measures the opaque area now and reports it when it changed (the timer's
  // work; for the benchmark). False when there is nothing to measure (no
  // key, the view not drawable, no new picture since the last time).
  bool MeasureOpaqueArea();

 private:
  struct ScriptCall;

  WebPlayer(PlayerEvents events, std::shared_ptr<PlayerFiles> files);
  static std::unique_ptr<WebPlayer> CreateIn(GtkFixed* container, PlayerEvents events,
                                             std::shared_ptr<PlayerFiles> files);

  // (Re)loads the page for a file server on `socket_port`.
  void LoadPage(int socket_port);

  // Runs `body` (a function body; `arguments` become its named parameters)
  // in the page once the page is ready, without waiting for its result.
  void RunScript(const char* body, GVariant* arguments);
  // Runs `body` now and waits for its result (nested main loop, at most
  // kCallTimeout). Null when the page is not ready, the script failed or
  // timed out, or this player was destroyed meanwhile (`*alive` false).
  platform::gtk::GObjectPtr<JSCValue> RunScriptAndWait(const char* body, GVariant* arguments,
                                                       std::shared_ptr<bool>* alive);
  void OnScriptMessage(JSCValue* message);
  void OnPageReady();

  static void ScriptMessageThunk(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                 gpointer self);
  static gboolean DecidePolicyThunk(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self);
  // Paints the view's current picture into `cr` (the view's own drawing,
  // without the keying).
  void DrawView(cairo_t* cr);
  // Shows the view while it is wanted and its owner can be seen.
  void ApplyVisibility();
  // The keyed drawing of the view; false lets the view draw itself.
  bool DrawKeyed(cairo_t* cr);
  static gboolean DrawThunk(GtkWidget*, cairo_t* cr, gpointer self);
  // A message of the page's web process extension (a file of the player
  // asked for in one piece); false: not one of ours.
  bool OnUserMessage(WebKitUserMessage* message);
  static gboolean UserMessageThunk(WebKitWebView*, WebKitUserMessage* message, gpointer self);
  static void WebProcessTerminatedThunk(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self);

  PlayerEvents events_;
  const std::shared_ptr<PlayerFiles> files_;
  platform::gtk::GObjectPtr<WebKitUserContentManager> content_manager_;
  platform::gtk::GObjectPtr<WebKitWebView> view_;
  platform::gtk::GObjectPtr<GCancellable> cancellable_;
  GtkFixed* container_ = nullptr;  // the view's parent while it has one
  // A spare player's hidden window (destroyed when adopted or destroyed).
  GtkWidget* spare_window_ = nullptr;
  BytesPtr movie_;           // the current movie; null: none
  unsigned generation_ = 0;  // of the current movie, served at MovieUri
  int page_port_ = 0;        // the file server port the page was made for
  std::string page_uri_;     // the page's address; the only one it may show
  bool page_ready_ = false;
  int files_by_message_ = 0;
  bool web_process_gone_ = false;
  bool playing_ = false;     // what Play/Stop last asked for
  bool visible_ = true;      // what SetVisible last asked for
  bool owner_shown_ = true;  // the owner window can be seen
  bool refocus_ = false;     // the view had the focus when it was hidden
  // Scripts asked for before the page was ready, in order.
  std::vector<std::pair<std::string, VariantPtr>> pending_;
  std::function<void(bool)> ready_observer_;
  std::optional<platform::Color> color_key_;
  guint opaque_area_timer_ = 0;
  // The keyed picture, reused between draws.
  platform::CBitmap keyed_;
  // Draws of the view so far, and how many there had been at the last
  // measure: an unchanged picture is not read again.
  uint64_t draws_ = 0;
  uint64_t measured_draws_ = 0;
  std::optional<std::vector<platform::CRect>> reported_area_;
  // False once destroyed: a nested loop's caller checks it before touching
  // members again.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace flash::gtk
