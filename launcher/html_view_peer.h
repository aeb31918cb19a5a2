#pragma once
// The web page behind an html area of the launcher (CWebBrowser): the seam
// between the launcher's window logic (toolkit-free) and a real web view.
// The GTK build installs a factory that makes WebKitGTK views
// (launcher/gtk); without a factory, or when it cannot make a view, html
// area creation fails and the launcher's building stops there.
//
// The view shows pages from the internet: it navigates only to http, https
// and about:blank (anything else is refused and logged), has no file
// access, plug-ins, downloads, script dialogs or context menu, and runs in
// the web engine's process sandbox. It is a web view of its own kind,
// separate from the movie player's.
//
// Thread: user-interface thread only. Events are delivered on that thread
// from the loop (never from inside a call into the peer, never from inside
// the web engine's own signal emission), so a handler may run nested modal
// loops and may destroy the peer.

#include <functional>
#include <memory>
#include <string>

#include "platform/geometry.h"

namespace platform {
class CDialog;
}

namespace launcher {

// What a view reports to its html area.
struct HtmlViewEvents {
  // A navigation of the main frame is about to start (after redirects are
  // known, the address each one goes to); never cancelled by the handler.
  std::function<void(const std::string& address)> before_navigate;
  // The main frame's document finished loading (also for about:blank).
  std::function<void(const std::string& address)> document_complete;
};

class HtmlViewPeer {
 public:
  virtual ~HtmlViewPeer() = default;
  // Placement in the owner dialog's client coordinates; visibility.
  virtual void SetGeometry(const platform::CRect& rect) = 0;
  virtual void SetVisible(bool visible) = 0;
  // Starts loading `address` in the main frame. Addresses that are not
  // http, https or about:blank are refused (logged, nothing happens).
  virtual void Navigate(const std::string& address) = 0;
  // Page chrome: the view never draws a border; scroll bars only when
  // `shown`.
  virtual void SetScrollBars(bool shown) = 0;
  // Silent: no script dialogs (alert, confirm, prompt) or error pages.
  virtual void SetSilent(bool silent) = 0;
  // Clears the web engine's caches of this view (cache clearing).
  virtual void ClearCaches() {}
};

// Makes a view as a native child of `owner`'s window; null when none can be
// made (no toolkit window, web engine unavailable).
using HtmlViewFactory =
    std::function<std::unique_ptr<HtmlViewPeer>(platform::CDialog& owner, HtmlViewEvents events)>;

// Installs the factory used by CWebBrowser::Create (empty: none). Returns the
// previous one. Thread: user-interface thread.
HtmlViewFactory SetHtmlViewFactory(HtmlViewFactory factory);
const HtmlViewFactory& GetHtmlViewFactory();

// Whether an html area may go to `address`: http, https (any letter case in
// the scheme) and exactly about:blank.
bool IsAllowedPageAddress(const std::string& address);

}  // namespace launcher
