#pragma once
// The html areas of the launcher: CWebBrowser is a child control that shows
// a web page in a native view made by the installed HtmlViewFactory
// (launcher/html_view_peer.h); CWebBrowserEx adds the page chrome the
// launcher wants (no border, no scroll bars, no context menu).
//
// Navigation events go to the parent dialog when it implements
// WebBrowserEventSink, with the control id, on the user-interface thread
// and never from inside a call into the control, so a handler may run
// nested modal loops or destroy the control.
//
// Thread: user-interface thread only.

#include <memory>
#include <string>

#include "launcher/html_view_peer.h"
#include "platform/wnd.h"

namespace launcher {

class WebBrowserEventSink {
 public:
  virtual ~WebBrowserEventSink() = default;
  virtual void OnBeforeNavigate(int control_id, const std::string& address) = 0;
  virtual void OnDocumentComplete(int control_id, const std::string& address) = 0;
};

class CWebBrowser : public platform::CWnd {
 public:
  CWebBrowser() = default;
  ~CWebBrowser() override;

  // Makes the control and its view. False (nothing made) without a parent
  // window or when no view can be made.
  bool Create(platform::CDialog* parent, const platform::CRect& rect, int id, bool visible);

  // Loads `address` (http, https or about:blank; others are refused).
  void Navigate(const std::string& address);
  // No script dialogs or error pages.
  void SetSilent(bool silent);
  // Clears the view's web caches.
  void ClearCaches();
  const std::string& GetLastAddress() const { return last_address_; }

  void MoveWindow(const platform::CRect& rect, bool repaint = true) override;
  bool ShowWindow(int command) override;
  void DestroyWindow() override;
  // Covers its rectangle while shown, so the colour-keyed dialog under it
  // keeps the page's area solid and clickable.
  void OnPaint(platform::CDC& dc) override;

 protected:
  HtmlViewPeer* peer() const { return peer_.get(); }

 private:
  void Deliver(bool complete, const std::string& address);

  std::unique_ptr<HtmlViewPeer> peer_;
  std::string last_address_;
  // Shared with the event callbacks: false once this control is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class CWebBrowserEx : public CWebBrowser {
 public:
  // Takes the page chrome over: no border and, unless `allow_scroll`, no
  // scroll bars. False when there is no view.
  bool AttachUiHandler(bool allow_scroll);
};

}  // namespace launcher
