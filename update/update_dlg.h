#pragma once
// UpdateDlg: the small skinned dialog between the launcher window and the
// game window. While it shows it binds the local file server and fetches
// the game address answer (GameAddressFlow), downloads the key file,
// brings the cached dictionary and game frame movie up to date, then hands
// the dictionary, the cache directory and the content-delivery address to
// the resource manager, starts serving, marks the game as ready and closes.
// Its status line comes from the configuration's tip texts; its bar runs
// 0 .. 1000 in four steps of 250.
//
// HTTP results reach it as soon as they complete: the HTTP client's
// completion is posted to the user-interface thread, where the owner routes
// the answers of the request tags 1-5 to OnResponse (LauncherApp registers
// the dialog with SetUpdateDialogRouter); each answer is acted on at once
// and the dialog finishes in the handler of the last one.
//
// A failed request (game address, key file, dictionary, movie) is logged
// with what the transfer reported and sent again after a pause that grows
// with each failure of that request in a row (2, 4, 8 ... 60 s); the status
// line counts the pause down. The one-second timer (id 100) runs only while
// such a pause does. The close button still leaves at any time. An address in the status line is
// shortened in its middle to fit the line.
//
// Thread: user-interface thread only.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/request_router.h"
#include "platform/bitmap.h"
#include "platform/dialog.h"
#include "platform/font.h"
#include "update/game_address.h"
#include "update/status_line.h"
#include "widgets/progress_ctrl_st.h"
#include "widgets/skin_button.h"

class LauncherConfig;

namespace fileserver {
class ResourceManager;
}

namespace update {

// What the dialog needs besides its window: the application's settings,
// values and requests, the resource manager, the HTTP dispatch and the
// restart of the launcher. The front end implements it over LauncherApp;
// tests script it.
class IUpdateDialogServices {
 public:
  virtual ~IUpdateDialogServices() = default;

  virtual const LauncherConfig& Config() = 0;
  // Ends with "/".
  virtual const std::string& CacheDirectory() = 0;
  // The address SetContentAddress stored (ends with "/"), or empty.
  virtual const std::string& ContentAddress() = 0;
  virtual int32_t BindPort(int32_t first_port) = 0;
  virtual void SendRequest(uint32_t tag, const std::string& address) = 0;
  virtual bool SetContentAddress(const std::string& address) = 0;
  virtual void SetFlashVars(const std::string& vars) = 0;
  virtual fileserver::ResourceManager& Resources() = 0;
  virtual void MarkEnterGame() = 0;
  // Starts a new launcher process (no arguments, not waited for).
  virtual void RestartLauncher() = 0;
};

class UpdateDlg : public platform::CDialog, public IRequestRouter, private IGameEntryHost {
 public:
  // Counts a retry's pause down and sends the retry when it is over.
  static constexpr unsigned kRetryTimerId = 100;
  static constexpr unsigned kRetryPeriodMs = 1000;
  static constexpr int kProgressId = 350;
  static constexpr int kCloseButtonId = 352;
  static constexpr int kProgressStep = 250;
  static constexpr int kProgressMax = 1000;
  // Where the status line is drawn and in which colour (red 255, green
  // 128, blue 32).
  static constexpr platform::CPoint kStatusOrigin{58, 52};
  // The status line ends this far from the dialog's right edge.
  static constexpr int kStatusRightMargin = 16;
  static constexpr platform::Color kStatusColor = platform::RGB(255, 128, 32);
  static constexpr platform::Color kPercentColor = platform::RGB(255, 255, 250);
  static constexpr platform::Color kBarBackground = platform::RGB(11, 11, 4);
  static constexpr platform::Color kTransparentKey = platform::RGB(255, 255, 255);

  // `services` must outlive the dialog.
  explicit UpdateDlg(IUpdateDialogServices& services);
  ~UpdateDlg() override;

  // Before DoModal.
  void SetGameAddress(std::string address);
  // The game address; completed with the port once the dialog opened.
  const std::string& GetGameAddress() const;

  // True while an update dialog is open and takes answers (process-wide).
  static bool IsAlive();

  // ---- IRequestRouter ----
  void OnResponse(uint32_t tag, bool ok, std::span<const uint8_t> body, const std::string& address,
                  const TransferStatus& status) override;

  // ---- the steps (public for tests) ----
  // Composes the status line from the tip texts (see the .cc).
  void ShowStatus(int kind, bool success, int step, const std::string& address) override;
  // Schedules the failed request `tag` (1-4) again (IGameEntryHost).
  void RetryLater(uint32_t tag, const std::string& address) override;
  void OnKeyFileAnswer(bool success, std::span<const uint8_t> body, const std::string& address);
  void CheckCacheFiles(int32_t movie_value, int32_t dictionary_value);
  void OnDictionaryAnswer(bool success, std::span<const uint8_t> body, const std::string& address);
  void OnMovieAnswer(bool success, std::span<const uint8_t> body, const std::string& address);
  void StoreDownload(std::span<const uint8_t> data, bool is_movie);
  void FinishIfReady();

  // ---- state, for the owner and tests ----
  const std::string& GetStatusText() const { return status_text_; }
  int GetProgressPos() const { return progress_.GetPos(); }
  bool IsMovieReady() const { return movie_ready_; }
  bool IsDictionaryReady() const { return dictionary_ready_; }
  // The opening got as far as the requests and the timer.
  bool IsStarted() const { return started_; }
  // Failures in a row of request `tag` (1-4), reset by its success.
  int FailuresInARow(uint32_t tag) const;
  // Width in pixels the status line may take, and what a text takes in
  // the status font.
  int StatusWidth() const;
  int MeasureStatus(std::string_view text) const;
  widgets::CxSkinButton& CloseButton() { return close_button_; }
  widgets::CProgressCtrlST& ProgressBar() { return progress_; }

  // ---- handlers ----
  bool OnInitDialog() override;
  void OnPaint(platform::CDC& dc) override;
  void OnTimer(unsigned id) override;
  bool OnCommand(int id) override;
  void OnDestroy() override;
  bool PreTranslateMessage(platform::Message& msg) override;

 private:
  // IGameEntryHost.
  void SetProgressPosition(int position) override;
  void ShowMessage(std::string_view text) override;
  int32_t BindPort(int32_t first_port) override;
  void SendRequest(uint32_t tag, const std::string& address) override;
  bool SetContentAddress(const std::string& address) override;
  void SetFlashVars(const std::string& vars) override;

  // The opening's steps after the window exists; false at the first stop.
  bool BuildWindow();
  void Repaint();
  // Sends the retries whose pause is over and counts the shown one down;
  // stops the timer when none waits.
  void ServeRetries();
  // Handles one answer (OnResponse without the queueing).
  void HandleResponse(uint32_t tag, bool ok, std::span<const uint8_t> body,
                      const std::string& address, const TransferStatus& status);
  // The status line from its parts, the address fitted to the width.
  void ComposeStatus();
  // Game address and key file answered, dictionary and movie in place.
  int FinishedStages() const;
  std::string CachePath(const std::string& name) const;

  IUpdateDialogServices& services_;
  platform::CFont status_font_ = platform::CFont::DefaultGui(platform::kFwBold);
  platform::CBitmap update_image_;
  std::string status_text_;
  // The parts of the status line: tip text, address, retry note.
  std::string status_tip_;
  std::string status_address_;
  std::string status_note_;
  // A failed request waiting to be sent again.
  struct Retry {
    int failures = 0;  // in a row
    bool waiting = false;
    uint32_t due = 0;  // user-interface tick
    std::string address;
  };
  static constexpr uint32_t kRetryTags = 5;  // index = tag 1-4
  Retry retries_[kRetryTags];
  uint32_t shown_retry_ = 0;  // the tag whose failure the status line shows
  // Requests 1-4 that got a successful answer.
  bool answered_[kRetryTags] = {};
  std::vector<std::string> tip_texts_;
  widgets::CProgressCtrlST progress_;
  widgets::CxSkinButton close_button_;
  bool dragging_ = false;
  platform::CPoint last_cursor_;
  bool movie_ready_ = false;
  bool dictionary_ready_ = false;
  bool started_ = false;
  bool retry_timer_ = false;
  // An answer that arrives while another is handled (a message box shown
  // from a handler runs a nested loop) waits here; the one in progress
  // finishes first.
  struct Queued {
    uint32_t tag;
    bool ok;
    std::vector<uint8_t> body;
    std::string address;
    TransferStatus status;
  };
  bool handling_ = false;
  std::deque<Queued> queued_;
  std::unique_ptr<GameAddressFlow> game_address_;
  std::string pending_game_address_;
};

}  // namespace update
