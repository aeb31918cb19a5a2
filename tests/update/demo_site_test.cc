/*
 * Exercises the demo site server. The fixture starts a DemoSite on a temporary root at a
 * system-chosen port, with a server-error fault already set for /launcher/version.txt, and reaches
 * it through an httplib client. The tests read the start-game answer with the launcher's own
 * parser, follow the sample launcher page's links the way the launcher does, switch faults at run
 * time through the /_control routes, check that only files under the root are served, parse the
 * command-line options and run the built program as a child process.
 */
#include "tools/demo-site/demo_site.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

#include "tests/support/child_process.h"
#include "tests/update/update_test_util.h"
#include "update/game_address.h"

namespace demo_site {
namespace {

using test_support::ChildProcess;
using update_test::TempDir;
using update_test::WriteText;

class DemoSiteTest : public ::testing::Test {
 protected:
  // The file beside the root, named after the root plus "-secret", lies outside it, so
  // FilesOnlyFromTheRoot can try to reach it.
  void SetUp() override {
    WriteText(dir_ / "cdn/hashkey.txt", "1 2\n");
    WriteText(dir_ / "launcher/version.txt", "1.1\n");
    WriteText(dir_ / "launcher/index.html", "<html>launcher</html>");
    WriteText(dir_.path() + "-secret", "outside the root");
    SiteOptions options;
    options.root = dir_.path();
    // Port 0 lets the site pick a free port, read back through port().
    options.port = 0;
    options.faults.emplace_back("/launcher/version.txt", Fault{FaultKind::kServerError, 0});
    site_ = std::make_unique<DemoSite>(options);
    std::string error;
    // A failed start fails the test in SetUp, before any test body runs.
    ASSERT_TRUE(site_->Start(error)) << error;
    client_ = std::make_unique<httplib::Client>("127.0.0.1", site_->port());
    client_->set_read_timeout(10, 0);
  }
  void TearDown() override {
    // The client goes before the site it talks to; the secret file is outside dir_, so it is
    // removed by hand.
    client_.reset();
    site_.reset();
    std::filesystem::remove(dir_.path() + "-secret");
  }

  // Status and body of a GET; status -1 when the transfer broke.
  std::pair<int, std::string> Get(const std::string& path) {
    auto result = client_->Get(path);
    // No result means the transfer broke: a cut connection or a read timeout.
    if (!result) return {-1, ""};
    return {result->status, result->body};
  }
  void Control(const std::string& query) {
    // A control call is an empty POST; anything but 200 fails the test.
    auto result = client_->Post(query, "", "text/plain");
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << query;
  }

  TempDir dir_;
  std::unique_ptr<DemoSite> site_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(DemoSiteTest, GameAddressAnswerReadsAsStartData) {
  // connectPort from the query must come first in flashVars, followed by the demo user, this
  // site's base and the default pictures.
  auto [status, body] = Get("/startgame?sid=1&connectPort=9031&clientversionz=2");
  ASSERT_EQ(status, 200);
  update::GameAddressAnswer answer;
  ASSERT_EQ(update::ParseGameAddressAnswer(
                {reinterpret_cast<const uint8_t*>(body.data()), body.size()}, answer),
            update::AnswerStatus::kOk);
  const std::string base = "http://127.0.0.1:" + std::to_string(site_->port());
  EXPECT_EQ(answer.flash_vars,
            "connectPort=9031&user=demo&site=" + base + "/&pics=" + std::string(kDefaultPics));
  EXPECT_EQ(answer.cdn_url, base + "/cdn/");
  EXPECT_EQ(answer.asyn_url, base + "/asyn");
  // The key file lies where the answer says.
  EXPECT_EQ(Get("/cdn/hashkey.txt"), std::make_pair(200, std::string("1 2\n")));
  // Nothing but digits of the port travels into the answer.
  EXPECT_EQ(Get("/startgame?connectPort=1%3C%2FflashVars%3E").second.find("</flashVars>x"),
            std::string::npos);
}

// The sample configuration's value of `key` in `section` (written the
// sample's way: "[section]", "key=value" at the start of the line).
std::string SampleValue(const std::string& section, const std::string& key) {
  std::ifstream in(SAMPLES_DIR "/demo/cg.txt");
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') inside = line == "[" + section + "]";
    if (inside && line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return {};
}

// The sample's launcher page: everything it refers to is on this server,
// and its start links, taken the way the launcher takes them, get the
// start data.
TEST_F(DemoSiteTest, LauncherPageStartsTheGame) {
  const std::string marker = SampleValue("global", "gameheader");
  ASSERT_EQ(SampleValue("link1", "type"), "4");  // the html area
  const std::string page_url = SampleValue("link1", "url");
  ASSERT_FALSE(marker.empty());
  const size_t authority = page_url.find("//");
  ASSERT_NE(authority, std::string::npos) << page_url;
  const std::string page_path = page_url.substr(page_url.find('/', authority + 2));
  auto page = client_->Get(page_path);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 200) << page_path;
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");

  // Collects every href and src value; those holding the gameheader marker are start links, all
  // others must load.
  const std::regex reference(R"re((?:href|src)="([^"]*)")re");
  std::vector<std::string> starts;
  const std::string& html = page->body;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), reference);
       it != std::sregex_iterator(); ++it) {
    const std::string target = (*it)[1];
    // A path on the same server: the page works on any address and port.
    ASSERT_TRUE(target.size() > 1 && target[0] == '/' && target[1] != '/') << target;
    if (target.find(marker) != std::string::npos)
      starts.push_back(target);
    else
      EXPECT_EQ(Get(target).first, 200) << target;
  }
  // At least two start links, the first being the "start" anchor.
  ASSERT_GE(starts.size(), 2u);
  EXPECT_NE(html.find("id=\"start\" class=\"start\" href=\"" + starts[0] + "\""),
            std::string::npos);
  for (const std::string& start : starts) {
    // The marker lies inside the page's address, so the launcher hands the
    // whole address over; the update dialog completes it.
    const std::string address = site_->Url(start);
    EXPECT_GT(address.find(marker), 0u) << address;
    // The launcher's completion adds connectPort=9027; the request path is the completed address
    // minus the site's base.
    const std::string completed = update::CompleteGameAddress(address, 9027);
    auto [status, body] = Get(completed.substr(site_->Url("").size()));
    ASSERT_EQ(status, 200) << completed;
    update::GameAddressAnswer answer;
    EXPECT_EQ(update::ParseGameAddressAnswer(
                  {reinterpret_cast<const uint8_t*>(body.data()), body.size()}, answer),
              update::AnswerStatus::kOk)
        << completed;
    EXPECT_EQ(answer.flash_vars.rfind("connectPort=9027&", 0), 0u) << answer.flash_vars;
  }
}

TEST_F(DemoSiteTest, EchoPageNamesTheCaller) {
  auto [status, body] = Get("/ic.asp");
  EXPECT_EQ(status, 200);
  // The page names the caller's address in square brackets.
  EXPECT_NE(body.find("[127.0.0.1]"), std::string::npos) << body;
}

// The fault on the command line applies from the start; each control call replaces the fault for
// that path only.
TEST_F(DemoSiteTest, FaultSwitches) {
  const std::string path = "/cdn/hashkey.txt";
  // Set on the command line.
  EXPECT_EQ(Get("/launcher/version.txt").first, 500);
  Control("/_control/fault?path=" + path + "&kind=404");
  EXPECT_EQ(Get(path).first, 404);
  Control("/_control/fault?path=" + path + "&kind=500");
  EXPECT_EQ(Get(path).first, 500);
  Control("/_control/fault?path=" + path + "&kind=notxml");
  // A 200 whose body the launcher's parser reports as not XML.
  auto [status, body] = Get(path);
  EXPECT_EQ(status, 200);
  update::GameAddressAnswer answer;
  EXPECT_EQ(update::ParseGameAddressAnswer(
                {reinterpret_cast<const uint8_t*>(body.data()), body.size()}, answer),
            update::AnswerStatus::kNotXml);
  Control("/_control/fault?path=" + path + "&kind=truncate");
  EXPECT_EQ(Get(path).first, -1);  // the connection ends before the announced length
  Control("/_control/fault?path=" + path + "&kind=delay&ms=300");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Get(path), std::make_pair(200, std::string("1 2\n")));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  Control("/_control/fault?path=" + path + "&kind=none");
  EXPECT_EQ(Get(path).first, 200);
  // Clear removes every fault, the one from the command line too.
  Control("/_control/clear");
  EXPECT_EQ(Get("/launcher/version.txt").first, 200);

  auto hits = client_->Get("/_control/hits?path=" + path);
  ASSERT_TRUE(hits);
  // Six GETs of the path, one after each fault setting, and each counts as a hit, the cut-off one
  // included.
  EXPECT_EQ(hits->body, "6\n");
  // An unknown fault kind is refused with 400.
  EXPECT_EQ(client_->Post("/_control/fault?path=/x&kind=teapot", "", "text/plain")->status, 400);
}

TEST_F(DemoSiteTest, FilesOnlyFromTheRoot) {
  EXPECT_EQ(Get("/launcher/"), std::make_pair(200, std::string("<html>launcher</html>")));
  // The name of the file beside the root: "/../name" would reach it if ".." could leave the root.
  const std::string outside = std::filesystem::path(dir_.path() + "-secret").filename();
  // A symlink inside the root that points to /etc: /etc/passwd must still be refused, so links
  // leaving the root are not followed.
  std::filesystem::create_directory_symlink("/etc", dir_ / "etc");
  const std::vector<std::string> paths = {"/../" + outside, "/cdn/../../" + outside,
                                          "/%2e%2e/" + outside, "/etc/passwd", "/nothing"};
  for (const std::string& path : paths) {
    EXPECT_EQ(Get(path).first, 404) << path;
  }
}

TEST(DemoSiteOptions, Parse) {
  const char* argv[] = {"--root",      "/srv/demo",    "--port",  "0",
                        "--fault",     "/a=delay:250", "--fault", "/b=truncate",
                        "--flash-var", "title=T",      "--pics",  "a.png"};
  SiteOptions options;
  std::string error;
  // Twelve arguments: faults keep their order and "/a=delay:250" becomes kDelay with 250 ms.
  ASSERT_TRUE(ParseSiteOptions(12, argv, options, error)) << error;
  EXPECT_EQ(options.flash_vars, std::vector<std::string>{"title=T"});
  EXPECT_EQ(options.pics, "a.png");
  EXPECT_EQ(options.root, "/srv/demo");
  EXPECT_EQ(options.port, 0);
  ASSERT_EQ(options.faults.size(), 2u);
  EXPECT_EQ(options.faults[0].first, "/a");
  EXPECT_EQ(options.faults[0].second.kind, FaultKind::kDelay);
  EXPECT_EQ(options.faults[0].second.delay_ms, 250);
  EXPECT_EQ(options.faults[1].second.kind, FaultKind::kTruncate);
  // Refused fault specs: path without '/', no '=', status 418, non-numeric delay, negative delay.
  for (const char* bad : {"a=404", "/a", "/a=418", "/a=delay:x", "/a=delay:-1"}) {
    const char* args[] = {"--root", "/r", "--fault", bad};
    SiteOptions o;
    EXPECT_FALSE(ParseSiteOptions(4, args, o, error)) << bad;
  }
  // Refused flash vars: no '=', empty name, '&' inside the value.
  for (const char* bad : {"title", "=T", "a=1&b=2"}) {
    const char* args[] = {"--root", "/r", "--flash-var", bad};
    SiteOptions o;
    EXPECT_FALSE(ParseSiteOptions(4, args, o, error)) << bad;
  }
  // --root is required.
  const char* no_root[] = {"--port", "1"};
  SiteOptions o;
  EXPECT_FALSE(ParseSiteOptions(2, no_root, o, error));
}

// The program: first line "port N", serves, ends cleanly on SIGTERM.
TEST(DemoSiteProgram, PrintsItsPortAndStopsOnSigterm) {
  TempDir dir;
  WriteText(dir / "launcher/version.txt", "1.1\n");
  ChildProcess site;
  ASSERT_TRUE(
      site.Start({DEMO_SITE_PROGRAM, "--root", dir.path(), "--port", "0"}, {.pipe_stdout = true}));
  const std::optional<std::string> line = site.ReadLine(std::chrono::seconds(20));
  ASSERT_TRUE(line);
  ASSERT_EQ(line->rfind("port ", 0), 0u) << *line;
  // "port " is five characters, so the number starts at index 5.
  const int port = std::stoi(line->substr(5));
  httplib::Client client("127.0.0.1", port);
  auto result = client.Get("/launcher/version.txt");
  EXPECT_TRUE(result && result->status == 200 && result->body == "1.1\n");
  site.Signal(SIGTERM);
  // 0 means the program exited on its own after SIGTERM; a process killed by the signal would be
  // reported as 128 + SIGTERM.
  EXPECT_EQ(site.Wait(std::chrono::seconds(20)), std::optional<int>(0));
}

}  // namespace
}  // namespace demo_site
