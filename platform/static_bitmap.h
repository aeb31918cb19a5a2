#pragma once
// CStaticBitmap: a control that shows a bitmap 1:1 at its top-left corner
// (a logo). It owns the bitmap it is given.
//
// Thread: user-interface thread only.

#include "platform/bitmap.h"
#include "platform/wnd.h"

namespace platform {

class CStaticBitmap : public CWnd {
 public:
  void SetBitmap(CBitmap bitmap) {
    bitmap_ = std::move(bitmap);
    Invalidate();
  }
  const CBitmap& GetBitmap() const { return bitmap_; }
  void OnPaint(CDC& dc) override {
    if (!bitmap_.IsNull()) dc.BitBlt(0, 0, bitmap_);
  }

 private:
  CBitmap bitmap_;
};

}  // namespace platform
