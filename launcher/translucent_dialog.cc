#include "launcher/translucent_dialog.h"

#include <algorithm>
#include <utility>

#include "launcher/window_metrics.h"
#include "platform/shell.h"

namespace launcher {

CTranslucentDialog::CTranslucentDialog(int resource_id, platform::CBitmap background,
                                       platform::CDialog* parent)
    : platform::CDialog(parent), resource_id_(resource_id), background_(std::move(background)) {}

CTranslucentDialog::~CTranslucentDialog() {
  // Companion content first, then its window (closing it directly: its own
  // close step would ask this half-destroyed window to close), then the
  // background.
  if (companion_) {
    companion_->ReleaseContent();
    if (companion_->IsWindow()) companion_->DestroyWindow();
    companion_.reset();
  }
  platform::CDialog::DestroyWindow();
  background_.Reset();
}

void CTranslucentDialog::CreateWindowParts() {
  const platform::CSize size = background_.Size();
  platform::CPoint origin = GetWindowRect().TopLeft();
  if (centred_) origin = CentredOrigin(platform::GetWorkArea(), OuterSizeForClient(size));

  // A second modal run makes a fresh companion.
  if (companion_) CloseCompanion();
  companion_ = CreateCompanion();
  if (companion_) companion_->Create(true);

  ModifyStyle(kWsCaption, kWsPopup);
  MoveWindow(platform::CRect::FromXYWH(origin.x, origin.y, size.cx, size.cy), true);
  // The notifications above place it when something changed; make sure.
  PlaceCompanion();
}

bool CTranslucentDialog::OnInitDialog() {
  CreateWindowParts();
  platform::CDialog::OnInitDialog();
  blend_ = BlendFunction{};
  InitWidgets();
  RenderLayered();
  return true;
}

void CTranslucentDialog::RenderLayered() {
  if (background_.IsNull()) return;
  ModifyStyleEx(0, kWsExLayered);
  platform::CBitmap canvas;
  if (!canvas.Create(background_.Width(), background_.Height())) return;  // nothing pushed
  {
    platform::CDC dc(canvas);
    dc.AlphaBlend(0, 0, background_);
    for (RenderWidget* widget : widgets_) {
      if (widget->IsVisible()) widget->Draw(dc);
    }
  }
  ++render_count_;
  UpdateLayeredWindow(canvas);
}

void CTranslucentDialog::AttachWidget(RenderWidget* widget) {
  if (!widget) return;
  widget->SetListener(this);
  widgets_.push_back(widget);
}

void CTranslucentDialog::DetachWidget(RenderWidget* widget) {
  if (!widget) return;
  widget->SetListener(nullptr);
  const auto it = std::find(widgets_.begin(), widgets_.end(), widget);
  if (it != widgets_.end()) widgets_.erase(it);
}

void CTranslucentDialog::BeginBatch() {
  if (batching_) RenderLayered();
  batching_ = true;
}

void CTranslucentDialog::EndBatch() {
  if (!batching_) return;
  RenderLayered();
  batching_ = false;
}

void CTranslucentDialog::OnRenderRequest() {
  if (!batching_) RenderLayered();
}

void CTranslucentDialog::OnOK() {
  // The modal run ends when control returns to its loop, which may be much
  // later (the game is entered from inside the companion's handlers): the
  // window goes off screen now.
  ShowWindow(platform::kSwHide);
  platform::CDialog::OnOK();
}

void CTranslucentDialog::OnCancel() {
  ShowWindow(platform::kSwHide);
  platform::CDialog::OnCancel();
}

bool CTranslucentDialog::ShowWindow(int command) {
  const bool was_visible = platform::CDialog::ShowWindow(command);
  const bool shown = command != platform::kSwHide && command != platform::kSwMinimize &&
                     command != platform::kSwShowMinimized;
  if (shown && IsWindowVisible() && companion_ && companion_->IsWindow() &&
      companion_->IsWindowVisible())
    companion_->SetForegroundWindow();
  return was_visible;
}

void CTranslucentDialog::PlaceCompanion() {
  if (!companion_ || !companion_->IsWindow()) return;
  const platform::CRect r = GetWindowRect();
  companion_->MoveWindow(r, false);
}

void CTranslucentDialog::OnMove(int x, int y) {
  if (!companion_ || !companion_->IsWindow()) return;
  const platform::CRect c = companion_->GetWindowRect();
  companion_->MoveWindow(platform::CRect::FromXYWH(x, y, c.Width(), c.Height()), false);
}

void CTranslucentDialog::OnSize(unsigned type, int cx, int cy) {
  if (!companion_ || !companion_->IsWindow()) return;
  // An owned window is minimised and restored with its owner; a minimised
  // window reports 0×0, which the companion does not take.
  if (type == platform::kSizeMinimized) {
    if (!companion_->IsIconic()) companion_->ShowWindow(platform::kSwMinimize);
    return;
  }
  if (companion_->IsIconic()) companion_->ShowWindow(platform::kSwRestore);
  const platform::CRect c = companion_->GetWindowRect();
  companion_->MoveWindow(platform::CRect::FromXYWH(c.left, c.top, cx, cy), false);
}

void CTranslucentDialog::OnLButtonDown(unsigned flags, platform::CPoint point) {
  // Presses reach this window only where the companion is transparent and
  // the background is not.
  if (drag_enabled_) BeginMoveDrag();
  platform::CDialog::OnLButtonDown(flags, point);
}

void CTranslucentDialog::CloseCompanion() {
  if (!companion_) return;
  companion_->ReleaseContent();
  companion_->DestroyWindow();
}

void CTranslucentDialog::OnDestroy() {
  // An owned window goes with its owner; the object stays until this one is
  // destroyed.
  CloseCompanion();
}

bool CTranslucentDialog::OnEraseBkgnd(platform::CDC& /*dc*/) {
  return true;
}

}  // namespace launcher
