// The command channel with the game movie: outgoing requests, incoming
// requests and their commands, end to end through the control.

#include "flash/script_bridge.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "fake_player.h"
#include "flash/invoke_text.h"
#include "flash/shockwave_flash.h"
#include "zklib/string/strings.h"

namespace flash {
namespace {

using flash_test::FakePlayer;
using flash_test::FakePlayerFactory;
using flash_test::OwnerDialog;
using flash_test::PlayerCall;
using platform::CRect;

// Converts a UTF-8 literal into UTF-16; a failed conversion fails the test.
std::u16string U16(std::string_view utf8) {
  std::u16string out;
  EXPECT_TRUE(zklib::string::Utf8ToUtf16(utf8, out));
  return out;
}

// Builds the expected request by plain concatenation with no escaping, so outputs compared with it
// must carry their arguments raw.
std::string Frame(const char* name, std::vector<std::string> args) {
  std::string s = std::string("<invoke name=\"") + name + "\"><arguments>";
  for (const std::string& a : args) s += "<string>" + a + "</string>";
  return s + "</arguments></invoke>";
}

// ClientCallJs notifications put the call's code first (6 for the function key, 1 for a close
// request), while _InitGameParams takes its text as its only argument.
TEST(BuildCallMovieRequest, ExamplesByteForByte) {
  EXPECT_EQ(BuildCallMovieRequest(MovieCall::kFunctionKey, {"4"}),
            "<invoke name=\"ClientCallJs\"><arguments><string>6</string><string>4</string>"
            "</arguments></invoke>");
  EXPECT_EQ(BuildCallMovieRequest(MovieCall::kCloseRequest),
            "<invoke name=\"ClientCallJs\"><arguments><string>1</string></arguments></invoke>");
  EXPECT_EQ(BuildCallMovieRequest(MovieCall::kInitGameParams, {"user=7&key=a,b<c>"}),
            "<invoke name=\"_InitGameParams\"><arguments><string>user=7&key=a,b<c></string>"
            "</arguments></invoke>");
  // The flash variables go out as they stand: no cut, no split.
  const std::string percent = "100%d,%s" + std::string(80, 'v');
  EXPECT_EQ(BuildCallMovieRequest(MovieCall::kInitGameParams, {percent}),
            Frame("_InitGameParams", {percent}));
  EXPECT_EQ(BuildCallMovieRequest(MovieCall::kInitGameParams, {""}),
            Frame("_InitGameParams", {""}));
  // With no argument, _InitGameParams still sends one empty string.
  EXPECT_EQ(BuildCallMovieRequest(MovieCall::kInitGameParams), Frame("_InitGameParams", {""}));
}

// Notification arguments are joined, cut at 63 bytes without splitting a UTF-8 character, split at
// commas, stripped of empty pieces and limited to 8.
TEST(BuildCallMovieRequest, FurtherArgumentsAreCutThenSplitAtCommas) {
  const std::string x60(60, 'x');
  const std::string x62(62, 'x');
  struct Case {
    MovieCall call;
    std::string formatted;  // one argument
    std::vector<std::string> tokens;
  };
  // x60 + ",bcdefg" is cut to x60 + ",bc", which splits into x60 and "bc"; x62 + é is 64 bytes and
  // byte 63 falls inside é, so the whole character goes, while with 61 x's é ends exactly at byte
  // 63 and stays.
  const Case cases[] = {
      {MovieCall::kRightButtonDown, "100,200", {"100", "200"}},
      {MovieCall::kRightButtonUp, "-20,5", {"-20", "5"}},
      {MovieCall::kClientInfo,
       "10.0.0.2,1.2.3.4,",
       {"10.0.0.2", "1.2.3.4"}},  // empty origin: dropped
      {MovieCall::kClientInfo,
       "10.0.0.2,1.2.3.4,a,b",
       {"10.0.0.2", "1.2.3.4", "a", "b"}},  // a comma: two
      {MovieCall::kClientInfo, ",,a,,,b,,", {"a", "b"}},
      {MovieCall::kClientInfo, ",,,", {}},
      {MovieCall::kClientInfo, "", {}},
      {MovieCall::kClientInfo, "1,2,3,4,5,6,7,8,9,10", {"1", "2", "3", "4", "5", "6", "7", "8"}},
      {MovieCall::kFunctionKey, x60 + "abcdefg", {x60 + "abc"}},  // cut at 63 bytes
      {MovieCall::kFunctionKey, x60 + ",bcdefg", {x60, "bc"}},    // cut, then split
      {MovieCall::kFunctionKey, x62 + "\xC3\xA9", {x62}},         // no half character
      {MovieCall::kFunctionKey,
       std::string(61, 'x') + "\xC3\xA9",
       {std::string(61, 'x') + "\xC3\xA9"}},
      {MovieCall::kFunctionKey, "a&b<c", {"a&b<c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formatted);
    // The expected arguments are the call's numeric code followed by the tokens.
    std::vector<std::string> args{std::to_string(static_cast<int>(c.call))};
    args.insert(args.end(), c.tokens.begin(), c.tokens.end());
    EXPECT_EQ(BuildCallMovieRequest(c.call, {c.formatted}), Frame("ClientCallJs", args));
  }
  // Several arguments are joined with commas before the cut and the split.
  EXPECT_EQ(BuildCallMovieRequest(MovieCall::kRightButtonDown, {"1280", "-3"}),
            Frame("ClientCallJs", {"2", "1280", "-3"}));
  // FormatMovieArguments alone: 40 a's, a comma and 40 b's make 81 bytes; the cut at 63 leaves 40
  // a's, the comma and 22 b's, which split into two.
  EXPECT_EQ(FormatMovieArguments({"10.0.0.2", "1.2.3.4", ""}),
            (std::vector<std::string>{"10.0.0.2", "1.2.3.4"}));
  EXPECT_EQ(FormatMovieArguments({std::string(40, 'a'), std::string(40, 'b')}),
            (std::vector<std::string>{std::string(40, 'a'), std::string(22, 'b')}));
}

// Leading whitespace and one sign are accepted, digits are read up to the first non-digit, no
// digits give 0, and values out of int range stop at INT_MAX or INT_MIN.
TEST(ReadCommandCode, ReadsLikeAtoi) {
  const std::pair<const char*, int> cases[] = {
      {"7", 7},
      {"07", 7},
      {" 7", 7},
      {"7abc", 7},
      {"\t\n 9", 9},
      {"+4", 4},
      {"-3", -3},
      {"a", 0},
      {"", 0},
      {"- 5", 0},
      {"+", 0},
      {"10x", 10},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"99999999999", INT_MAX},
      {"-99999999999", INT_MIN},
  };
  for (const auto& [text, code] : cases) EXPECT_EQ(ReadCommandCode(text), code) << text;
}

// Records the commands carried out.
class RecordingCommands : public ClientCommands {
 public:
  void CloseNow() override { log.push_back("close"); }
  void RestartNow() override { log.push_back("restart"); }
  void TakeOver() override { log.push_back("take over"); }
  void SetButtonLink(int type, const std::string& address, bool show) override {
    log.push_back("link " + std::to_string(type) + " " + address + (show ? " show" : ""));
  }
  void SetTitleText(const std::string& title) override { log.push_back("title " + title); }
  // Calls on_info after logging so a test can start a nested call from inside this command.
  void SendClientInfo() override {
    log.push_back("info");
    if (on_info) on_info();
  }
  void FlashWhileMinimized() override { log.push_back("flash"); }
  void LeaveFullScreenIfOn() override { log.push_back("leave full screen"); }
  void EnterFullScreenIfOff() override { log.push_back("enter full screen"); }

  std::vector<std::string> log;
  std::function<void()> on_info;
};

// Codes: 1 close, 2 restart, 3 take over, 4 and 8 set links 12 and 13 from their address (only 8
// shows it), 6 sets the title, 7 sends info, 9 flashes, and 10 picks by its second text (1
// restart, 3 close, 4 leave, 5 enter full screen); 5, unknown codes and missing arguments do
// nothing.
TEST(DispatchClientCommand, CodeTable) {
  struct Case {
    std::vector<std::string> texts;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {{}, {}},
      {{"1"}, {"close"}},
      {{"1", "extra"}, {"close"}},
      {{"2"}, {"restart"}},
      {{"3"}, {"take over"}},
      {{"4", "http://a/b?c=1"}, {"link 12 http://a/b?c=1"}},
      {{"4"}, {}},
      {{"5", "text"}, {}},
      {{"6", "Title"}, {"title Title"}},
      {{"6"}, {}},
      {{"7"}, {"info"}},
      {{"8", "http://pay"}, {"link 13 http://pay show"}},
      {{"8"}, {}},
      {{"9"}, {"flash"}},
      {{"10", "1"}, {"restart"}},
      {{"10", "3"}, {"close"}},
      {{"10", "4"}, {"leave full screen"}},
      {{"10", " 5x"}, {"enter full screen"}},
      {{"10", "2"}, {}},
      {{"10", "x"}, {}},
      {{"10"}, {}},
      {{"0"}, {}},
      {{"11"}, {}},
      {{"-1"}, {}},
      {{"07"}, {"info"}},
      {{" 7"}, {"info"}},
      {{"7abc"}, {"info"}},
      {{"a7"}, {}},
  };
  // Codes are read as ReadCommandCode reads them, so "07", " 7" and "7abc" all act as 7, and " 5x"
  // after 10 acts as 5.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texts.empty() ? "(none)" : c.texts[0]);
    RecordingCommands commands;
    DispatchClientCommand(c.texts, commands);
    EXPECT_EQ(commands.log, c.log);
  }
}

// Builds a request as a Flash player writes it: escaped and with returntype.
std::u16string PlayerRequest(const char* name, std::vector<std::string> args) {
  return BuildPlayerInvoke({name, std::move(args)});
}

// Only the exact name JsCallClient yields texts; they come back unescaped, with empty, self-closed
// and non-string elements skipped and at most 8 kept; anything else gives nullopt.
TEST(ParseFlashCall, ReadsJsCallClientRequests) {
  using Texts = std::vector<std::string>;
  const std::string xml_open = "<invoke name=\"JsCallClient\" returntype=\"xml\"><arguments>";
  const std::string xml_close = "</arguments></invoke>";
  struct Case {
    const char* what;
    std::u16string request;
    std::optional<Texts> texts;
  };
  // In the empty-element case, 11 strings hold only 4 non-empty ones and all 4 return, so the
  // limit of 8 counts texts kept, not elements seen.
  const Case cases[] = {
      {"two arguments", PlayerRequest("JsCallClient", {"6", "Title"}), Texts{"6", "Title"}},
      {"escaped texts come back as they were",
       PlayerRequest("JsCallClient", {"4", "http://a/?x=1&y=<2>\"'"}),
       Texts{"4", "http://a/?x=1&y=<2>\"'"}},
      {"no arguments element", U16("<invoke name=\"JsCallClient\"/>"), Texts{}},
      {"no string elements", PlayerRequest("JsCallClient", {}), Texts{}},
      {"ten strings: the first 8",
       PlayerRequest("JsCallClient", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}),
       Texts{"1", "2", "3", "4", "5", "6", "7", "8"}},
      {"empty element skipped",
       PlayerRequest("JsCallClient", {"4", "", "http://x", "", "", "", "", "", "", "a", "b"}),
       Texts{"4", "http://x", "a", "b"}},
      {"self-closed element skipped",
       U16(xml_open + "<string>8</string><string/><string>u</string>" + xml_close),
       Texts{"8", "u"}},
      {"other argument types are not texts",
       U16(xml_open + "<number>1</number><string>7</string><true/>" + xml_close), Texts{"7"}},
      {"name in other case", PlayerRequest("jsCallClient", {"1"}), std::nullopt},
      {"another name", PlayerRequest("JsCallClient2", {"1"}), std::nullopt},
      {"no name", U16("<invoke><arguments><string>1</string></arguments></invoke>"), std::nullopt},
      {"no invoke element", U16("<call name=\"JsCallClient\"/>"), std::nullopt},
      {"not XML", U16("JsCallClient(1)"), std::nullopt},
      {"empty", u"", std::nullopt},
      {"unpaired surrogate", u"<invoke name=\"JsCallClient\">\xDC00</invoke>", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ParseFlashCall(c.request), c.texts);
  }
}

// The limit counts bytes of 8-bit (UTF-8) text with the terminator: 1023
// bytes are read, 1024 are ignored.
TEST(ParseFlashCall, LengthLimitInBytes) {
  // Measures the request with an empty title, then fills the title with whole characters and pads
  // with 'y' so the request's UTF-8 form is exactly total bytes; 3-byte characters need 0 to 2
  // padding bytes.
  const std::u16string empty = PlayerRequest("JsCallClient", {"6", ""});
  std::string empty_utf8;
  ASSERT_TRUE(zklib::string::Utf16ToUtf8(empty, empty_utf8));
  for (const char* unit : {"x", "\xC3\xA9", "\xE4\xB8\xAD"}) {
    const size_t unit_size = std::strlen(unit);
    for (size_t total : {size_t{1023}, size_t{1024}}) {
      // room is the title's byte budget within the total.
      const size_t room = total - empty_utf8.size();
      std::string title;
      while (title.size() + unit_size <= room) title += unit;
      title += std::string(room - title.size(), 'y');  // exact byte count
      SCOPED_TRACE(std::to_string(unit_size) + "-byte characters, " + std::to_string(total));
      const std::u16string request = PlayerRequest("JsCallClient", {"6", title});
      std::string utf8;
      ASSERT_TRUE(zklib::string::Utf16ToUtf8(request, utf8));
      ASSERT_EQ(utf8.size(), total);
      const auto texts = ParseFlashCall(request);
      if (total == 1023) {
        ASSERT_TRUE(texts.has_value());
        EXPECT_EQ(*texts, (std::vector<std::string>{"6", title}));
      } else {
        EXPECT_FALSE(texts.has_value());
      }
    }
  }
}

// The first argument as the movie sends it, read by the whole chain.
TEST(ParseFlashCall, CommandCodesThroughTheParser) {
  // "&#55;" is an XML character reference for the digit 7; it is decoded before ReadCommandCode
  // reads it, so it acts as 7.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"07", {"info"}}, {" 7", {"info"}}, {"7abc", {"info"}}, {"a", {}}, {"&#55;", {"info"}},
  };
  for (const auto& [first, log] : cases) {
    SCOPED_TRACE(first);
    const auto texts =
        ParseFlashCall(U16(std::string("<invoke name=\"JsCallClient\"><arguments><string>") +
                           first + "</string></arguments></invoke>"));
    ASSERT_TRUE(texts.has_value());
    RecordingCommands commands;
    DispatchClientCommand(*texts, commands);
    EXPECT_EQ(commands.log, log);
  }
}

// Fixture: a created 640x480 control with id 170 in an owner dialog; player_ is the fake player
// the control made, and reverse destruction removes the control before the factory.
class CallMovieTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(owner_.Create());
    ASSERT_TRUE(control_.Create("", CRect::FromXYWH(0, 0, 640, 480), &owner_, 170));
    player_ = factory_.last;
  }

  platform::headless::Session session_;
  FakePlayerFactory factory_;
  OwnerDialog owner_;
  CShockwaveFlash control_;
  FakePlayer* player_ = nullptr;
};

// The flash variables reach the movie as one argument, unescaped, whatever
// commas, ampersands and less-than signs they hold.
TEST_F(CallMovieTest, FlashVariablesArriveAsOneArgument) {
  const std::string vars[] = {
      "uid=12&sid=ab,cd&srv=s1,s2&name=<b>&amp;&x=\"'",
      "",
      "only,commas,,",
      "中文=值&k=é",
  };
  for (const std::string& v : vars) {
    SCOPED_TRACE(v);
    // Cleared so each variable's check sees only its own two calls.
    player_->calls.clear();
    // What the request holds, handed to the control as the game window does.
    EXPECT_TRUE(control_.CallFunction(U16(BuildCallMovieRequest(MovieCall::kInitGameParams, {v}))));
    CallMovie(&control_, MovieCall::kInitGameParams, {v});  // and through CallMovie itself
    const PlayerCall expected{"_InitGameParams", {v}};
    EXPECT_EQ(player_->calls, (std::vector<PlayerCall>{expected, expected}));
  }
}

// The codes are 6 for the function key, 1 for a close request and 5 for client info; the empty
// trailing client-info argument is dropped.
TEST_F(CallMovieTest, NotificationsCarryTheCodeFirst) {
  CallMovie(&control_, MovieCall::kFunctionKey, {"4"});
  CallMovie(&control_, MovieCall::kCloseRequest);
  CallMovie(&control_, MovieCall::kClientInfo, {"10.0.0.2", "1.2.3.4", ""});
  EXPECT_EQ(player_->calls,
            (std::vector<PlayerCall>{{"ClientCallJs", {"6", "4"}},
                                     {"ClientCallJs", {"1"}},
                                     {"ClientCallJs", {"5", "10.0.0.2", "1.2.3.4"}}}));
}

// A false result from the player shows no message box; a null or uncreated control makes no call
// at all, so the count stays 1.
TEST_F(CallMovieTest, FailuresAreSwallowedAndNothingGoesWithoutAControl) {
  player_->call_result = false;
  CallMovie(&control_, MovieCall::kCloseRequest);
  EXPECT_EQ(player_->calls.size(), 1u);
  EXPECT_TRUE(session_.boxes().empty());

  CallMovie(nullptr, MovieCall::kInitGameParams, {"vars"});
  CShockwaveFlash uncreated;
  CallMovie(&uncreated, MovieCall::kFunctionKey, {"4"});
  EXPECT_EQ(player_->calls.size(), 1u);
  // Text that is not valid UTF-8 still goes, with the bad byte replaced.
  player_->call_result = true;
  // The literal is split so the hex escape ends at FF; the invalid byte arrives as U+FFFD, which
  // is EF BF BD in UTF-8.
  CallMovie(&control_, MovieCall::kInitGameParams,
            {"a\xFF"
             "b"});
  ASSERT_EQ(player_->calls.size(), 2u);
  EXPECT_EQ(player_->calls[1].args, std::vector<std::string>{"a\xEF\xBF\xBD"
                                                             "b"});
}

// The movie's answer to one call is a command that makes the window call
// the movie again (command 7 → ClientCallJs 5), from inside the first call:
// the shared request buffers are reused while the first call runs.
TEST_F(CallMovieTest, ReentrantCommandFromInsideACall) {
  // The first player call raises a JsCallClient "7" event; the owner parses and dispatches it,
  // SendClientInfo makes a second CallMovie, and all of it ends before the first call returns.
  RecordingCommands commands;
  commands.on_info = [&] {
    CallMovie(&control_, MovieCall::kClientInfo, {"10.0.0.2", "1.2.3.4", "site"});
  };
  owner_.on_flash_call = [&](int id, const std::u16string& request) {
    EXPECT_EQ(id, 170);
    if (auto texts = ParseFlashCall(request)) DispatchClientCommand(*texts, commands);
  };
  // Only the first call raises the event, so the nested call does not nest again.
  player_->during_call = [](FakePlayer& p) {
    if (p.calls.size() == 1) p.events.flash_call(BuildPlayerInvoke({"JsCallClient", {"7"}}));
  };
  CallMovie(&control_, MovieCall::kInitGameParams, {"uid=1&x=a,b"});
  EXPECT_EQ(commands.log, std::vector<std::string>{"info"});
  // The first call's recorded arguments stay intact although the nested call ran while it was
  // still in progress.
  EXPECT_EQ(player_->calls,
            (std::vector<PlayerCall>{{"_InitGameParams", {"uid=1&x=a,b"}},
                                     {"ClientCallJs", {"5", "10.0.0.2", "1.2.3.4", "site"}}}));
}

}  // namespace
}  // namespace flash
