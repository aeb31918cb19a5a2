#pragma once
// HtmlView: the launcher's html area page (launcher/html_view_peer.h) in a
// WebKitGTK view, a native child of the owner dialog's window.
//
// The views share one web context of their own (not the movie player's):
// cookies and site storage persist under $XDG_DATA_HOME/launcher/web, the
// cache lives under $XDG_CACHE_HOME/launcher/web, and the web processes run
// in WebKit's sandbox. Pages get JavaScript but no plug-ins, file access,
// downloads, permissions, context menu or (when silent) script dialogs;
// the main frame goes only where IsAllowedPageAddress allows.
//
// Thread: GUI thread only (GTK's). Events are queued from WebKit's signals
// and delivered from the main loop, one idle dispatch each, in order.

#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "launcher/html_view_peer.h"
#include "platform/gtk/gtk_compat.h"

namespace launcher::gtk {

// The launcher pages' web context (made on first use, lives as long as the
// process). Null only when WebKit cannot make one.
WebKitWebContext* LauncherWebContext();

class HtmlView final : public HtmlViewPeer {
 public:
  // Opens an address in the user's browser; false when it could not.
  using ExternalOpener = std::function<bool(const std::string& address)>;

  // Null when the owner has no native window. `open_external` receives the
  // http(s) addresses of links the user opens in a new window.
  static std::unique_ptr<HtmlView> Create(platform::CDialog& owner, HtmlViewEvents events,
                                          ExternalOpener open_external);
  ~HtmlView() override;

  HtmlView(const HtmlView&) = delete;
  HtmlView& operator=(const HtmlView&) = delete;

  // HtmlViewPeer
  void SetGeometry(const platform::CRect& rect) override;
  void SetVisible(bool visible) override;
  void Navigate(const std::string& address) override;
  void SetScrollBars(bool shown) override;
  void SetSilent(bool silent) override;
  void ClearCaches() override;

  // For tests.
  WebKitWebView* view() { return view_.get(); }

 private:
  enum class EventKind { kBeforeNavigate, kDocumentComplete };

  HtmlView(HtmlViewEvents events, ExternalOpener open_external);

  void StartLoad(const std::string& address);
  // Queues an event and posts its delivery to the main loop.
  void Post(EventKind kind, std::string address);
  void DeliverNext();

  bool DecideNavigation(WebKitNavigationPolicyDecision* decision, bool new_window);
  bool DecideResponse(WebKitResponsePolicyDecision* decision);
  void OnLoadChanged(WebKitLoadEvent event);
  bool OnLoadFailed(const char* uri, GError* error);
  bool OnScriptDialog(WebKitScriptDialog* dialog);
  void OnWebProcessTerminated(WebKitWebProcessTerminationReason reason);

  static gboolean DecidePolicyThunk(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self);
  static void LoadChangedThunk(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean LoadFailedThunk(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                  gpointer self);
  static gboolean ScriptDialogThunk(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
  static void WebProcessTerminatedThunk(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self);

  HtmlViewEvents events_;
  ExternalOpener open_external_;
  platform::gtk::GObjectPtr<WebKitUserContentManager> content_manager_;
  platform::gtk::GObjectPtr<WebKitWebView> view_;
  GtkFixed* container_ = nullptr;  // the view's parent
  bool silent_ = false;
  bool scroll_bars_ = true;
  // A navigation to about:blank finishes before the next one starts (the
  // launcher counts its document as the first); later requests wait here.
  bool blank_loading_ = false;
  std::optional<std::string> waiting_address_;
  // The address of the navigation whose policy was decided last.
  std::string decided_uri_;
  // The current load failed: its finish is no completed document.
  bool load_failed_ = false;
  std::deque<std::pair<EventKind, std::string>> queue_;
  // False once destroyed: posted deliveries and a handler's caller check it
  // before touching members again.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace launcher::gtk
