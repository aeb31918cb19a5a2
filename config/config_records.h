#pragma once
// Settings of the launcher: the records of numbered sections and
// every key of section "global". Member names are the settings keys.
//
// Texts are UTF-8 and already cut to their field width (the settings format gives the
// width in bytes including the terminating zero, so a text holds at most
// width - 1 bytes; a longer value is cut at a UTF-8 character boundary).

#include <cstdint>
#include <string>
#include <vector>

// Section "link%d" (launcher window).
struct LinkRecord {
  std::string url = "_blank";  // width 256
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t type = 0;  // 1 address button, 2 minimise, 3 close, 4 html area
};

// Section "menu%d" (game window settings menu).
struct MenuRecord {
  std::string title;  // width 32
  int32_t type = 0;
};

// Section "gamePic%d" (rectangles on "config/style.png").
struct PicRecord {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t interval = 0;
  int32_t count = 0;
};

// Section "gamebutton%d" (game window buttons).
struct ButtonRecord {
  int32_t x = 0;
  int32_t y = 0;
  int32_t type = 0;
  int32_t image = 0;         // picture number (1-based)
  uint32_t color = 16777215;  // 0x00BBGGRR
  std::string title;          // width 32
  std::string url;            // width 256
  std::string tips;           // width 32
};

// Field widths in bytes (terminator included).
namespace config::width {
inline constexpr size_t kGameheader = 64, kTitle = 128, kLoginPhpName = 32,
                        kGameClientPhpName = 32, kFrom = 64, kInitname = 64, kFirstUrl = 128,
                        kNotityTitle = 64, kNotifyCloseTitle = 64, kClearFlashTitle = 64,
                        kClearFlashMsg = 128, kVersionUrl = 128, kExeUrl = 128, kServer = 64,
                        kVersion = 64, kCloseMsg = 64, kSpid = 20, kHashkey = 32,
                        kHashdicttxt = 32, kHashdictzip = 32, kAesKey = 32, kSwf = 32,
                        kSuffix = 48, kLogintexts = 64, kLinkUrl = 256, kMenuTitle = 32,
                        kButtonTitle = 32, kButtonUrl = 256, kButtonTips = 32,
                        kUpdatePublicKey = 128, kIpEchoAddress = 128;
}  // namespace config::width

// The built-in aesKey (exactly 16 bytes), used when the file has none.
inline constexpr char kDefaultAesKey[] = "ZkLauncher2012Ak";

struct ConfigSettings {
  // Counts as read (linkCount >= 1 after a successful load; the lists hold
  // exactly max(count, 0) records).
  int32_t linkCount = 0;
  int32_t menuCount = 0;
  int32_t picCount = 0;
  int32_t gameButtonCount = 0;

  std::string gameheader;
  std::vector<LinkRecord> links;     // link1 .. linkN  -> links[0 .. N-1]
  std::vector<PicRecord> pics;       // gamePic1 ..     -> pics[0 ..]
  std::vector<ButtonRecord> buttons; // gamebutton1 ..  -> buttons[0 ..]

  // Stored, no effect anywhere.
  int32_t top = 0, left = 0, right = 0, bottom = 0;
  int32_t topLeftImage = 0, topRightImage = 0, bottomLeftImage = 0, bottomRight = 0;
  int32_t topImage = 0, leftImage = 0;
  int32_t logx = 0, logy = 0;
  int32_t titlex = 0, titley = 0, titleWidth = 0, titleHeight = 0;
  int32_t htmlHeadHeight = 0;
  int32_t force = 0;

  std::string title;
  std::string loginPhpName = "login.php";
  std::string gameClientPhpName = "game_client.php";
  std::string from;
  // Base address of the IP-echo page ("/ic.asp" is appended) that tells the
  // game window this machine's public address (width 128); empty: not asked,
  // the address is reported as 127.0.0.1.
  std::string ipEchoAddress;
  std::string initname;
  std::string firstUrl;

  bool BoLihk = false;
  bool BoRegedit = false;

  std::string notityTitle;
  std::string notifyCloseTitle;
  std::string clearFlashTitle;
  std::string clearFlashMsg;
  std::string versionUrl;
  std::string exeUrl;
  // Hex of the Ed25519 public key that signs published launchers (width
  // 128); empty: no new launcher is ever installed.
  std::string updatePublicKey;

  int32_t port = 80;
  std::string server;
  std::string version;
  std::string closeMsg;
  std::string spid = "qmvr_tok";
  std::string hashkey = "hashkey.txt";
  std::string hashdicttxt = "hashdict.txt";
  std::string hashdictzip = "hashdict.zip";
  std::string aesKey = kDefaultAesKey;
  std::string swf = "GameFrame.swf";
  std::string suffix = "cbp,swf,zip,txt,dat";

  uint32_t titleColor = 16777215;
  uint32_t loginCenterColor = 16777215;
  int32_t minGameWidth = 800;
  int32_t minGameHeight = 600;
  int32_t loginWidth = 800;
  int32_t loginHeight = 600;
  bool BoPlaySwf = false;
  int32_t connectPort = 0;
  std::string logintexts;
  int32_t loginTextX = 0;
  int32_t loginTextY = 0;

  std::vector<MenuRecord> menus;     // menu1 .. -> menus[0 ..]
  std::vector<std::string> tipmsgs;  // tipmsg1 .. tipmsg5 (always 5 after load; no width)
  std::vector<int32_t> edgeImages;   // edgeImage1 .. edgeImage8 (always 8 after load)
};
