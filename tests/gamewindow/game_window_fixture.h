/*
 * Builds, in memory, a configuration package for the game window tests and provides a fake movie
 * player that records its calls. MakePackage fills in the settings text, paints a style sheet and
 * a logo, zips the three entries and opens them through LauncherConfig. StyleSheet paints each
 * frame piece in its own colour at the rectangle its settings section names, so a screen pixel can
 * be traced back to a piece. FakePlayer writes every call into a PlayerLog that the test owns. The
 * log must outlive every FakePlayer built on it.
 */
#pragma once
// What the game window tests share: a configuration package with a small
// skin (the shipped frame piece sizes, eight title-bar buttons and one with a
// picture out of range) and a fake movie player that records what it is
// told.

#include <memory>
#include <string>
#include <vector>

#include "config/launcher_config.h"
#include "config/zip_writer.h"
#include "flash/player_peer.h"
#include "platform/bitmap.h"
#include "tests/platform/test_images.h"

namespace gamewindow_test {

using platform::CBitmap;
using platform::CRect;
using platform::OpaqueArgb;
using platform::RGB;

// Frame pieces as shipped (6×27, 58×27, 6×27, 3×2, 3×2, 4×5, 2×3, 4×5),
// buttons of 28×26 with three images each, one button with a picture
// number out of range.
inline constexpr char kSettings[] = R"(
[global]
linkCount=1
title=Star
version=1.0
titleColor=65535
titlex=140
titley=6
logx=8
logy=2
minGameWidth=1000
minGameHeight=640
edgeImage1=1
edgeImage2=2
edgeImage3=3
edgeImage4=4
edgeImage5=5
edgeImage6=6
edgeImage7=7
edgeImage8=8
menuCount=5
picCount=16
gameButtonCount=9
notityTitle=Star tray
notifyCloseTitle=Quit
closeMsg=Really quit?
initname=Star Launcher
clearFlashTitle=Clear
clearFlashMsg=Clear the cache?
from=%s
swf=GameFrame.swf
[link1]
type=4
[menu1]
title=Restart
type=1
[menu2]
title=Clear cache
type=2
[menu3]
title=Full screen
type=3
[menu4]
title=Version V
type=4
[menu5]
title=Start with the system
type=5
[gamePic1]
x=0
width=6
height=27
[gamePic2]
x=8
width=58
height=27
[gamePic3]
x=68
width=6
height=27
[gamePic4]
x=76
width=3
height=2
[gamePic5]
x=80
width=3
height=2
[gamePic6]
x=84
width=4
height=5
[gamePic7]
x=90
width=2
height=3
[gamePic8]
x=94
width=4
height=5
[gamePic9]
x=0
y=32
width=28
height=26
interval=2
[gamePic10]
x=30
y=32
width=28
height=26
interval=2
[gamePic11]
x=60
y=32
width=28
height=26
interval=2
[gamePic12]
x=90
y=32
width=28
height=26
interval=2
[gamePic13]
x=120
y=32
width=28
height=26
interval=2
[gamePic14]
x=150
y=32
width=28
height=26
interval=2
[gamePic15]
x=180
y=32
width=28
height=26
interval=2
[gamePic16]
x=210
y=32
width=28
height=26
interval=2
[gamebutton1]
x=-28
y=0
type=5
image=9
[gamebutton2]
x=-58
y=0
type=6
image=10
[gamebutton3]
x=-58
y=0
type=10
image=11
[gamebutton4]
x=-88
y=0
type=7
image=12
[gamebutton5]
x=-118
y=0
type=8
image=13
[gamebutton6]
x=-148
y=0
type=11
image=14
[gamebutton7]
x=-178
y=0
type=12
image=15
url=http://127.0.0.1:1/pay?a=1;b=2
[gamebutton8]
x=-208
y=0
type=13
image=16
title=Event
color=255
[gamebutton9]
x=-238
y=0
type=1
image=99
)";

// Indexed like kPieceRects, so kPieceColors[k] is the colour of picture k+1 (edgeImage k+1).
inline constexpr platform::Color kPieceColors[8] = {
    RGB(200, 0, 0),   RGB(0, 200, 0),   RGB(0, 0, 200),  RGB(200, 200, 0),
    RGB(0, 200, 200), RGB(200, 0, 200), RGB(90, 90, 90), RGB(250, 120, 0)};
// StyleSheet paints only the first 28×26 image of picture 9, which belongs to the button at x=-28;
// the rest of that picture stays black.
inline constexpr platform::Color kCloseNormal = RGB(10, 20, 30);
inline constexpr platform::Color kLogo = RGB(1, 2, 250);
inline constexpr char kFlashVars[] = "user=1,server=2&x<y";

// Piece rectangles of the sheet above, in picture order.
inline const CRect kPieceRects[8] = {{0, 0, 6, 27},  {8, 0, 66, 27}, {68, 0, 74, 27},
                                     {76, 0, 79, 2}, {80, 0, 83, 2}, {84, 0, 88, 5},
                                     {90, 0, 92, 3}, {94, 0, 98, 5}};

// The sheet is 240 wide so it reaches the last button picture (x=210, width 28, ending at 238).
// The black fill makes every pixel outside the painted rectangles differ from the piece colours.
inline CBitmap StyleSheet() {
  CBitmap b;
  b.Create(240, 120);
  b.Fill(OpaqueArgb(RGB(0, 0, 0)));
  for (int k = 0; k < 8; ++k) {
    const CRect& r = kPieceRects[k];
    // Rectangles are half-open: {0, 0, 6, 27} paints columns 0–5 and rows 0–26, which matches
    // gamePic1's width of 6 and height of 27.
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) b.SetPixel(x, y, OpaqueArgb(kPieceColors[k]));
  }
  for (int y = 32; y < 58; ++y)
    for (int x = 0; x < 28; ++x) b.SetPixel(x, y, OpaqueArgb(kCloseNormal));
  return b;
}

using platform_test::Solid;

// What the fake player was told.
struct PlayerLog {
  // A call to "f" with no arguments is logged as "f:"; with {"a", "b"} it is logged as "f:a|b".
  std::vector<std::string> calls;  // "name:arg|arg|..."
  std::vector<uint8_t> movie;
  bool playing = false;
  int stops = 0;
  int cache_clears = 0;
  CRect geometry;
  flash::PlayerEvents events;
  // Set by the FakePlayer constructor and cleared by its destructor.
  bool alive = false;
  bool owner_shown = true;  // false: the window is minimised or hidden
};

class FakePlayer : public flash::PlayerPeer {
 public:
  // Holds a reference, so the destructor writes into the log; the log must still exist when the
  // player is destroyed.
  explicit FakePlayer(PlayerLog& log) : log_(log) { log_.alive = true; }
  ~FakePlayer() override { log_.alive = false; }
  void SetGeometry(const CRect& rect) override { log_.geometry = rect; }
  // Visibility is ignored and does not appear in the log.
  void SetVisible(bool) override {}
  void LoadMovie(std::vector<uint8_t> movie) override { log_.movie = std::move(movie); }
  void Play() override { log_.playing = true; }
  void Stop() override {
    log_.playing = false;
    ++log_.stops;
  }
  bool IsPlaying() override { return log_.playing; }
  // The result pointer is never written, and every call reports success.
  bool CallFunction(const std::string& name, const std::vector<std::string>& args,
                    std::string*) override {
    std::string line = name + ":";
    // The separator goes before each argument except the first.
    for (size_t i = 0; i < args.size(); ++i) line += (i ? "|" : "") + args[i];
    log_.calls.push_back(line);
    return true;
  }
  void ClearCaches() override { ++log_.cache_clears; }
  void SetOwnerShown(bool shown) override { log_.owner_shown = shown; }

 private:
  PlayerLog& log_;
};

struct Package {
  std::vector<uint8_t> bytes;
  // Opened on the data of bytes; keeping both in one heap object keeps that buffer alive as long
  // as the config.
  LauncherConfig config;
};

// A configuration package with the settings above; `leave_out` names an
// image entry to omit.
inline std::unique_ptr<Package> MakePackage(const std::string& from,
                                            const std::string& leave_out = {}) {
  auto package = std::make_unique<Package>();
  std::string settings = kSettings;
  // kSettings holds a single "%s" (in from=%s), and it is replaced by `from`.
  settings.replace(settings.find("%s"), 2, from);
  config::ZipWriter zip;
  zip.Add("config/cg.txt", std::string_view(settings));
  // An empty or unmatched leave_out keeps both images; only an exact entry name drops that entry.
  if (leave_out != "config/style.png")
    zip.Add("config/style.png", platform_test::EncodePng(StyleSheet()));
  if (leave_out != "config/logo.png")
    zip.Add("config/logo.png", platform_test::EncodePng(Solid(20, 20, kLogo)));
  package->bytes = *zip.Finish();
  // The steps short-circuit in order (archive, settings entry, parse), and the first failure makes
  // MakePackage return null.
  if (!package->config.OpenArchive(package->bytes.data(), package->bytes.size()) ||
      !package->config.LoadSettingsEntry() || !package->config.LoadConfig())
    return nullptr;
  return package;
}

}  // namespace gamewindow_test
