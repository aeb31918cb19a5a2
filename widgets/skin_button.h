#pragma once
// CxSkinButton: an owner-drawn push button painted from images (normal,
// pressed, hovered) copied 1:1, with a caption, a tooltip, a blinking
// caption and an optional web address opened when the button is pressed.
//
// The owner creates it as a child (Create with its rectangle and control
// id), sizes it to its images and calls SetImages; a click reaches the
// owner's OnCommand with the control id.
//
// Thread: user-interface thread only.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/bitmap.h"
#include "platform/button.h"

namespace widgets {

class CxSkinButton : public platform::CButton {
 public:
  // Timer id and period of the caption blink.
  static constexpr unsigned kBlinkTimerId = 99;
  static constexpr unsigned kBlinkPeriodMs = 500;

  CxSkinButton() = default;
  ~CxSkinButton() override;

  // Replaces every image; an empty bitmap means "no image for that state".
  void SetImages(platform::CBitmap normal, platform::CBitmap down, platform::CBitmap over = {});
  // Stores the address with every ";" replaced by "&"; empty: none.
  void SetLinkUrl(std::string_view url);
  const std::string& GetLinkUrl() const { return link_url_; }
  void SetLinkType(uint8_t type) { link_type_ = type; }
  uint8_t GetLinkType() const { return link_type_; }
  void SetOwnerValue(int value) { owner_value_ = value; }
  int GetOwnerValue() const { return owner_value_; }
  // Returns the previous colour.
  platform::Color SetCaptionColor(platform::Color color);
  platform::Color GetCaptionColor() const { return caption_color_; }
  void SetTip(std::string_view text);
  // Starts (hidden first, then shown, 500 ms each) or stops blinking; the
  // caption saved when blinking started is put back on every stop.
  void SetBlink(bool on);
  bool IsBlinking() const { return blinking_ != 0; }

  bool IsHover() const { return hover_; }
  bool IsPressed() const { return pressed_; }

  // Only http and https addresses are handed to the desktop's handler:
  // the address may come from the game movie, and a file path or another
  // scheme could start a local program.
  static bool IsOpenableAddress(std::string_view url);

  // ---- handlers ----
  void OnMouseMove(unsigned flags, platform::CPoint point) override;
  void OnMouseLeave() override;
  void OnLButtonDown(unsigned flags, platform::CPoint point) override;
  void OnLButtonUp(unsigned flags, platform::CPoint point) override;
  void OnLButtonDblClk(unsigned flags, platform::CPoint point) override;
  void OnKillFocus() override;
  void OnTimer(unsigned id) override;
  // Reported as done without painting: the images cover the button.
  bool OnEraseBkgnd(platform::CDC& dc) override;
  void DrawItem(platform::CDC& dc, const platform::DrawItemInfo& info) override;

 private:
  // The pointer (screen position) is over this button.
  bool IsUnderPointer(platform::CPoint screen) const;
  void DrawImage(platform::CDC& dc, const platform::CRect& item, const platform::CBitmap& image);

  std::string link_url_;
  bool hover_ = false;
  bool pressed_ = false;
  platform::CBitmap normal_;
  platform::CBitmap down_;
  platform::CBitmap over_;
  platform::Color caption_color_ = platform::RGB(0, 0, 0);  // button text
  uint8_t link_type_ = 0;
  int owner_value_ = 0;
  int blink_phase_ = 0;
  int blinking_ = 0;
  std::string saved_caption_;
};

}  // namespace widgets
