#include "flash/shockwave_flash.h"

#include <utility>
#include <vector>

#include "flash/invoke_text.h"
#include "flash/persisted_movie.h"
#include "platform/dialog.h"
#include "zklib/string/strings.h"

namespace flash {

CShockwaveFlash::~CShockwaveFlash() {
  CShockwaveFlash::DestroyWindow();
}

bool CShockwaveFlash::Create(std::string_view text, const platform::CRect& rect,
                             platform::CDialog* parent, int id) {
  if (peer_ || !parent) return false;
  const PlayerFactory& factory = GetPlayerFactory();
  if (!factory) return false;
  if (!CWnd::Create(parent, rect, id, text, true)) return false;

  PlayerEvents events;
  events.flash_call = [this](const std::u16string& request) { DeliverFlashCall(request); };
  events.fs_command = [this](const std::string& command, const std::string& args) {
    DeliverFSCommand(command, args);
  };
  events.opaque_area = [this](const std::vector<platform::CRect>& area) { SetOpaqueArea(area); };
  peer_ = factory(*parent, std::move(events));
  if (!peer_) {
    CWnd::DestroyWindow();
    return false;
  }
  peer_->SetGeometry(rect);
  peer_->SetVisible(true);
  FollowColorKey();
  // Controls are made before their dialog is shown: the player starts drawn
  // and is told when its owner is minimised or hidden (FollowOwnerState).
  return true;
}

void CShockwaveFlash::Play() {
  if (peer_) peer_->Play();
}

void CShockwaveFlash::Stop() {
  if (peer_) peer_->Stop();
}

bool CShockwaveFlash::IsPlaying() {
  return peer_ && peer_->IsPlaying();
}

bool CShockwaveFlash::CallFunction(const std::u16string& request, std::u16string* response) {
  if (!peer_) return false;
  // The request is read completely before the movie runs: the movie may call
  // back into the owner, which may build its next request in the buffer
  // `request` refers to.
  InvokeCall call;
  if (!ParseHostInvoke(request, &call)) return false;

  std::string result;
  ++calls_in_progress_;
  const bool ok = peer_->CallFunction(call.name, call.args, &result);
  if (--calls_in_progress_ == 0) retired_peer_.reset();
  if (!ok) return false;
  if (response && !zklib::string::Utf8ToUtf16(result, *response)) response->clear();
  return true;
}

void CShockwaveFlash::DisableLocalSecurity() {
  // Nothing to lift: the player's page can reach only its own files and the
  // file server's socket; it has no local-content sandbox to open.
}

IPersistStreamInit* CShockwaveFlash::GetPersistStreamInit() {
  return peer_ ? this : nullptr;
}

HResult CShockwaveFlash::InitNew() {
  if (!peer_) return kEUnexpected;
  peer_->LoadMovie({});
  return kSOk;
}

HResult CShockwaveFlash::Load(IStream* stream) {
  if (!peer_) return kEUnexpected;
  std::vector<uint8_t> movie;
  const HResult status = ReadPersistedMovie(stream, &movie);
  if (status != kSOk) return status;
  peer_->LoadMovie(std::move(movie));
  return kSOk;
}

void CShockwaveFlash::MoveWindow(const platform::CRect& rect, bool repaint) {
  CWnd::MoveWindow(rect, repaint);
  if (peer_) peer_->SetGeometry(rect);
}

bool CShockwaveFlash::ShowWindow(int command) {
  const bool was_visible = CWnd::ShowWindow(command);
  if (peer_) peer_->SetVisible(command != platform::kSwHide);
  return was_visible;
}

void CShockwaveFlash::DestroyWindow() {
  std::unique_ptr<PlayerPeer> peer = std::move(peer_);
  color_key_.reset();
  owner_shown_ = true;
  opaque_area_.clear();
  // Detached first: whatever the player still reports reaches no owner.
  CWnd::DestroyWindow();
  if (peer && calls_in_progress_ > 0) {
    peer->SetVisible(false);
    retired_peer_ = std::move(peer);
  }
}

void CShockwaveFlash::FollowOwnerState() {
  const platform::CDialog* dialog = GetParent();
  const bool shown = dialog && dialog->IsWindowVisible() && !dialog->IsIconic();
  if (!peer_ || shown == owner_shown_) return;
  owner_shown_ = shown;
  peer_->SetOwnerShown(shown);
}

void CShockwaveFlash::ClearCaches() {
  if (peer_) peer_->ClearCaches();
}

void CShockwaveFlash::OnPaint(platform::CDC& dc) {
  FollowColorKey();
  if (!color_key_) return;
  const platform::Color color = OpaqueAreaColor(*color_key_);
  for (const platform::CRect& r : opaque_area_) dc.FillSolidRect(r, color);
}

void CShockwaveFlash::FollowColorKey() {
  const platform::CDialog* dialog = GetParent();
  std::optional<platform::Color> key;
  if (dialog && dialog->GetLayerKind() == platform::LayerKind::kColorKey) {
    key = dialog->GetColorKey();
  }
  if (!peer_ || key == color_key_) return;
  color_key_ = key;
  // The area was measured against the old key (or none): the player reports
  // it again.
  opaque_area_.clear();
  peer_->SetColorKey(key);
}

void CShockwaveFlash::SetOpaqueArea(const std::vector<platform::CRect>& area) {
  if (!color_key_ || area == opaque_area_) return;
  opaque_area_ = area;
  Invalidate();
}

void CShockwaveFlash::DeliverFlashCall(const std::u16string& request) {
  if (auto* sink = dynamic_cast<FlashEventSink*>(GetParent())) {
    sink->OnFlashCall(GetDlgCtrlID(), request);
  }
}

void CShockwaveFlash::DeliverFSCommand(const std::string& command, const std::string& args) {
  if (auto* sink = dynamic_cast<FlashEventSink*>(GetParent())) {
    sink->OnFSCommand(GetDlgCtrlID(), command, args);
  }
}

}  // namespace flash
