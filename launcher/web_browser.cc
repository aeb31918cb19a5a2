/*
 * Wraps a view made by the installed HtmlViewFactory in a child window. Geometry and visibility
 * calls are passed on to the view, and its navigation callbacks reach the parent's
 * WebBrowserEventSink through Deliver. A shared alive flag, cleared in the destructor, stops
 * callbacks that outlive the control.
 */
#include "launcher/web_browser.h"

#include <utility>

#include "platform/dialog.h"
#include "zklib/log.h"

namespace launcher {

CWebBrowser::~CWebBrowser() {
  *alive_ = false;
  // The qualified call runs this class's teardown, so the view is dropped along with the base
  // window.
  CWebBrowser::DestroyWindow();
}

bool CWebBrowser::Create(platform::CDialog* parent, const platform::CRect& rect, int id,
                         bool visible) {
  // A second Create on a control that already has a view fails and leaves it unchanged.
  if (peer_ || !parent || !parent->IsWindow()) return false;
  const HtmlViewFactory& factory = GetHtmlViewFactory();
  if (!factory) return false;
  if (!platform::CWnd::Create(parent, rect, id, {}, visible)) return false;
  HtmlViewEvents events;
  std::weak_ptr<bool> alive = alive_;
  // The callbacks hold `this`, so each one checks the weak flag first; if the flag has expired or
  // is false, the event is dropped.
  events.before_navigate = [this, alive](const std::string& address) {
    if (auto a = alive.lock(); a && *a) Deliver(false, address);
  };
  events.document_complete = [this, alive](const std::string& address) {
    if (auto a = alive.lock(); a && *a) Deliver(true, address);
  };
  peer_ = factory(*parent, std::move(events));
  if (!peer_) {
    // Undoes the base window made above, so a failed Create leaves nothing behind.
    platform::CWnd::DestroyWindow();
    return false;
  }
  peer_->SetGeometry(rect);
  peer_->SetVisible(visible);
  return true;
}

void CWebBrowser::Navigate(const std::string& address) {
  if (!peer_) return;
  if (!IsAllowedPageAddress(address)) {
    zklib::LogMessage(zklib::kLogError, "html area %d: refused to open %s", GetDlgCtrlID(),
                      address.c_str());
    return;
  }
  // Recorded before the view loads; Deliver later replaces it with the address the view reports.
  last_address_ = address;
  peer_->Navigate(address);
}

void CWebBrowser::SetSilent(bool silent) {
  if (peer_) peer_->SetSilent(silent);
}

void CWebBrowser::ClearCaches() {
  if (peer_) peer_->ClearCaches();
}

void CWebBrowser::MoveWindow(const platform::CRect& rect, bool repaint) {
  platform::CWnd::MoveWindow(rect, repaint);
  if (peer_) peer_->SetGeometry(rect);
}

bool CWebBrowser::ShowWindow(int command) {
  const bool was_visible = platform::CWnd::ShowWindow(command);
  if (peer_) peer_->SetVisible(command != platform::kSwHide);
  return was_visible;
}

void CWebBrowser::DestroyWindow() {
  // Detached first: whatever the view still reports reaches no owner.
  std::unique_ptr<HtmlViewPeer> peer = std::move(peer_);
  // peer_ is already null here; the moved-out view is destroyed when this function returns, after
  // the base window is gone.
  platform::CWnd::DestroyWindow();
}

void CWebBrowser::OnPaint(platform::CDC& dc) {
  dc.FillSolidRect(GetClientRect(), platform::RGB(255, 255, 255));
}

void CWebBrowser::Deliver(bool complete, const std::string& address) {
  auto* sink = dynamic_cast<WebBrowserEventSink*>(GetParent());
  // Without a sink the event is dropped and last_address_ stays unchanged.
  if (!sink) return;
  last_address_ = address;
  if (complete) {
    sink->OnDocumentComplete(GetDlgCtrlID(), address);
  } else {
    sink->OnBeforeNavigate(GetDlgCtrlID(), address);
  }
}

bool CWebBrowserEx::AttachUiHandler(bool allow_scroll) {
  HtmlViewPeer* view = peer();
  if (!view) return false;
  view->SetScrollBars(allow_scroll);
  return true;
}

}  // namespace launcher
