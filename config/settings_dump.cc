/*
 * Flattens a ConfigSettings into text lines of the form "section.key=value", one per value. Global
 * keys come first under the section "global", in a fixed order. Then come the numbered lists: edge
 * images, tip messages, links, menus, pictures and game buttons, each numbered from 1. The Dumper
 * helper turns each field type into text, and the G macro takes the key name from the field's own
 * name.
 */
#include "config/settings_dump.h"

#include <string_view>

namespace config {
namespace {

class Dumper {
 public:
  explicit Dumper(std::vector<std::string>* out) : out_(out) {}
  // Each line is built as section, '.', key, '=', value; the 2 extra reserved bytes are the
  // separators. For example ("link1", "url", "a") gives "link1.url=a".
  void Add(std::string_view section, std::string_view key, std::string_view value) {
    std::string line;
    line.reserve(section.size() + key.size() + value.size() + 2);
    line.append(section).append(".").append(key).append("=").append(value);
    out_->push_back(std::move(line));
  }
  void Add(std::string_view section, std::string_view key, const std::string& value) {
    Add(section, key, std::string_view(value));
  }
  // Without this overload, a string literal would pick the bool overload, because a
  // pointer-to-bool conversion ranks above the user-defined conversion to string_view.
  void Add(std::string_view section, std::string_view key, const char* value) {
    Add(section, key, std::string_view(value));
  }
  // Integers are written in decimal by std::to_string; a negative int32_t keeps its minus sign.
  void Add(std::string_view section, std::string_view key, int32_t value) {
    Add(section, key, std::to_string(value));
  }
  void Add(std::string_view section, std::string_view key, uint32_t value) {
    Add(section, key, std::to_string(value));
  }
  // Booleans are written as "1" or "0".
  void Add(std::string_view section, std::string_view key, bool value) {
    Add(section, key, value ? "1" : "0");
  }

 private:
  // Not owned: the vector must outlive the Dumper.
  std::vector<std::string>* out_;
};

}  // namespace

std::vector<std::string> DumpSettings(const ConfigSettings& s) {
  std::vector<std::string> lines;
  Dumper d(&lines);
  const std::string_view g = "global";
// Stringizing makes the key the field's name, so G(port) becomes d.Add("global", "port", s.port),
// and the field's type picks the Add overload.
#define G(key) d.Add(g, #key, s.key)
  G(gameheader);
  G(linkCount);
  G(left);
  G(right);
  G(top);
  G(bottom);
  G(topLeftImage);
  G(topRightImage);
  G(bottomLeftImage);
  G(bottomRight);
  G(topImage);
  G(leftImage);
  G(htmlHeadHeight);
  G(minGameWidth);
  G(minGameHeight);
  G(loginWidth);
  G(loginHeight);
  // The keys are numbered from 1, so edgeImages[0] is written as "edgeImage1".
  for (size_t k = 0; k < s.edgeImages.size(); ++k) {
    d.Add(g, "edgeImage" + std::to_string(k + 1), s.edgeImages[k]);
  }
  G(titleColor);
  G(loginCenterColor);
  G(title);
  G(firstUrl);
  G(BoRegedit);
  G(BoLihk);
  G(notityTitle);
  G(notifyCloseTitle);
  G(initname);
  G(suffix);
  G(from);
  G(ipEchoAddress);
  G(clearFlashTitle);
  G(clearFlashMsg);
  G(closeMsg);
  G(versionUrl);
  G(exeUrl);
  G(updatePublicKey);
  G(server);
  G(version);
  G(spid);
  G(loginPhpName);
  G(gameClientPhpName);
  G(hashkey);
  G(hashdicttxt);
  G(hashdictzip);
  G(BoPlaySwf);
  G(swf);
  G(aesKey);
  G(port);
  G(menuCount);
  G(logintexts);
  G(loginTextX);
  G(loginTextY);
  G(logx);
  G(logy);
  G(titlex);
  G(titley);
  G(titleWidth);
  G(titleHeight);
  G(force);
  G(connectPort);
  for (size_t k = 0; k < s.tipmsgs.size(); ++k) {
    d.Add(g, "tipmsg" + std::to_string(k + 1), s.tipmsgs[k]);
  }
  // The number of [linkN] sections comes from the records actually held, not from the linkCount
  // line written above.
  for (size_t n = 0; n < s.links.size(); ++n) {
    const LinkRecord& r = s.links[n];
    std::string sec = "link" + std::to_string(n + 1);
    d.Add(sec, "url", r.url);
    d.Add(sec, "x", r.x);
    d.Add(sec, "y", r.y);
    d.Add(sec, "width", r.width);
    d.Add(sec, "height", r.height);
    d.Add(sec, "type", r.type);
  }
  for (size_t n = 0; n < s.menus.size(); ++n) {
    const MenuRecord& r = s.menus[n];
    std::string sec = "menu" + std::to_string(n + 1);
    d.Add(sec, "title", r.title);
    d.Add(sec, "type", r.type);
  }
  // picCount is written just before the gamePicN sections it counts; gameButtonCount is placed the
  // same way before the gamebuttonN sections.
  G(picCount);
  for (size_t n = 0; n < s.pics.size(); ++n) {
    const PicRecord& r = s.pics[n];
    std::string sec = "gamePic" + std::to_string(n + 1);
    d.Add(sec, "x", r.x);
    d.Add(sec, "y", r.y);
    d.Add(sec, "width", r.width);
    d.Add(sec, "height", r.height);
    d.Add(sec, "interval", r.interval);
    d.Add(sec, "count", r.count);
  }
  G(gameButtonCount);
  for (size_t n = 0; n < s.buttons.size(); ++n) {
    const ButtonRecord& r = s.buttons[n];
    std::string sec = "gamebutton" + std::to_string(n + 1);
    d.Add(sec, "x", r.x);
    d.Add(sec, "y", r.y);
    d.Add(sec, "type", r.type);
    d.Add(sec, "image", r.image);
    d.Add(sec, "color", r.color);
    d.Add(sec, "title", r.title);
    d.Add(sec, "url", r.url);
    d.Add(sec, "tips", r.tips);
  }
#undef G
  return lines;
}

}  // namespace config
