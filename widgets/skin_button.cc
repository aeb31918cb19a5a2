#include "widgets/skin_button.h"

#include <algorithm>
#include <utility>

#include "platform/dialog.h"
#include "platform/shell.h"
#include "zklib/log.h"

namespace widgets {
namespace {

using platform::CBitmap;
using platform::CDC;
using platform::Color;
using platform::CPoint;
using platform::CRect;

// The system colours an owner-drawn button falls back to.
constexpr Color kButtonFace = platform::kDefaultFaceColor;
constexpr Color kButtonHighlight = platform::RGB(255, 255, 255);
constexpr Color kGrayText = platform::RGB(109, 109, 109);

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

CxSkinButton::~CxSkinButton() {
  if (blinking_) KillTimer(kBlinkTimerId);
}

void CxSkinButton::SetImages(CBitmap normal, CBitmap down, CBitmap over) {
  normal_ = std::move(normal);
  down_ = std::move(down);
  over_ = std::move(over);
  Invalidate();
}

void CxSkinButton::SetLinkUrl(std::string_view url) {
  link_url_ = url;
  // For example, "a=1;b=2" is stored as "a=1&b=2".
  std::replace(link_url_.begin(), link_url_.end(), ';', '&');
}

Color CxSkinButton::SetCaptionColor(Color color) {
  return std::exchange(caption_color_, color);
}

void CxSkinButton::SetTip(std::string_view text) {
  SetToolTipText(text);
}

void CxSkinButton::SetBlink(bool on) {
  // Stopping first puts the saved caption back, so a second SetBlink(true) saves the real caption
  // rather than a blank phase.
  if (blinking_) {
    SetWindowText(saved_caption_);
    KillTimer(kBlinkTimerId);
    blinking_ = 0;
  }
  if (on) {
    saved_caption_ = GetWindowText();
    blink_phase_ = 0;
    blinking_ = 1;
    SetTimer(kBlinkTimerId, kBlinkPeriodMs);
  }
}

void CxSkinButton::OnTimer(unsigned id) {
  if (id != kBlinkTimerId) return;
  // Phase starts at 0, so the first tick (500 ms) blanks the caption and the next restores it.
  blink_phase_ ^= 1;
  SetWindowText(blink_phase_ == 1 ? std::string() : saved_caption_);
}

bool CxSkinButton::IsOpenableAddress(std::string_view url) {
  return StartsWithIgnoringCase(url, "http://") || StartsWithIgnoringCase(url, "https://");
}

bool CxSkinButton::IsUnderPointer(CPoint screen) const {
  const platform::CDialog* dialog = GetParent();
  // False with no parent; true only when the parent's hit test names this button.
  return dialog && dialog->WindowFromPoint(screen) == this;
}

void CxSkinButton::OnMouseMove(unsigned flags, CPoint point) {
  // While dragging with capture, the pushed state follows the pointer in and out of the button.
  if (pressed_ && HasCapture()) {
    const bool want_pushed = IsUnderPointer(ClientToScreen(point));
    if (want_pushed != GetState()) SetState(want_pushed);  // repaints
  } else if (!hover_ && TrackMouseLeave()) {
    hover_ = true;
    Invalidate();
  }
  CButton::OnMouseMove(flags, point);
}

void CxSkinButton::OnMouseLeave() {
  hover_ = false;
  Invalidate();
}

void CxSkinButton::OnLButtonDown(unsigned flags, CPoint point) {
  // Leave tracking is cancelled while pressed; hover_ is re-armed by the next move without
  // capture.
  if (hover_ && CancelMouseLeave()) hover_ = false;
  CButton::OnLButtonDown(flags, point);
  pressed_ = true;
  // Opened on the press, before the click command that the release sends.
  if (!link_url_.empty()) {
    if (IsOpenableAddress(link_url_)) {
      platform::OpenAddress(link_url_);
    } else {
      zklib::LogMessage(zklib::kLogError, "button %d: not a web address, not opened: %s",
                        GetDlgCtrlID(), link_url_.c_str());
    }
  }
}

void CxSkinButton::OnLButtonUp(unsigned flags, CPoint point) {
  pressed_ = false;
  CButton::OnLButtonUp(flags, point);
}

void CxSkinButton::OnLButtonDblClk(unsigned flags, CPoint point) {
  // The second click of a double click acts as a new press, so it opens the link again.
  OnLButtonDown(flags, point);
}

void CxSkinButton::OnKillFocus() {
  if (HasCapture()) {
    ReleaseCapture();
    // Without capture there is no release to clear pressed_, so focus loss clears it here.
    pressed_ = false;
  }
  CButton::OnKillFocus();
}

bool CxSkinButton::OnEraseBkgnd(CDC& /*dc*/) {
  return true;
}

void CxSkinButton::DrawImage(CDC& dc, const CRect& item, const CBitmap& image) {
  // 1:1, the image's top-left part of the item's size; no scaling.
  const int w = std::min(item.Width(), image.Width());
  const int h = std::min(item.Height(), image.Height());
  // Example: for a 100x30 item and an 80x40 image, 80x30 pixels are copied.
  dc.BitBlt(item.left, item.top, w, h, image, 0, 0);
}

void CxSkinButton::DrawItem(CDC& dc, const platform::DrawItemInfo& info) {
  dc.SelectFont(platform::CFont::Menu());

  // While pressed, the pushed look follows the pointer; switching it
  // repaints, so this pass stops there.
  if (pressed_ && HasCapture()) {
    const bool under = IsUnderPointer(platform::GetCursorPos());
    if (under != GetState()) {
      SetState(under);
      return;
    }
  }

  const CRect item = info.rect;
  CRect text_rect = item;
  text_rect.left += 2;
  text_rect.right -= 2;
  dc.SetBkMode(platform::kTransparent);
  const std::string& caption = GetWindowText();
  constexpr unsigned kFormat = platform::kDtCenter | platform::kDtVCenter | platform::kDtSingleLine;

  if (info.disabled) {
    if (normal_)
      DrawImage(dc, item, normal_);
    else
      dc.FillSolidRect(item, kButtonFace);
    // Embossed look: a white caption, then the gray one a pixel up and left, so white shows at its
    // bottom-right.
    dc.SetTextColor(kButtonHighlight);
    dc.DrawText(caption, text_rect, kFormat);
    text_rect.OffsetRect(-1, -1);
    dc.SetTextColor(kGrayText);
    dc.DrawText(caption, text_rect, kFormat);
    return;
  }

  if (info.selected) {
    if (down_)
      DrawImage(dc, item, down_);
    else
      dc.FillSolidRect(item, kButtonFace);
    // The caption shifts one pixel down and right to look pushed in.
    text_rect.OffsetRect(1, 1);
  } else if (!normal_) {
    // Without a normal image, hover is ignored and the face colour is used.
    dc.FillSolidRect(item, kButtonFace);
  } else if (hover_ && over_) {
    DrawImage(dc, item, over_);
  } else {
    DrawImage(dc, item, normal_);
  }
  dc.SetTextColor(caption_color_);
  dc.DrawText(caption, text_rect, kFormat);
}

}  // namespace widgets
