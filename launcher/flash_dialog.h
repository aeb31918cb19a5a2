#pragma once
// CFlashDialog: the intro launcher. It plays "config/launcher.swf" from the
// package over the whole primary screen with every exactly-white pixel
// invisible and click-through, so the movie shows as a free-form shape on
// the desktop. The movie drives it: fscommand "quit" ends it; external
// calls "!n" open link n's address, "quit" asks to close, "minimal"
// minimises, "end" ends the intro and opens the translucent launcher.
//
// Thread: user-interface thread only. The launcher window, and through it
// the game, runs nested inside the handler of "end".

#include <memory>
#include <optional>
#include <string>

#include "config/package_entries.h"
#include "flash/shockwave_flash.h"
#include "launcher/launcher_host.h"
#include "platform/dialog.h"

namespace launcher {

// The name of an external call as the intro reads it: the text between the
// request's first two double quotes, cut to 63 bytes; nullopt without two
// double quotes.
std::optional<std::string> IntroCallName(const std::string& request);

class CFlashDialog : public platform::CDialog, public flash::FlashEventSink {
 public:
  static constexpr int kResourceId = 102;
  static constexpr int kMovieControlId = 500;
  static constexpr int kMinimizeCommand = 202;
  static constexpr int kCloseCommand = 203;
  static constexpr std::string_view kMovieEntry = config::kIntroMovieEntry;
  static constexpr platform::Color kWhite = platform::RGB(255, 255, 255);

  explicit CFlashDialog(LauncherHost& host);
  ~CFlashDialog() override;

  bool OnInitDialog() override;
  void OnOK() override;
  bool OnCommand(int id) override;
  void OnSize(unsigned type, int cx, int cy) override;
  void OnShowWindow(bool show) override;
  bool PreTranslateMessage(platform::Message& msg) override;

  // flash::FlashEventSink
  void OnFlashCall(int control_id, const std::u16string& request) override;
  void OnFSCommand(int control_id, const std::string& command, const std::string& args) override;

  flash::CShockwaveFlash* movie() const { return movie_.get(); }
  bool left_button_held() const { return left_button_held_; }

 private:
  // "!n", "quit", "minimal", "end".
  void OnMovieCall(const std::string& name);
  void EndIntro();

  LauncherHost& host_;
  std::unique_ptr<flash::CShockwaveFlash> movie_;
  bool left_button_held_ = false;
};

}  // namespace launcher
