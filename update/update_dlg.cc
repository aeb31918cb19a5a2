/*
 * Runs the update dialog: a colour-keyed window skinned from package images, with a progress bar,
 * a status line and a close button, that drives the startup downloads. After OnInitDialog builds
 * the window, it asks the game-address flow for the game address and sets g_alive. OnResponse
 * serialises the answers, advances the bar and passes each tag to the game-address flow or to the
 * key-file, dictionary and movie handlers. The key file's check values decide whether cached files
 * are reused or fetched, and failed requests are resent on a timer with growing pauses. Once the
 * movie and dictionary are both ready, FinishIfReady clears g_alive, hands the cache to the
 * resource manager and closes the window.
 */
#include "update/update_dlg.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>

#include "app/package_loaders.h"
#include "config/launcher_config.h"
#include "config/memory_zip.h"
#include "config/package_entries.h"
#include "fileserver/key_file.h"
#include "fileserver/resource_manager.h"
#include "platform/dc.h"
#include "platform/keys.h"
#include "platform/message_box.h"
#include "platform/shell.h"
#include "zklib/log.h"

namespace update {
namespace {

using platform::CBitmap;
using platform::CPoint;
using platform::CRect;

// 1 from the end of the opening until the window goes; answers that come
// outside that time are dropped.
std::atomic<int> g_alive{0};

// Compare-and-swap, so only one transition wins. If FinishIfReady and OnCommand both try 1 to 0,
// the second finds 0 and returns false.
bool SetAlive(int from, int to) {
  return g_alive.compare_exchange_strong(from, to);
}

bool FileExists(const std::string& path) {
  struct stat info {};
  // Only a regular file counts as cached, so a directory with the cache name leads to a download.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

uint32_t UiTick() {
  return platform::GetTickCount();
}

// Tip text 2 names the step with an integer placeholder. The text comes
// from the package, so it is never used as a format: only the first "%d"
// is replaced ("%%" stands for "%").
std::string WithStep(std::string_view tip, int step) {
  std::string out;
  bool replaced = false;
  for (size_t i = 0; i < tip.size(); ++i) {
    // "Step %d of %%" with step 3 gives "Step 3 of %". A second "%d" and a lone final '%' are
    // copied as they stand.
    if (tip[i] == '%' && i + 1 < tip.size()) {
      if (tip[i + 1] == 'd' && !replaced) {
        out += std::to_string(step);
        replaced = true;
        ++i;
        continue;
      }
      if (tip[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
    }
    out += tip[i];
  }
  return out;
}

std::string_view AsText(std::span<const uint8_t> body) {
  // A view of the body's bytes with no copy, valid only while the body lives.
  return {reinterpret_cast<const char*>(body.data()), body.size()};
}

}  // namespace

UpdateDlg::UpdateDlg(IUpdateDialogServices& services) : services_(services) {
  const ConfigSettings& settings = services_.Config().settings();
  GameAddressFlow::Settings flow;
  flow.connect_port = settings.connectPort;
  flow.hashkey = settings.hashkey;
  IGameEntryHost& host = *this;
  // The flow gets this dialog as its host, so its progress, message and request calls come back
  // here, and it gets UiTick as its clock.
  game_address_ = std::make_unique<GameAddressFlow>(host, flow, &UiTick);
  SetBackgroundColor(kTransparentKey);
  SetWindowText(settings.title);
}

UpdateDlg::~UpdateDlg() {
  DestroyWindow();
}

void UpdateDlg::SetGameAddress(std::string address) {
  game_address_->SetGameAddress(std::move(address));
}

const std::string& UpdateDlg::GetGameAddress() const {
  return game_address_->GameAddress();
}

bool UpdateDlg::IsAlive() {
  return g_alive.load() == 1;
}

// ---- opening ----

bool UpdateDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // On failure, started_ stays false and g_alive stays 0, so every answer is dropped.
  if (!BuildWindow()) {
    // The dialog stays open with what was built; only its close button
    // (when it exists) or the window manager leads on.
    zklib::LogMessage(zklib::kLogError, "update dialog: opened without starting");
    return true;
  }
  game_address_->RequestGameAddress();
  // From here on, OnResponse and HandleResponse accept answers.
  SetAlive(0, 1);
  started_ = true;
  return true;
}

bool UpdateDlg::BuildWindow() {
  const LauncherConfig& config = services_.Config();
  SetLayeredColorKey(kTransparentKey);
  tip_texts_ = config.settings().tipmsgs;

  // The update image comes first because its size sets the window size and the width the status
  // line may use.
  if (!app::LoadBitmapEntry(config, config::kUpdateImageEntry, update_image_)) return false;
  const platform::CSize screen = platform::GetScreenSize();
  const int w = update_image_.Width(), h = update_image_.Height();
  // Centred, but clamped at 0: a 1400-pixel image on a 1280-pixel screen gives (1280 - 1400) / 2 =
  // -60, which becomes 0.
  MoveWindow(
      CRect::FromXYWH(std::max(0, (screen.cx - w) / 2), std::max(0, (screen.cy - h) / 2), w, h));
  // Tip 0 with no address is the first status shown.
  ShowStatus(0, true, 0, "");

  CBitmap style;
  if (!app::LoadBitmapEntry(config, config::kStyleImageEntry, style)) return false;

  const PicRecord* bar = config.Picture(config::kProgressBarPicture);
  const PicRecord* fill = config.Picture(config::kProgressFillPicture);
  const PicRecord* close = config.Picture(config::kCloseButtonPicture);
  if (!bar || !fill || !close) {
    // Without the pictures there is no geometry to build from.
    zklib::LogMessage(zklib::kLogError, "update dialog: pictures 17, 18 and 19 are needed");
    return false;
  }
  // Picture 17 holds left, top, right, bottom.
  progress_.ModifyStyle(0, platform::kPbsSmooth);
  if (!progress_.Create(this, CRect(bar->x, bar->y, bar->width, bar->height), kProgressId))
    return false;
  progress_.ModifyStyleEx(platform::kWsExStaticEdge, 0);
  progress_.Invalidate();
  progress_.SetPercentColor(kPercentColor);
  progress_.ShowPercent(true);
  progress_.SetBkColor(kBarBackground);
  // The fill is cut from the style image at picture 18's rectangle.
  progress_.SetFillBitmap(style.Cut(CRect::FromXYWH(fill->x, fill->y, fill->width, fill->height)),
                          true);
  progress_.SetRange(0, kProgressMax);
  progress_.SetStep(kProgressStep);
  progress_.SetPos(0);

  CBitmap normal, down;
  if (!app::LoadBitmapEntry(config, config::ButtonImageEntry(close->count, false), normal))
    return false;
  // The button's size comes from its normal image, and its origin from picture 19.
  if (!close_button_.Create(this, CRect(CPoint(close->x, close->y), normal.Size()), kCloseButtonId))
    return false;
  if (!app::LoadBitmapEntry(config, config::ButtonImageEntry(close->count, true), down))
    return false;
  close_button_.SetImages(std::move(normal), std::move(down));
  return true;
}

// ---- painting ----

void UpdateDlg::OnPaint(platform::CDC& dc) {
  // The skin may be missing if building failed, and then only the status text is drawn.
  if (update_image_) dc.BitBlt(0, 0, update_image_);
  dc.SetBkMode(platform::kTransparent);
  dc.SetTextColor(kStatusColor);
  dc.SelectFont(status_font_);
  dc.TextOut(kStatusOrigin.x, kStatusOrigin.y, status_text_);
}

void UpdateDlg::Repaint() {
  Invalidate();
  UpdateWindow();
}

// ---- status ----

void UpdateDlg::ShowStatus(int kind, bool success, int step, const std::string& address) {
  // Kind 2 shows tip 1 with the step number on success, or tip 2 with the address on failure. Kind
  // 3 shows tip 3 with the address. Any other kind indexes the tips directly. When the needed tip
  // is missing, the current status stays as it is.
  const size_t count = tip_texts_.size();
  std::string tip, shown_address;
  if (kind == 2 && success) {
    if (count < 2) return;
    tip = WithStep(tip_texts_[1], step);
  } else if (kind == 2) {
    if (count < 3) return;
    tip = tip_texts_[2];
    shown_address = address;
  } else if (kind == 3) {
    if (count < 4) return;
    tip = tip_texts_[3];
    shown_address = address;
  } else if (kind >= 0 && static_cast<size_t>(kind) < count) {
    tip = tip_texts_[kind];
  } else {
    return;
  }
  status_tip_ = std::move(tip);
  status_address_ = std::move(shown_address);
  // A new status drops any retry countdown: shown_retry_ 0 ties no retry to the line.
  status_note_.clear();
  shown_retry_ = 0;
  ComposeStatus();
}

void UpdateDlg::ComposeStatus() {
  status_text_ = status_tip_;
  // The address is shortened to fit between the tip and the note, measured with the font OnPaint
  // uses.
  status_text_ += FitAddress(status_tip_, status_address_, status_note_, StatusWidth(),
                             [this](std::string_view text) { return MeasureStatus(text); });
  status_text_ += status_note_;
  Invalidate();
}

int UpdateDlg::StatusWidth() const {
  // Before the skin is loaded there is no edge to fit to.
  if (!update_image_) return std::numeric_limits<int>::max();
  // The room from the text origin to the skin's right margin.
  return update_image_.Width() - kStatusOrigin.x - kStatusRightMargin;
}

int UpdateDlg::MeasureStatus(std::string_view text) const {
  CBitmap scratch;
  // A 1x1 scratch bitmap gives a device context for measuring, without drawing on the window.
  scratch.Create(1, 1);
  platform::CDC dc(scratch);
  dc.SelectFont(status_font_);
  return dc.GetTextExtent(text).cx;
}

// ---- retries ----

int UpdateDlg::FinishedStages() const {
  // The dictionary and movie also count when found in the cache and never requested, so the result
  // runs from 0 to 4.
  return int{answered_[request_tag::kGameAddress]} + int{answered_[request_tag::kKeyFile]} +
         int{answered_[request_tag::kDictionary] || dictionary_ready_} +
         int{answered_[request_tag::kMovie] || movie_ready_};
}

int UpdateDlg::FailuresInARow(uint32_t tag) const {
  // Tag 0 and tags from kRetryTags upward have no retry slot.
  return tag > 0 && tag < kRetryTags ? retries_[tag].failures : 0;
}

void UpdateDlg::RetryLater(uint32_t tag, const std::string& address) {
  if (tag == 0 || tag >= kRetryTags) return;
  Retry& retry = retries_[tag];
  // Failures are counted from 1, so a third failure in a row waits 8 s.
  ++retry.failures;
  const uint32_t pause = RetryPauseMs(retry.failures);
  retry.waiting = true;
  // due wraps with the tick, and ServeRetries compares it by signed difference.
  retry.due = platform::GetTickCount() + pause;
  retry.address = address;
  zklib::LogMessage(zklib::kLogInfo,
                    "update dialog: request %u again in %u s (failure %d in a row)", tag,
                    pause / 1000, retry.failures);
  // This retry's countdown now owns the status note.
  shown_retry_ = tag;
  status_note_ = RetryNote(pause);
  ComposeStatus();
  // One timer serves every waiting tag.
  if (!retry_timer_) {
    SetTimer(kRetryTimerId, kRetryPeriodMs);
    retry_timer_ = true;
  }
}

void UpdateDlg::ServeRetries() {
  const uint32_t now = platform::GetTickCount();
  bool note_changed = false;
  bool waiting = false;
  for (uint32_t tag = 1; tag < kRetryTags; ++tag) {
    Retry& retry = retries_[tag];
    if (!retry.waiting) continue;
    // Signed difference: the tick wraps at 2^32.
    const auto left = static_cast<int32_t>(retry.due - now);
    // With due - now = 2500, the note reads " — retrying in 3 s".
    if (left > 0) {
      waiting = true;
      if (tag == shown_retry_) {
        status_note_ = RetryNote(static_cast<uint32_t>(left));
        note_changed = true;
      }
      continue;
    }
    // Cleared before sending, so a new failure arms it again through RetryLater.
    retry.waiting = false;
    if (tag == shown_retry_) {
      status_note_ = RetryUnderWayNote();
      note_changed = true;
    }
    // The retry resends the address recorded when it failed.
    services_.SendRequest(tag, retry.address);
  }
  // A retry sent now gets a new timer when it fails again.
  if (!waiting && retry_timer_) {
    KillTimer(kRetryTimerId);
    retry_timer_ = false;
  }
  if (note_changed) {
    ComposeStatus();
    Repaint();
  }
}

// ---- answers ----

void UpdateDlg::OnResponse(uint32_t tag, bool ok, std::span<const uint8_t> body,
                           const std::string& address, const TransferStatus& status) {
  if (!IsAlive()) return;
  if (handling_) {
    // An answer arriving during handling is stored with a copy of its body, because the span is
    // only borrowed for this call, and is handled afterwards in arrival order.
    queued_.push_back({tag, ok, {body.begin(), body.end()}, address, status});
    return;
  }
  handling_ = true;
  HandleResponse(tag, ok, body, address, status);
  // Stops once the dialog has finished, and the clear below drops whatever is left.
  while (!queued_.empty() && IsAlive()) {
    Queued next = std::move(queued_.front());
    queued_.pop_front();
    HandleResponse(next.tag, next.ok, next.body, next.address, next.status);
  }
  queued_.clear();
  handling_ = false;
}

void UpdateDlg::HandleResponse(uint32_t tag, bool ok, std::span<const uint8_t> body,
                               const std::string& address, const TransferStatus& status) {
  if (!IsAlive()) return;
  // An HTTP success with an empty body counts as a failure.
  const bool success = ok && !body.empty();
  if (tag < request_tag::kGameAddress || tag > request_tag::kMovie) return;
  if (success) {
    // A reset count makes the next failure of this tag wait 2 s again.
    retries_[tag].failures = 0;
  } else {
    zklib::LogMessage(zklib::kLogError, "update dialog: request %u failed (%s): %s", tag,
                      ok ? "HTTP 200 with an empty body" : DescribeTransferFailure(status).c_str(),
                      address.c_str());
  }
  ShowStatus(2, success, static_cast<int>(tag), address);
  if (success) {
    // One step per finished stage. Counted, not stepped: after a failure
    // the bar already stands at that stage's position, and a step on top
    // would run past the end and wrap back to the start.
    answered_[tag] = true;
    // With the game address and key file answered and the dictionary cached, the bar stands at 3 *
    // kProgressStep.
    progress_.SetPos(kProgressStep * FinishedStages());
  } else {
    progress_.StepIt();
  }
  switch (tag) {
    case request_tag::kGameAddress:
      game_address_->OnGameAddressAnswer(success, body, address);
      break;
    case request_tag::kKeyFile:
      OnKeyFileAnswer(success, body, address);
      break;
    case request_tag::kDictionary:
      OnDictionaryAnswer(success, body, address);
      break;
    case request_tag::kMovie:
      OnMovieAnswer(success, body, address);
      break;
  }
  // A handler may have ended the dialog, and then nothing more is drawn or checked.
  if (!IsAlive()) return;
  Repaint();
  FinishIfReady();
}

void UpdateDlg::OnKeyFileAnswer(bool success, std::span<const uint8_t> body,
                                const std::string& address) {
  if (!success) {
    ShowStatus(3, false, 2, address);
    // The bar is set to a fixed position for this failure.
    progress_.SetPos(500);
    RetryLater(request_tag::kKeyFile, address);
    return;
  }
  const auto values = fileserver::ParseKeyFile(AsText(body));
  // A malformed key file is only logged: nothing is requested or retried, and the dialog keeps
  // waiting.
  if (!values) {
    zklib::LogMessage(zklib::kLogError, "key file without two values: %s", address.c_str());
    return;
  }
  CheckCacheFiles(values->movie, values->dictionary);
}

std::string UpdateDlg::CachePath(const std::string& name) const {
  // The name is appended to CacheDirectory with no separator added.
  return services_.CacheDirectory() + name;
}

void UpdateDlg::CheckCacheFiles(int32_t movie_value, int32_t dictionary_value) {
  const ConfigSettings& settings = services_.Config().settings();
  fileserver::ResourceManager& resources = services_.Resources();
  // The tick is appended as a query string, so each request address differs.
  const std::string tick = std::to_string(platform::GetTickCount());
  const std::string& content = services_.ContentAddress();

  const std::string dictionary = CachePath(settings.hashdicttxt);
  // The cached file is used only when its check value equals the key file's. Otherwise the
  // dictionary is fetched as the zip named hashdictzip.
  if (FileExists(dictionary) &&
      resources.ComputeCheckValue(dictionary, nullptr, 0, false) == dictionary_value) {
    dictionary_ready_ = true;
    ShowStatus(2, true, 3, "");
    progress_.StepIt();
  } else {
    // The answer comes back through OnDictionaryAnswer, which stores it under the hashdicttxt
    // name.
    services_.SendRequest(request_tag::kDictionary, content + settings.hashdictzip + "?" + tick);
  }

  const std::string movie = CachePath(settings.swf);
  if (FileExists(movie) && resources.ComputeCheckValue(movie, nullptr, 0, false) == movie_value) {
    movie_ready_ = true;
    ShowStatus(2, true, 4, "");
    progress_.StepIt();
  } else {
    services_.SendRequest(request_tag::kMovie, content + settings.swf + "?" + tick);
  }
  Repaint();
}

void UpdateDlg::OnDictionaryAnswer(bool success, std::span<const uint8_t> body,
                                   const std::string& address) {
  if (!success) {
    ShowStatus(3, false, 3, address);
    progress_.SetPos(500);
    RetryLater(request_tag::kDictionary, address);
    return;
  }
  StoreDownload(body, false);
}

void UpdateDlg::OnMovieAnswer(bool success, std::span<const uint8_t> body,
                              const std::string& address) {
  if (!success) {
    ShowStatus(3, false, 4, address);
    progress_.SetPos(750);
    RetryLater(request_tag::kMovie, address);
    return;
  }
  StoreDownload(body, true);
}

// The movie is stored as it arrives. The dictionary arrives as a zip whose hashdicttxt entry,
// matched without regard to case, is extracted and stored.
void UpdateDlg::StoreDownload(std::span<const uint8_t> data, bool is_movie) {
  const ConfigSettings& settings = services_.Config().settings();
  fileserver::ResourceManager& resources = services_.Resources();
  if (is_movie) {
    const std::string path = CachePath(settings.swf);
    if (!resources.WriteFile(path, data.data(), data.size()))
      zklib::LogMessage(zklib::kLogError, "cannot store %s", path.c_str());
    movie_ready_ = true;
    return;
  }
  config::MemoryZip zip;
  if (!zip.Open(data.data(), data.size())) {
    // On any zip problem, dictionary_ready_ stays false and nothing is retried, so FinishIfReady
    // does not proceed.
    ShowMessage("hashdict OpenZip fail");
    return;
  }
  const auto size = zip.Locate(settings.hashdicttxt, /*case_sensitive=*/false);
  // An entry of size 0 is treated as missing.
  if (!size || *size == 0) {
    ShowMessage("hashdict not found");
    return;
  }
  const auto entry = zip.ExtractCurrent();
  if (!entry) {
    // A damaged entry is no dictionary either.
    ShowMessage("hashdict not found");
    return;
  }
  const std::string path = CachePath(settings.hashdicttxt);
  if (!resources.WriteFile(path, entry->data(), entry->size()))
    zklib::LogMessage(zklib::kLogError, "cannot store %s", path.c_str());
  dictionary_ready_ = true;
}

void UpdateDlg::FinishIfReady() {
  if (!movie_ready_ || !dictionary_ready_ || !IsAlive()) return;
  // Once: the answers that made it ready may be followed by others (the
  // asynUrl's) before the window has gone.
  SetAlive(1, 0);
  KillTimer(kRetryTimerId);
  retry_timer_ = false;
  fileserver::ResourceManager& resources = services_.Resources();
  const std::string& cache = services_.CacheDirectory();
  resources.StartServing();
  // The dictionary is read from the same cache path that CheckCacheFiles or StoreDownload used.
  if (!resources.LoadHashDictionary(cache + services_.Config().settings().hashdicttxt))
    zklib::LogMessage(zklib::kLogError, "update dialog: dictionary not loaded");
  resources.SetLocalDirectory(cache);
  resources.SetResourceAddress(services_.ContentAddress());
  // After this, OnDestroy finds g_alive already 0, so its SetAlive fails harmlessly.
  SendCloseRequest();
  services_.MarkEnterGame();
}

// ---- timer, commands, input ----

void UpdateDlg::OnTimer(unsigned id) {
  // Ticks after the dialog has finished are ignored.
  if (id != kRetryTimerId || !IsAlive()) return;
  ServeRetries();
}

bool UpdateDlg::OnCommand(int id) {
  // Other command ids go to the base dialog.
  if (id != kCloseButtonId) return CDialog::OnCommand(id);
  // Leaving through the close button starts the launcher over; the
  // enter-game flag stays clear, so this process ends.
  SetAlive(1, 0);
  services_.RestartLauncher();
  DestroyWindow();
  return true;
}

void UpdateDlg::OnDestroy() {
  // Covers a window closed by the window manager as well: answers stop and the retry timer ends.
  SetAlive(1, 0);
  KillTimer(kRetryTimerId);
  retry_timer_ = false;
}

bool UpdateDlg::PreTranslateMessage(platform::Message& msg) {
  switch (msg.message) {
    case platform::kWmKeyDown:
      // Neither key closes this dialog.
      if (msg.key == platform::kVkReturn || msg.key == platform::kVkEscape) return false;
      break;
    case platform::kWmRButtonDown:
      // Right clicks are swallowed.
      return true;
    case platform::kWmLButtonDown:
    case platform::kWmLButtonDblClk:
      // A press anywhere on the dialog that reaches here starts a drag, remembered in screen
      // coordinates.
      last_cursor_ = msg.screen_point;
      dragging_ = true;
      break;
    case platform::kWmLButtonUp:
      dragging_ = false;
      break;
    case platform::kWmMouseMove:
      if (dragging_) {
        CRect r = GetWindowRect();
        // The window moves by the cursor's travel: from (100,50) to (110,45) it moves 10 right and
        // 5 up.
        r.OffsetRect(msg.screen_point - last_cursor_);
        MoveWindow(r);
        last_cursor_ = msg.screen_point;
        return true;
      }
      break;
  }
  return CDialog::PreTranslateMessage(msg);
}

// ---- IGameEntryHost ----

void UpdateDlg::SetProgressPosition(int position) {
  // The game-address flow sets the bar directly, bypassing the stage count.
  progress_.SetPos(position);
}

void UpdateDlg::ShowMessage(std::string_view text) {
  // The message box has an empty caption.
  platform::MessageBox(text, "");
}

int32_t UpdateDlg::BindPort(int32_t first_port) {
  return services_.BindPort(first_port);
}

void UpdateDlg::SendRequest(uint32_t tag, const std::string& address) {
  services_.SendRequest(tag, address);
}

bool UpdateDlg::SetContentAddress(const std::string& address) {
  return services_.SetContentAddress(address);
}

void UpdateDlg::SetFlashVars(const std::string& vars) {
  services_.SetFlashVars(vars);
}

}  // namespace update
