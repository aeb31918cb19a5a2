#pragma once
// CTranslucentDialog: a top-level window whose whole look is one 32-bit
// picture with per-pixel alpha (the skin background, then the attached
// widgets), pushed to the window system, which keeps it: moving the window
// costs no drawing. It shows no controls of its own; they live on a
// colour-keyed companion (CStandardDialog) that always covers its client
// area exactly and moves and sizes with it.
//
// On X11 the window is an RGBA window when a compositing manager runs;
// without one, its bounding and input shape are cut from the picture's
// alpha. Either way fully transparent pixels are neither drawn nor take
// presses (platform::CDialog::UpdateLayeredWindow).
//
// Life cycle (DoModal): the window is centred for its background, its
// companion is created and shown, then the first render; presses on the
// visible background start a window move. Ending the modal run hides the
// window at once (the game may be entered from inside it); destroying the
// window destroys the companion's window, after its content.
//
// Thread: user-interface thread only.

#include <memory>
#include <vector>

#include "launcher/render_listener.h"
#include "launcher/standard_dialog.h"
#include "platform/bitmap.h"
#include "platform/dialog.h"

namespace launcher {

// How the surface is combined with what lies behind (source-over with
// per-pixel alpha and a constant alpha).
struct BlendFunction {
  unsigned char op = 0;  // source-over
  unsigned char flags = 0;
  unsigned char constant_alpha = 255;
  unsigned char alpha_format = 1;  // per-pixel alpha
};

class CTranslucentDialog : public platform::CDialog, public IRenderListener {
 public:
  // `background` must not be empty; the dialog takes it.
  CTranslucentDialog(int resource_id, platform::CBitmap background, platform::CDialog* parent);
  ~CTranslucentDialog() override;

  // Composes the background and the visible widgets into a new surface and
  // pushes it to the window.
  void RenderLayered();

  // Widgets are not owned; they draw after the background in list order.
  void AttachWidget(RenderWidget* widget);
  void DetachWidget(RenderWidget* widget);

  // While a batch is open, widgets' render requests are ignored; closing it
  // renders once.
  void BeginBatch();
  void EndBatch();

  // IRenderListener
  void OnRenderRequest() override;

  void EnableDrag(bool enable) { drag_enabled_ = enable; }
  void SetCentred(bool centred) { centred_ = centred; }
  CStandardDialog* GetCompanion() const { return companion_.get(); }
  const platform::CBitmap& GetBackground() const { return background_; }
  const BlendFunction& GetBlend() const { return blend_; }
  int GetRenderCount() const { return render_count_; }
  int GetResourceId() const { return resource_id_; }

  // ---- handlers ----
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnMove(int x, int y) override;
  void OnSize(unsigned type, int cx, int cy) override;
  void OnLButtonDown(unsigned flags, platform::CPoint point) override;
  // Keeps the companion above this window (and with the keyboard focus)
  // whenever this one is shown.
  bool ShowWindow(int command) override;
  void OnDestroy() override;
  // The picture covers everything: nothing to erase.
  bool OnEraseBkgnd(platform::CDC& dc) override;

 protected:
  // The subclass supplies the companion (null: none); its window is created
  // owned by this one and shown.
  virtual std::unique_ptr<CStandardDialog> CreateCompanion() = 0;
  // Runs once at initialisation, before the first render.
  virtual void InitWidgets() = 0;

 private:
  // Creation steps: centre, companion, size to the background.
  void CreateWindowParts();
  // Puts the companion exactly over the client area.
  void PlaceCompanion();
  // Releases the companion's content and closes its window.
  void CloseCompanion();

  const int resource_id_;
  platform::CBitmap background_;
  BlendFunction blend_;
  bool drag_enabled_ = true;
  bool centred_ = true;
  bool batching_ = false;
  std::unique_ptr<CStandardDialog> companion_;
  std::vector<RenderWidget*> widgets_;
  int render_count_ = 0;
};

}  // namespace launcher
