// The update dialog on the display-free backend, with scripted HTTP
// results: a request's answer arrives one second after it was sent (the
// requests sent before a Tick are answered at its end), handed to the
// dialog at once as the application's posted completions are.

#include "update/update_dlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/launcher_config.h"
#include "config/zip_writer.h"
#include "fileserver/resource_manager.h"
#include "http/http_client.h"
#include "platform/headless/session.h"
#include "platform/keys.h"
#include "platform/message_box.h"
#include "platform/shell.h"
#include "tests/platform/test_images.h"
#include "tests/update/update_test_util.h"
#include "zklib/log.h"

namespace update {
namespace {

using platform::CBitmap;
using platform::CPoint;
using platform::CRect;
using platform::OpaqueArgb;
using platform::RGB;
using platform::headless::Session;
using update_test::ReadText;
using update_test::TempDir;
using update_test::WriteText;

// The package's settings file. connectPort reappears in the game-address query. tipmsg2's %d and
// %% render as "step 4 of 4 (100%)". gamePic17 is the progress bar's rectangle, gamePic18 the 10
// by 16 fill tile, and gamePic19 the close button's position.
constexpr char kSettings[] = R"(
[global]
linkCount=1
title=Star Legend
picCount=19
connectPort=9027
tipmsg1=connecting
tipmsg2=step %d of 4 (100%%)
tipmsg3=download failed:
tipmsg4=failed:
tipmsg5=ready
[link1]
type=4
[gamePic17]
x=20
y=70
width=222
height=86
[gamePic18]
x=0
y=0
width=10
height=16
[gamePic19]
x=200
y=4
count=9
)";

// Three clearly different colours, so a pixel in a rendered shot shows whether it came from the
// skin, the bar fill or the close button.
constexpr platform::Color kSkin = RGB(20, 40, 90);
constexpr platform::Color kFill = RGB(230, 160, 20);
constexpr platform::Color kCloseNormal = RGB(200, 30, 30);

CBitmap Solid(int w, int h, platform::Color color) {
  CBitmap b;
  b.Create(w, h);
  b.Fill(OpaqueArgb(color));
  return b;
}

std::vector<uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// A one-entry archive; Finish's result is dereferenced without a check, so a failed archive is not
// caught here.
std::vector<uint8_t> Zip(const std::string& name, std::string_view text) {
  config::ZipWriter zip;
  EXPECT_TRUE(zip.Add(name, text));
  return *zip.Finish();
}

// A dictionary file with one record.
std::string Dictionary(const std::string& name, int32_t value) {
  // A record is one length byte, the name, then the value as 4 little-endian bytes. For example,
  // "res/a.png" with 77 gives 0x09, the 9 name bytes, then 0x4D 0 0 0. A name longer than 255
  // bytes would not fit the length byte.
  std::string out(1, static_cast<char>(name.size()));
  out += name;
  for (int i = 0; i < 4; ++i)
    out += static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF);
  return out;
}

// ok=false sends a failure with `status`. A default Answer is a success with an empty body, which
// the dialog also treats as failed.
struct Answer {
  bool ok = true;
  std::string body;
  TransferStatus status;  // of a failure
};

// What the dialog logs.
std::vector<std::string>& LogLines() {
  // A function-local static, because CaptureLog is a plain function pointer with no captures and
  // can reach no fixture. SetUp clears it before each test.
  static std::vector<std::string> lines;
  return lines;
}
int32_t CaptureLog(int, const char* text, int length) {
  LogLines().emplace_back(text, static_cast<size_t>(length));
  return length;
}

// The application, the HTTP client and the content server as the dialog
// sees them.
class ScriptedServices : public IUpdateDialogServices {
 public:
  ScriptedServices(const LauncherConfig& config, std::string cache)
      : config_(config), cache_(std::move(cache)) {
    resources.SetSuffixList("cbp,swf,zip,txt,dat");
  }

  const LauncherConfig& Config() override { return config_; }
  const std::string& CacheDirectory() override { return cache_; }
  const std::string& ContentAddress() override { return content_; }
  // A set bind_result replaces the port, and a negative one makes the dialog report a bind
  // failure; otherwise the first port is returned.
  int32_t BindPort(int32_t first_port) override { return bind_result ? *bind_result : first_port; }
  void SendRequest(uint32_t tag, const std::string& address) override {
    sent.push_back({tag, address});
    sent_at.push_back(platform::GetTickCount());
    Answer answer;
    // The answer is computed at send time, so a server lambda with a counter counts sends, not
    // deliveries. A tag with no entry gets a default Answer, a success with an empty body.
    if (auto it = server.find(tag); it != server.end()) answer = it->second(address);
    due.push_back({tag, answer, address});
  }
  bool SetContentAddress(const std::string& address) override {
    // Adds a trailing slash, so a relative name joins as "…/cdn/GameFrame.swf".
    content_ = address.back() == '/' ? address : address + "/";
    return true;
  }
  void SetFlashVars(const std::string& vars) override { flash_vars = vars; }
  struct Due {
    uint32_t tag;
    Answer answer;
    std::string address;
  };

  // Lets `seconds` pass, one at a time: each second answers the requests
  // sent before it.
  void Tick(Session& session, int seconds) {
    for (int i = 0; i < seconds; ++i) {
      // Takes the queue before time moves. A request sent by a timer in AdvanceTime, or during
      // Deliver, then waits for the next second. For example, a retry after a 2 s pause shows as a
      // 3000 ms gap between sends.
      std::deque<Due> sent_before;
      sent_before.swap(due);
      session.AdvanceTime(1000);
      Deliver(std::move(sent_before));
    }
  }
  // Hands the answers to the dialog, as the posted completions do.
  void Deliver(std::deque<Due> now) {
    ++dispatches;
    // depth counts deliveries running inside one another, and max_depth keeps the deepest seen.
    max_depth = std::max(max_depth, ++depth);
    for (const Due& d : now)
      if (dialog)
        dialog->OnResponse(d.tag, d.answer.ok, Bytes(d.answer.body), d.address, d.answer.status);
    --depth;
  }
  fileserver::ResourceManager& Resources() override { return resources; }
  void MarkEnterGame() override {
    enter_game = true;
    // Records which delivery, counted from 1, led to entering the game; it stays -1 until then.
    dispatches_at_enter = dispatches;
  }
  void RestartLauncher() override { ++restarts; }

  int Count(uint32_t tag) const {
    int n = 0;
    for (const auto& s : sent) n += s.first == tag;
    return n;
  }

  UpdateDlg* dialog = nullptr;
  std::map<uint32_t, std::function<Answer(const std::string&)>> server;
  // Every request and the user-interface tick it was sent at.
  std::vector<std::pair<uint32_t, std::string>> sent;
  std::vector<uint32_t> sent_at;
  std::deque<Due> due;
  std::optional<int32_t> bind_result;
  CCurlHttpClient http;  // never started: the dialog only computes check values
  fileserver::ResourceManager resources{http};
  std::string flash_vars;
  bool enter_game = false;
  int dispatches = 0;
  int depth = 0;
  int max_depth = 0;
  int dispatches_at_enter = -1;
  int restarts = 0;

 private:
  const LauncherConfig& config_;
  std::string cache_;
  std::string content_;
};

class UpdateDlgTest : public ::testing::Test {
 protected:
  // The configuration package with a skin `skin_width` pixels wide.
  static std::vector<uint8_t> Package(int skin_width) {
    CBitmap skin = Solid(skin_width, 170, kSkin);
    for (int x = 0; x < skin_width; ++x)
      skin.SetPixel(x, 0, OpaqueArgb(RGB(255, 255, 255)));  // key row
    CBitmap style = Solid(40, 20, RGB(0, 0, 0));
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 10; ++x) style.SetPixel(x, y, OpaqueArgb(kFill));
    config::ZipWriter zip;
    EXPECT_TRUE(zip.Add("config/cg.txt", std::string_view(kSettings)));
    EXPECT_TRUE(zip.Add("config/update.png", platform_test::EncodePng(skin)));
    EXPECT_TRUE(zip.Add("config/style.png", platform_test::EncodePng(style)));
    EXPECT_TRUE(zip.Add("config/9_n.png", platform_test::EncodePng(Solid(24, 20, kCloseNormal))));
    EXPECT_TRUE(zip.Add("config/9_d.png", platform_test::EncodePng(Solid(24, 20, RGB(0, 90, 0)))));
    return *zip.Finish();
  }

  // The config is loaded before the services are made, because they keep a reference to it. The
  // server answers are set before the dialog exists. The log is cleared and captured last, so only
  // the dialog's own lines are seen.
  void SetUp() override {
    package_ = Package(260);
    ASSERT_TRUE(config_.OpenArchive(package_.data(), package_.size()));
    ASSERT_TRUE(config_.LoadSettingsEntry());
    ASSERT_TRUE(config_.LoadConfig());

    services_ = std::make_unique<ScriptedServices>(config_, dir_.path() + "/cache/");
    std::filesystem::create_directories(dir_.path() + "/cache");
    // The game site and the content server.
    services_->server[1] = [](const std::string&) {
      return Answer{true,
                    "<root><flashVars>a=1</flashVars><cdnUrl>http://127.0.0.1:1/cdn</cdnUrl>"
                    "<asynUrl>http://127.0.0.1:1/asyn</asynUrl></root>"};
    };
    movie_ = "FWS movie bytes";
    dictionary_ = Dictionary("res/a.png", 77);
    // The key file is two decimal check values, movie first then dictionary, separated by a blank.
    // Both are computed from the same contents the server sends, so downloaded or matching cached
    // files count as current.
    SetKeyFile(std::to_string(CheckValue("GameFrame.swf", movie_)) + " " +
               std::to_string(CheckValue("hashdict.txt", dictionary_)) + "\n");
    services_->server[3] = [this](const std::string&) {
      return Answer{true, ToString(Zip("hashdict.txt", dictionary_))};
    };
    services_->server[4] = [this](const std::string&) { return Answer{true, movie_}; };
    // Tag 5 is the request to asynUrl; the tests only count it, and its answer must change
    // nothing.
    services_->server[5] = [](const std::string&) { return Answer{true, "ignored"}; };

    dlg_ = std::make_unique<UpdateDlg>(*services_);
    services_->dialog = dlg_.get();
    dlg_->SetGameAddress("http://127.0.0.1:1/startgame");
    LogLines().clear();
    zklib::SetLogSink(&CaptureLog);
  }
  void TearDown() override {
    // The sink is removed before the dialog is destroyed, and afterwards no dialog may be left
    // alive.
    zklib::SetLogSink(nullptr);
    dlg_.reset();
    EXPECT_FALSE(UpdateDlg::IsAlive());
  }
  // Ticks at which request `tag` was sent.
  std::vector<uint32_t> SentAt(uint32_t tag) const {
    std::vector<uint32_t> at;
    for (size_t i = 0; i < services_->sent.size(); ++i)
      if (services_->sent[i].first == tag) at.push_back(services_->sent_at[i]);
    return at;
  }
  bool Logged(const std::string& text) const {
    for (const std::string& line : LogLines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  // The status line fits the dialog.
  void ExpectStatusFits() {
    EXPECT_LE(dlg_->MeasureStatus(dlg_->GetStatusText()), dlg_->StatusWidth())
        << dlg_->GetStatusText();
  }

  static std::string ToString(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }
  int32_t CheckValue(const std::string& name, const std::string& data) {
    return services_->resources.ComputeCheckValue(name, data.data(), data.size(), false);
  }
  void SetKeyFile(std::string text) {
    // Replaces tag 2's answer, with `text` captured by value so it outlives the call.
    services_->server[2] = [text](const std::string&) { return Answer{true, text}; };
  }
  std::string Cache(const std::string& name) { return dir_.path() + "/cache/" + name; }
  // Opens the dialog modelessly; time then moves with Tick().
  void Open() {
    // Create(true) must both make the window and start the update; the requests then wait in the
    // queue until Tick.
    ASSERT_TRUE(dlg_->Create(true));
    ASSERT_TRUE(dlg_->IsStarted());
  }
  void Tick(int seconds = 1) { services_->Tick(session_, seconds); }

  TempDir dir_;
  Session session_;
  std::vector<uint8_t> package_;
  LauncherConfig config_;
  std::unique_ptr<ScriptedServices> services_;
  std::unique_ptr<UpdateDlg> dlg_;
  std::string movie_;
  std::string dictionary_;
};

TEST_F(UpdateDlgTest, OpeningBuildsTheSkinAndAsksForTheGameAddress) {
  Open();
  EXPECT_TRUE(UpdateDlg::IsAlive());
  // The dialog is centred on a 1280 by 1024 screen: x = (1280-260)/2 = 510, y = (1024-170)/2 =
  // 427.
  EXPECT_EQ(dlg_->GetWindowRect(), CRect::FromXYWH((1280 - 260) / 2, (1024 - 170) / 2, 260, 170));
  EXPECT_EQ(dlg_->GetStatusText(), "connecting");
  EXPECT_EQ(dlg_->GetLayerKind(), platform::LayerKind::kColorKey);
  ASSERT_EQ(services_->sent.size(), 1u);
  EXPECT_EQ(services_->sent[0],
            std::make_pair(1u, std::string("http://127.0.0.1:1/startgame?connectPort=9027"
                                           "&clientversionz=2")));
  EXPECT_EQ(dlg_->ProgressBar().GetRect(), CRect(20, 70, 222, 86));
  EXPECT_EQ(dlg_->CloseButton().GetRect(), CRect::FromXYWH(200, 4, 24, 20));
  EXPECT_EQ(dlg_->ProgressBar().GetDlgCtrlID(), 350);
  EXPECT_EQ(dlg_->CloseButton().GetDlgCtrlID(), 352);

  Tick();  // game address answered: one step
  const CBitmap shot = session_.Render(*dlg_);
  EXPECT_EQ(shot.GetPixel(5, 30), OpaqueArgb(kSkin));
  EXPECT_EQ(platform::AlphaOf(shot.GetPixel(5, 0)), 0);  // white is the colour key
  EXPECT_EQ(shot.GetPixel(210, 10), OpaqueArgb(kCloseNormal));
  // Bar: inner width 200, 25 % = 50 pixels of fill tiles, then background.
  EXPECT_EQ(shot.GetPixel(22, 72), OpaqueArgb(kFill));
  // Column 21 is the first inside the bar's edge, so 21+49 is the fiftieth filled pixel and 21+60
  // lies past the fill.
  EXPECT_EQ(shot.GetPixel(21 + 49, 72), OpaqueArgb(kFill));
  EXPECT_EQ(shot.GetPixel(21 + 60, 72), OpaqueArgb(UpdateDlg::kBarBackground));
  int status_pixels = 0;
  for (int y = 50; y < 70; ++y)
    for (int x = 58; x < 200; ++x) {
      const platform::Color c = platform::ColorOf(shot.GetPixel(x, y));
      // Counts pixels in the status area that are strongly red, clearly green and low in blue, the
      // way the fill colour is; more than five shows text was drawn there.
      status_pixels += platform::GetRValue(c) > 200 && platform::GetBValue(c) < 120 &&
                       platform::GetGValue(c) > 60;
    }
  EXPECT_GT(status_pixels, 5);  // the orange status line
}

TEST_F(UpdateDlgTest, BothCachedFilesCurrentFinishInTheKeyFileTick) {
  WriteText(Cache("GameFrame.swf"), movie_);
  WriteText(Cache("hashdict.txt"), dictionary_);
  // The modal loop runs the script, which lets 10 s pass inside DoModal. The whole update finishes
  // within that call, and the dialog ends with the cancel command.
  session_.backend().SetModalScript([&](platform::CDialog&) { Tick(10); });
  EXPECT_EQ(dlg_->DoModal(), platform::kIdCancelCommand);
  EXPECT_TRUE(services_->enter_game);
  EXPECT_EQ(services_->dispatches_at_enter, 2);  // game address, then key file
  // Both cached files match the key file, so neither download is asked; only the asynUrl request
  // follows the key file.
  EXPECT_EQ(services_->Count(3) + services_->Count(4), 0);
  EXPECT_EQ(services_->Count(5), 1);
  EXPECT_EQ(services_->sent[1].second, "http://127.0.0.1:1/asyn");
  EXPECT_EQ(dlg_->GetProgressPos(), 1000);
  EXPECT_EQ(dlg_->GetStatusText(), "step 4 of 4 (100%)");
  EXPECT_EQ(services_->flash_vars, "a=1");
  EXPECT_EQ(services_->resources.LookupCheckValue("res/a.png"), 77);  // dictionary loaded
  EXPECT_FALSE(UpdateDlg::IsAlive());
  EXPECT_EQ(session_.backend().ActiveTimerCount(), 0u);  // no timer ran at all
}

TEST_F(UpdateDlgTest, OnlyTheStaleMovieIsDownloaded) {
  WriteText(Cache("GameFrame.swf"), "an older movie");
  WriteText(Cache("hashdict.txt"), dictionary_);
  Open();
  Tick(5);
  EXPECT_EQ(services_->Count(3), 0);
  ASSERT_EQ(services_->Count(4), 1);
  const std::string& movie_address = services_->sent.back().second;
  EXPECT_EQ(movie_address.rfind("http://127.0.0.1:1/cdn/GameFrame.swf?", 0), 0u) << movie_address;
  // The third delivery, the movie's answer, is the one that enters the game: game address, key
  // file, movie.
  EXPECT_EQ(services_->dispatches_at_enter, 3);
  EXPECT_EQ(ReadText(Cache("GameFrame.swf")), movie_);
  EXPECT_FALSE(dlg_->IsWindow());
  EXPECT_EQ(dlg_->GetProgressPos(), 1000);
}

TEST_F(UpdateDlgTest, BothDownloadedWithTheDictionaryEntryInOtherLetterCase) {
  services_->server[3] = [this](const std::string&) {
    // The entry is named in other letter case, yet it must be found and stored as hashdict.txt.
    return Answer{true, ToString(Zip("HashDict.TXT", dictionary_))};
  };
  Open();
  Tick(5);
  EXPECT_TRUE(services_->enter_game);
  EXPECT_EQ(ReadText(Cache("hashdict.txt")), dictionary_);
  EXPECT_EQ(ReadText(Cache("GameFrame.swf")), movie_);
  EXPECT_EQ(services_->resources.LookupCheckValue("res/a.png"), 77);
}

TEST_F(UpdateDlgTest, UnsignedKeyValuesMatchByLowBits) {
  // Contents whose check values are negative as signed numbers.
  std::string movie = "m", dictionary;
  // Tries "m", "m0", "m1", … until the check value is negative as a signed number; the dictionary
  // search below works the same way with ever-new records.
  for (int i = 0; CheckValue("GameFrame.swf", movie) >= 0; ++i) movie = "m" + std::to_string(i);
  for (int i = 0;
       CheckValue("hashdict.txt", dictionary = Dictionary("r" + std::to_string(i), i)) >= 0;)
    ++i;
  WriteText(Cache("GameFrame.swf"), movie);
  WriteText(Cache("hashdict.txt"), dictionary);
  // The values are printed as unsigned, for example -1 as 4294967295, and separated by three
  // blanks. Matching them must still find both files current.
  SetKeyFile(std::to_string(static_cast<uint32_t>(CheckValue("GameFrame.swf", movie))) + "   " +
             std::to_string(static_cast<uint32_t>(CheckValue("hashdict.txt", dictionary))));
  Open();
  Tick(3);
  EXPECT_TRUE(services_->enter_game);
  EXPECT_EQ(services_->Count(3) + services_->Count(4), 0);
}

TEST_F(UpdateDlgTest, KeyFileWithoutABlankStopsTheFlow) {
  SetKeyFile("12345");
  Open();
  Tick(5);
  EXPECT_EQ(services_->Count(3) + services_->Count(4), 0);
  EXPECT_FALSE(services_->enter_game);
  EXPECT_TRUE(dlg_->IsWindow());
  // The flow stops after the key file, at two stages of 250 each; the bar stays at 500 and the
  // window stays open.
  EXPECT_EQ(dlg_->GetProgressPos(), 500);
  EXPECT_EQ(dlg_->GetStatusText(), "step 2 of 4 (100%)");
}

TEST_F(UpdateDlgTest, BadDictionaryArchivesAreReported) {
  struct Case {
    std::string body;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"this is not a zip", "hashdict OpenZip fail"},
      {ToString(Zip("other.txt", "x")), "hashdict not found"},
      {ToString(Zip("hashdict.txt", "")), "hashdict not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Each case gets its own session, services and dialog. They copy the fixture's answers and
    // replace only tag 3, so the message boxes of one case are not counted in the next.
    Session session;
    ScriptedServices services(config_, dir_.path() + "/cache/");
    services.server = services_->server;
    // `c` is captured by reference, which holds because the dialog using it ends with this loop
    // pass.
    services.server[3] = [&](const std::string&) { return Answer{true, c.body}; };
    UpdateDlg dlg(services);
    services.dialog = &dlg;
    dlg.SetGameAddress("http://127.0.0.1:1/startgame");
    ASSERT_TRUE(dlg.Create(true));
    services.Tick(session, 5);
    ASSERT_EQ(session.boxes().size(), 1u);
    EXPECT_EQ(session.boxes()[0].text, c.message);
    EXPECT_FALSE(dlg.IsDictionaryReady());
    EXPECT_TRUE(dlg.IsMovieReady());
    EXPECT_FALSE(services.enter_game);
    EXPECT_EQ(services.Count(3), 1);  // not asked again
  }
}

TEST_F(UpdateDlgTest, AnswerDuringAMessageBoxWaitsForTheOneInProgress) {
  // A box runs a nested loop, in which another answer is posted and run.
  bool movie_ready_in_box = true;
  // Showing the box delivers a movie answer inside it. The dialog must not apply that answer until
  // it has finished handling the answer that opened the box.
  platform::SetMessageBoxPresenter([&](std::string_view, std::string_view, unsigned) {
    dlg_->OnResponse(4, true, Bytes(movie_), "http://127.0.0.1:1/cdn/GameFrame.swf", {});
    movie_ready_in_box = dlg_->IsMovieReady();
    return platform::kIdOk;
  });
  services_->server[3] = [](const std::string&) { return Answer{true, "not a zip"}; };
  // The movie request itself fails with HTTP 500, so the movie can only be ready through the
  // answer given inside the box.
  services_->server[4] = [](const std::string&) { return Answer{false, "", {500, ""}}; };
  Open();
  Tick(3);
  EXPECT_FALSE(movie_ready_in_box);
  EXPECT_TRUE(dlg_->IsMovieReady());
  EXPECT_FALSE(services_->enter_game);
}

TEST_F(UpdateDlgTest, FailuresRetryAfterAPauseAndSetTheirStagePositions) {
  int key_failures = 1, dictionary_failures = 1, movie_failures = 2;
  const auto key = services_->server[2];
  // The counters are captured by reference and the previous answer by value. The first sends fail,
  // and later ones are passed to the saved answer.
  services_->server[2] = [&, key](const std::string& a) {
    return key_failures-- > 0 ? Answer{false, "not found", {404, ""}} : key(a);
  };
  const auto dict = services_->server[3];
  services_->server[3] = [&, dict](const std::string& a) {
    // A success with an empty body counts as a failure too, logged as "HTTP 200 with an empty
    // body".
    return dictionary_failures-- > 0 ? Answer{true, ""} : dict(a);  // empty body fails too
  };
  const auto movie = services_->server[4];
  services_->server[4] = [&, movie](const std::string& a) {
    return movie_failures-- > 0 ? Answer{false, "", {0, "Connection reset by peer"}} : movie(a);
  };
  Open();
  Tick();  // game address: 250
  EXPECT_EQ(dlg_->GetProgressPos(), 250);
  Tick();  // key file fails
  EXPECT_EQ(dlg_->GetProgressPos(), 500);
  const std::string key_address = services_->sent.back().second;
  EXPECT_EQ(dlg_->GetStatusText().rfind("failed:h", 0), 0u) << dlg_->GetStatusText();
  EXPECT_TRUE(dlg_->GetStatusText().ends_with(" — retrying in 2 s")) << dlg_->GetStatusText();
  ExpectStatusFits();
  EXPECT_TRUE(Logged("request 2 failed (HTTP 404): " + key_address));
  EXPECT_EQ(services_->Count(2), 1);
  Tick();  // 1 s left
  EXPECT_TRUE(dlg_->GetStatusText().ends_with(" — retrying in 1 s")) << dlg_->GetStatusText();
  EXPECT_EQ(services_->Count(2), 1);
  Tick();  // the pause is over: the same address again
  EXPECT_EQ(services_->Count(2), 2);
  EXPECT_EQ(services_->sent.back().second, key_address);
  EXPECT_TRUE(dlg_->GetStatusText().ends_with(" — retrying")) << dlg_->GetStatusText();
  Tick();  // key file arrives: both downloads asked; two stages done
  EXPECT_EQ(dlg_->GetProgressPos(), 500);
  EXPECT_EQ(dlg_->FailuresInARow(2), 0);
  Tick();                                  // dictionary and movie fail
  // Each finished stage adds 250 and a failing stage sets its own position; the movie's failure is
  // handled after the dictionary's, so the bar shows 750.
  EXPECT_EQ(dlg_->GetProgressPos(), 750);  // the movie's failure comes last
  EXPECT_TRUE(Logged("request 3 failed (HTTP 200 with an empty body)"));
  EXPECT_TRUE(Logged("request 4 failed (Connection reset by peer)"));
  Tick(2);  // both sent again after 2 s
  EXPECT_EQ(services_->Count(3), 2);
  EXPECT_EQ(services_->Count(4), 2);
  Tick();  // dictionary stored, movie fails again: 4 s this time
  EXPECT_EQ(dlg_->GetProgressPos(), 750);
  // Two movie failures in a row double the pause to 4 s. After 3 more seconds nothing has been
  // resent; the fourth second sends it and the next delivers it.
  EXPECT_EQ(dlg_->FailuresInARow(4), 2);
  Tick(3);
  EXPECT_EQ(services_->Count(4), 2);
  EXPECT_FALSE(services_->enter_game);
  Tick();
  EXPECT_EQ(services_->Count(4), 3);
  Tick();
  EXPECT_TRUE(services_->enter_game);
  EXPECT_EQ(dlg_->GetProgressPos(), 1000);
}

TEST_F(UpdateDlgTest, ServerDownRetriesWithGrowingPausesUntilItIsBack) {
  // The site refuses connections for the first eight attempts.
  int down = 8;
  const auto site = services_->server[1];
  services_->server[1] = [&, site](const std::string& a) {
    // `down` counts down once per send, so the ninth attempt reaches the real answer.
    return down-- > 0 ? Answer{false, "", {0, "Couldn't connect to server"}} : site(a);
  };
  Open();
  Tick(300);
  // Each answer comes a tick after its request; the pause starts then:
  // 2, 4, 8, 16, 32, 60, 60, 60 s.
  const std::vector<uint32_t> at = SentAt(1);
  ASSERT_EQ(at.size(), 9u);
  std::vector<uint32_t> gaps;
  for (size_t i = 1; i < at.size(); ++i) gaps.push_back(at[i] - at[i - 1]);
  // Each gap is 1 s for the failing answer plus that failure's pause, for example 1000+2000 = 3000
  // and 1000+60000 = 61000. The gaps add up to 250 s, within the 300 ticked.
  EXPECT_EQ(gaps, (std::vector<uint32_t>{3000, 5000, 9000, 17000, 33000, 61000, 61000, 61000}));
  EXPECT_TRUE(
      Logged("request 1 failed (Couldn't connect to server): "
             "http://127.0.0.1:1/startgame?connectPort=9027&clientversionz=2"));
  EXPECT_TRUE(services_->enter_game);
  EXPECT_EQ(dlg_->GetProgressPos(), 1000);
}

TEST_F(UpdateDlgTest, CloseButtonEndsTheWaitForARetry) {
  services_->server[2] = [](const std::string&) { return Answer{false, "", {500, ""}}; };
  Open();
  Tick(2);  // key file failed
  ASSERT_TRUE(dlg_->GetStatusText().ends_with(" — retrying in 2 s")) << dlg_->GetStatusText();
  // (210, 10) lies on the close button, which the settings place at x 200, y 4, 24 by 20 pixels.
  session_.Click(*dlg_, {210, 10});
  EXPECT_EQ(services_->restarts, 1);
  EXPECT_FALSE(dlg_->IsWindow());
  const size_t sent = services_->sent.size();
  Tick(120);
  // The pending retry must not send again after the dialog is closed, even over 120 s.
  EXPECT_EQ(services_->sent.size(), sent);
  EXPECT_FALSE(services_->enter_game);
}

TEST_F(UpdateDlgTest, LongAddressIsShortenedInItsMiddle) {
  // A dialog as wide as the sample skin's.
  const std::vector<uint8_t> package = Package(480);
  LauncherConfig config;
  ASSERT_TRUE(config.OpenArchive(package.data(), package.size()));
  ASSERT_TRUE(config.LoadSettingsEntry());
  ASSERT_TRUE(config.LoadConfig());
  ScriptedServices services(config, dir_.path() + "/cache/");
  services.server[1] = [](const std::string&) { return Answer{false, "", {503, ""}}; };
  UpdateDlg dlg(services);
  services.dialog = &dlg;
  std::string address = "http://127.0.0.1:1/";
  for (int i = 0; i < 20; ++i) address += "folder" + std::to_string(i) + "/";
  address += "startgame";
  dlg.SetGameAddress(address);
  ASSERT_TRUE(dlg.Create(true));
  // The status area is the skin's width less 58 and 16 pixels: 480-58-16 = 406.
  EXPECT_EQ(dlg.StatusWidth(), 480 - 58 - 16);
  services.Tick(session_, 1);
  const std::string& status = dlg.GetStatusText();
  EXPECT_EQ(status.rfind("failed:http://127.0.0.1:", 0), 0u) << status;
  EXPECT_NE(status.find("…"), std::string::npos) << status;
  // The address is cut in its middle, so the start of the address, the end of the query and the
  // retry note all stay visible.
  EXPECT_TRUE(status.ends_with("clientversionz=2 — retrying in 2 s")) << status;
  EXPECT_LE(dlg.MeasureStatus(status), dlg.StatusWidth()) << status;
  // The whole address stays in the log.
  EXPECT_TRUE(
      Logged("request 1 failed (HTTP 503): " + address + "?connectPort=9027&clientversionz=2"));
}

TEST_F(UpdateDlgTest, TagFiveAndLateAnswersAreDropped) {
  Open();
  Tick();
  const std::string status = dlg_->GetStatusText();
  const int pos = dlg_->GetProgressPos();
  // Tag 5 answers and unknown tags leave both the status line and the progress unchanged.
  dlg_->OnResponse(5, true, Bytes("x"), "http://127.0.0.1:1/asyn", {});
  dlg_->OnResponse(9, true, Bytes("x"), "http://127.0.0.1:1/other", {});
  EXPECT_EQ(dlg_->GetStatusText(), status);
  EXPECT_EQ(dlg_->GetProgressPos(), pos);

  // The close button restarts the launcher; answers after it are dropped.
  session_.Click(*dlg_, {210, 10});
  EXPECT_EQ(services_->restarts, 1);
  EXPECT_FALSE(dlg_->IsWindow());
  EXPECT_FALSE(UpdateDlg::IsAlive());
  const size_t sent = services_->sent.size();
  // An answer after the close button must send no retry and change no status.
  dlg_->OnResponse(2, false, {}, "http://127.0.0.1:1/cdn/hashkey.txt", {});
  EXPECT_EQ(services_->sent.size(), sent);
  EXPECT_EQ(dlg_->GetStatusText(), status);
  EXPECT_FALSE(services_->enter_game);
}

TEST_F(UpdateDlgTest, KeysDoNotCloseAndTheSkinDrags) {
  services_->server[1] = [](const std::string&) { return Answer{false, ""}; };
  Open();
  session_.PressKey(*dlg_, platform::kVkEscape);
  session_.PressKey(*dlg_, platform::kVkReturn);
  EXPECT_TRUE(dlg_->IsWindow());
  session_.RButtonDown(*dlg_, {30, 30});
  EXPECT_TRUE(dlg_->IsWindow());

  const CRect before = dlg_->GetWindowRect();
  session_.LButtonDown(*dlg_, {30, 30});
  // Dragging with the left button by (20, 10) must move the window by the same offset.
  session_.MouseMove(*dlg_, {50, 40}, platform::kMkLButton);
  session_.LButtonUp(*dlg_, {50, 40});
  CRect moved = before;
  moved.OffsetRect(20, 10);
  EXPECT_EQ(dlg_->GetWindowRect(), moved);
  session_.MouseMove(*dlg_, {60, 60});  // no longer dragging
  EXPECT_EQ(dlg_->GetWindowRect(), moved);
}

TEST_F(UpdateDlgTest, BindFailureSendsNothing) {
  // A negative port from BindPort must stop the dialog before any request, with one message box.
  services_->bind_result = -2;
  Open();
  Tick(2);
  EXPECT_TRUE(services_->sent.empty());
  ASSERT_EQ(session_.boxes().size(), 1u);
  EXPECT_EQ(session_.boxes()[0].text, "Bind port fail");
}

TEST_F(UpdateDlgTest, MissingImageOpensWithoutStarting) {
  // A package holding only the settings file, with no images.
  config::ZipWriter zip;
  ASSERT_TRUE(zip.Add("config/cg.txt", std::string_view(kSettings)));
  std::vector<uint8_t> package = *zip.Finish();
  LauncherConfig config;
  ASSERT_TRUE(config.OpenArchive(package.data(), package.size()));
  ASSERT_TRUE(config.LoadSettingsEntry());
  ASSERT_TRUE(config.LoadConfig());
  ScriptedServices services(config, dir_.path() + "/cache/");
  UpdateDlg dlg(services);
  // Create still succeeds, but the dialog never starts or counts as alive; it shows one box and
  // sends nothing while time passes.
  ASSERT_TRUE(dlg.Create(true));
  EXPECT_FALSE(dlg.IsStarted());
  EXPECT_FALSE(UpdateDlg::IsAlive());
  ASSERT_EQ(session_.boxes().size(), 1u);
  EXPECT_EQ(session_.boxes()[0].text, "读取图片失败");
  session_.AdvanceTime(3000);
  EXPECT_EQ(services.dispatches, 0);
  EXPECT_TRUE(services.sent.empty());
}

}  // namespace
}  // namespace update
