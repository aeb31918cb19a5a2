#pragma once
// What the translucent window composes on top of its background: widgets
// that draw themselves into the layered surface and ask for a new render
// through the listener they are attached to.
//
// Thread: user-interface thread only.

#include "platform/dc.h"

namespace launcher {

class IRenderListener {
 public:
  virtual ~IRenderListener() = default;
  // A widget's look changed: compose and push the surface again.
  virtual void OnRenderRequest() = 0;
};

class RenderWidget {
 public:
  virtual ~RenderWidget() = default;

  // Draws into the layered surface (source-over, premultiplied).
  virtual void Draw(platform::CDC& dc) = 0;

  bool IsVisible() const { return visible_ != 0; }
  void SetVisible(bool visible) {
    visible_ = visible ? 1 : 0;
    RequestRender();
  }
  IRenderListener* GetListener() const { return listener_; }
  void SetListener(IRenderListener* listener) { listener_ = listener; }

 protected:
  void RequestRender() {
    if (listener_) listener_->OnRenderRequest();
  }

 private:
  unsigned char visible_ = 1;
  IRenderListener* listener_ = nullptr;
};

}  // namespace launcher
