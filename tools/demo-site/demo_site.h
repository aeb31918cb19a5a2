#pragma once
// demo-site: one loopback HTTP server that plays the three web servers the
// launcher talks to, for the demo and for tests:
//  - the game site: GET <game path> (default "/startgame") answers the start
//    data XML (`root` with `flashVars`, `cdnUrl` pointing at "/cdn/" of this
//    server, `asynUrl` at "/asyn"); the flash variables carry the
//    "connectPort" the launcher sent, the names of the pictures the demo game
//    movie loads through the file server ("pics") and any extra variables;
//  - the operator's launcher page at "/portal/" (portal_page.h), whose
//    start links lead to the game path;
//  - the content-delivery server and the update server: every other GET
//    serves a file under the root folder ("/cdn/..." from ROOT/cdn, a
//    folder published with cdn-publish; "/launcher/..." holds version.txt,
//    the launcher and its ".sig");
//  - faults per path (exact request path, query ignored) for tests: a delay
//    before the answer, 404, 500, a body cut off after half of its
//    announced length, or a 200 answer that is not XML. Set on the command
//    line (--fault PATH=KIND) or at run time through the control endpoint:
//      POST /_control/fault?path=P&kind=K[&ms=N]   set (kind "none" clears)
//      POST /_control/clear                        clear all faults
//      GET  /_control/hits?path=P                  requests seen for P
//
// Threads: Start/Stop on the owning thread; SetFault, ClearFaults and Hits
// from any thread (the server's workers share them under a lock).

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <iosfwd>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace demo_site {

inline constexpr int kDefaultPort = 18080;
inline constexpr char kDefaultGamePath[] = "/startgame";
// The pictures the demo game shows, as published under the content folder.
inline constexpr char kDefaultPics[] = "pics/hero.png,pics/map.png";

enum class FaultKind { kNone, kDelay, kNotFound, kServerError, kTruncate, kNotXml };

struct Fault {
  FaultKind kind = FaultKind::kNone;
  int delay_ms = 0;  // kDelay
};

// "none", "delay:MS", "404", "500", "truncate", "notxml".
bool ParseFaultKind(std::string_view text, Fault& fault);
// "PATH=KIND" as above; PATH starts with "/".
bool ParseFaultSpec(std::string_view spec, std::string& path, Fault& fault);

struct SiteOptions {
  std::string root;                                   // --root DIR
  int port = kDefaultPort;                            // --port N (0: any free port)
  std::string game_path = kDefaultGamePath;           // --game-path PATH
  std::vector<std::pair<std::string, Fault>> faults;  // --fault PATH=KIND
  std::string pics = kDefaultPics;                    // --pics NAME,NAME
  std::vector<std::string> flash_vars;                // --flash-var KEY=VALUE (appended)
  bool help = false;
};

bool ParseSiteOptions(int argc, const char* const* argv, SiteOptions& options, std::string& error);

class DemoSite {
 public:
  explicit DemoSite(SiteOptions options);
  ~DemoSite();  // Stop()
  DemoSite(const DemoSite&) = delete;
  DemoSite& operator=(const DemoSite&) = delete;

  // Binds 127.0.0.1 at the configured port and serves on a thread of its
  // own. False with `error` set when the root is no folder or the port
  // cannot be bound.
  bool Start(std::string& error);
  // Wakes delayed answers and ends the server.
  void Stop();
  int port() const { return port_; }
  std::string Url(std::string_view path) const;

  void SetFault(const std::string& path, const Fault& fault);
  void ClearFaults();
  int Hits(const std::string& path);

 private:
  void Route();
  // Applies the fault for the request's path before the handlers run;
  // Handled when it answered.
  httplib::Server::HandlerResponse BeforeRouting(const httplib::Request& req,
                                                 httplib::Response& res);
  void AfterRouting(const httplib::Request& req, httplib::Response& res);
  void AnswerGameAddress(const httplib::Request& req, httplib::Response& res);
  void ServeFile(const httplib::Request& req, httplib::Response& res);
  void AnswerEcho(const httplib::Request& req, httplib::Response& res);
  Fault FaultFor(const std::string& path);
  // Sleeps up to `ms` unless stopped first.
  void Delay(int ms);

  SiteOptions options_;
  std::string root_;  // canonical
  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;

  std::mutex mutex_;
  std::condition_variable stop_wake_;
  bool stopping_ = false;
  std::map<std::string, Fault> faults_;
  std::map<std::string, int> hits_;
};

// The program: prints "port N" as its first line once it serves, then
// serves until SIGINT or SIGTERM. Exit status 0 after a signal, 1 when it
// cannot start, 2 on a usage error.
int RunDemoSite(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace demo_site
