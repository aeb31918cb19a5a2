// platform-demo: one skinned test window on the GTK backend, to look at.
//
//   platform-demo [--seconds N]
//
// A self-drawn frame (title bar, borders with resize zones, drag by the
// bar), an owner-drawn button that closes it, a progress bar driven by a
// timer, text, and a translucent per-pixel-alpha badge window beside it.
// With --seconds it closes itself after N seconds (for screenshots).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/button.h"
#include "platform/dialog.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/progress_ctrl.h"

namespace {

using namespace platform;

// kBorder is the width of the resize zones reported by OnNcHitTest; kBarHeight is the height of
// the title bar that OnEraseBkgnd paints and that drags the window.
constexpr int kBorder = 4;
constexpr int kBarHeight = 28;
constexpr int kCloseId = 352;
constexpr unsigned kStepTimer = 100;
constexpr unsigned kQuitTimer = 101;

// Owner-drawn button whose face follows the pressed and hover states; hover is tracked through
// TrackMouseLeave and OnMouseLeave.
class SkinButton : public CButton {
 public:
  void DrawItem(CDC& dc, const DrawItemInfo& info) override {
    const Color face = info.selected ? RGB(150, 30, 30)
                       : hover_      ? RGB(230, 80, 80)
                                     : RGB(200, 50, 50);
    dc.FillSolidRect(info.rect, face);
    dc.FrameRect(info.rect, RGB(255, 255, 255));
    dc.SetBkMode(kTransparent);
    dc.SetTextColor(RGB(255, 255, 255));
    dc.SelectFont(CFont::DefaultGui(kFwBold, 13));
    CRect text = info.rect;
    // The caption shifts one pixel down and right while pressed.
    if (info.selected) text.OffsetRect(1, 1);
    dc.DrawText(GetWindowText(), text, kDtCenter | kDtVCenter | kDtSingleLine);
  }
  void OnMouseMove(unsigned flags, CPoint p) override {
    // Only the first move after entering asks for a leave notice and repaints; if TrackMouseLeave
    // fails, hover_ stays false and the next move tries again.
    if (!hover_ && TrackMouseLeave()) {
      hover_ = true;
      Invalidate();
    }
    CButton::OnMouseMove(flags, p);
  }
  void OnMouseLeave() override {
    hover_ = false;
    Invalidate();
  }

 private:
  bool hover_ = false;
};

class DemoWindow : public CDialog {
 public:
  explicit DemoWindow(int seconds) : seconds_(seconds) {}

  bool OnInitDialog() override {
    SetWindowText("platform-demo");
    // With a 480-pixel width the close button sits at x = 480 - 4 - 60 = 416, the same formula
    // OnSize uses.
    MoveWindow(CRect::FromXYWH(100, 100, 480, 300));
    close_.Create(this, CRect::FromXYWH(480 - kBorder - 60, 2, 56, 22), kCloseId, "Close");
    close_.SetToolTipText("Close the demo");
    bar_.Create(this, CRect::FromXYWH(40, 200, 400, 24), 350);
    // Range 0 to 1000 with steps of 50 on a 200 ms timer: the bar reaches the top after 20 ticks,
    // about four seconds.
    bar_.SetRange(0, 1000);
    bar_.SetStep(50);
    bar_.SetBkColor(RGB(11, 11, 4));
    SetTimer(kStepTimer, 200);
    if (seconds_ > 0) SetTimer(kQuitTimer, static_cast<unsigned>(seconds_) * 1000);

    // The badge is a 120 by 120 surface with a circle at 60% alpha; the owned dialog shows it as a
    // per-pixel-alpha window, shown modelessly.
    CBitmap badge;
    badge.Create(120, 120);
    {
      CDC dc(badge);
      cairo_t* cr = dc.cairo();
      cairo_arc(cr, 60, 60, 55, 0, 6.2832);
      cairo_set_source_rgba(cr, 0.1, 0.4, 0.9, 0.6);
      cairo_fill(cr);
      dc.SetBkMode(kTransparent);
      dc.SetTextColor(RGB(255, 255, 255));
      dc.SelectFont(CFont::DefaultGui(kFwBold, 18));
      dc.DrawText("alpha", CRect(0, 0, 120, 120), kDtCenter | kDtVCenter | kDtSingleLine);
    }
    badge_ = std::make_unique<CDialog>(this);
    badge_->MoveWindow(CRect::FromXYWH(600, 120, 120, 120));
    badge_->UpdateLayeredWindow(badge);
    badge_->Create(true);
    return true;
  }

  // Destroying the badge with this window keeps the owned window from outliving its owner.
  void OnDestroy() override { badge_.reset(); }

  bool OnEraseBkgnd(CDC& dc) override {
    const CRect c = GetClientRect();
    dc.FillSolidRect(c, RGB(40, 44, 52));
    dc.FillSolidRect(CRect(0, 0, c.right, kBarHeight), RGB(20, 90, 160));
    dc.FrameRect(c, RGB(255, 200, 0));
    dc.FrameRect(CRect(1, 1, c.right - 1, c.bottom - 1), RGB(255, 200, 0));
    return true;
  }

  void OnPaint(CDC& dc) override {
    dc.SetBkMode(kTransparent);
    dc.SelectFont(CFont::DefaultGui(kFwBold, 14));
    dc.SetTextColor(RGB(255, 255, 255));
    dc.TextOut(10, 6, "platform-demo V1.0");
    dc.SelectFont(CFont::DefaultGui(kFwNormal, 13));
    dc.SetTextColor(RGB(255, 128, 32));
    dc.TextOut(40, 80, "Drag the blue bar, size by the yellow edges.");
    // The bar position over 10 gives a percentage, e.g. 350 becomes 35%.
    dc.TextOut(40, 110, "资源更新中 " + std::to_string(bar_.GetPos() / 10) + "%");
  }

  // Corners are tested before edges, and there is no top zone, so the top edge never resizes; the
  // title bar counts as caption except over the close button, which therefore still gets its
  // clicks.
  int OnNcHitTest(CPoint screen) override {
    const CRect r = GetWindowRect();
    const bool left = screen.x < r.left + kBorder;
    const bool right = screen.x >= r.right - kBorder;
    const bool bottom = screen.y >= r.bottom - kBorder;
    if (bottom && left) return kHtBottomLeft;
    if (bottom && right) return kHtBottomRight;
    if (left) return kHtLeft;
    if (right) return kHtRight;
    if (bottom) return kHtBottom;
    if (screen.y < r.top + kBarHeight && !close_.GetWindowRect().PtInRect(screen))
      return kHtCaption;
    return kHtClient;
  }

  void OnGetMinMaxInfo(MinMaxInfo& info) override { info.min_track_size = {320, 240}; }

  void OnSize(unsigned, int cx, int) override {
    close_.MoveWindow(CRect::FromXYWH(cx - kBorder - 60, 2, 56, 22));
  }

  // The quit timer ends the run with OK, so main exits with 0; each step repaints to refresh the
  // percentage text.
  void OnTimer(unsigned id) override {
    if (id == kQuitTimer) EndDialog(kIdOkCommand);
    if (id == kStepTimer) {
      bar_.StepIt();
      Invalidate();
    }
  }

  bool OnCommand(int id) override {
    if (id == kCloseId) {
      EndDialog(kIdOkCommand);
      return true;
    }
    return CDialog::OnCommand(id);
  }

 private:
  int seconds_;
  SkinButton close_;
  CProgressCtrl bar_;
  std::unique_ptr<CDialog> badge_;
};

}  // namespace

int main(int argc, char** argv) {
  if (!platform::gtk::Install(&argc, &argv)) {
    std::fprintf(stderr, "platform-demo: no display\n");
    return 1;
  }
  int seconds = 0;
  // i + 1 < argc guarantees that a value follows --seconds; a non-number gives 0, which means no
  // automatic close.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
  }
  DemoWindow window(seconds);
  // Exit status 0 for an OK end (close button or quit timer), 1 for any other result such as
  // Cancel from Escape.
  return window.DoModal() == platform::kIdOkCommand ? 0 : 1;
}
