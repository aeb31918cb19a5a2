/*
 * Runs a local test site for the launcher on 127.0.0.1. Command-line options become SiteOptions,
 * and DemoSite registers httplib routes for control requests, the game address XML, a portal page,
 * an IP echo page and files under a root folder. A pre-routing hook counts hits per path and
 * applies injected faults (delay, 404, 500, a non-XML body); a post-routing hook truncates
 * responses marked for it. The fault and hit maps are shared between handler threads and control
 * requests under mutex_, and Stop wakes pending delays before stopping the server. RunDemoSite
 * starts the site, prints its port and serves until SIGINT or SIGTERM.
 */
#include "tools/demo-site/demo_site.h"

#include <signal.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>

#include "tools/demo-site/portal_page.h"
#include "zklib/string/strings.h"

namespace demo_site {

namespace {

namespace fs = std::filesystem;

constexpr char kUsage[] =
    "usage: demo-site --root DIR [--port N] [--game-path PATH] [--fault PATH=KIND]...\n"
    "                 [--pics NAME,NAME...] [--flash-var KEY=VALUE]...\n"
    "  Serves, on 127.0.0.1, the game address answer at PATH (default /startgame),\n"
    "  the launcher page /portal/ (its start links lead to PATH?server=N)\n"
    "  and every file under DIR (the content folder under /cdn/, the update\n"
    "  server's files under /launcher/), and the IP-echo page /ic.asp. Port 0\n"
    "  picks a free port; the first line printed is \"port N\". KIND: delay:MS,\n"
    "  404, 500, truncate, notxml. The flash variables of the start data carry\n"
    "  connectPort, pics (default pics/hero.png,pics/map.png) and each\n"
    "  --flash-var.\n";

constexpr char kControlPrefix[] = "/_control/";
constexpr char kNotXmlBody[] = "Service temporarily unavailable, please retry.\n";

bool ParseInt(std::string_view text, int& value) {
  if (text.empty()) return false;
  // from_chars takes no leading "+" or space, and end must reach the text's end, so "12a" fails;
  // out-of-range numbers fail through ec.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

std::string ContentType(const fs::path& path) {
  static const std::map<std::string, std::string> kTypes = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".xml", "text/xml; charset=utf-8"},
      {".css", "text/css"},
      {".js", "text/javascript"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".swf", "application/x-shockwave-flash"},
      {".zip", "application/zip"},
  };
  // The lookup is by exact extension, so ".PNG" gets the fallback type.
  auto it = kTypes.find(path.extension().string());
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

// True when `path` is `root` or lies below it (both canonical).
bool IsInside(const std::string& path, const std::string& root) {
  // The "/" check keeps "/srv/site2" from counting as inside "/srv/site".
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

void NotFound(httplib::Response& res) {
  res.status = 404;
  res.set_content("not found\n", "text/plain");
}

}  // namespace

bool ParseFaultKind(std::string_view text, Fault& fault) {
  // Reset to the default Fault; "none" returns just that.
  fault = Fault{};
  if (text == "none") return true;
  if (text == "404") {
    fault.kind = FaultKind::kNotFound;
  } else if (text == "500") {
    fault.kind = FaultKind::kServerError;
  } else if (text == "truncate") {
    fault.kind = FaultKind::kTruncate;
  } else if (text == "notxml") {
    fault.kind = FaultKind::kNotXml;
  } else if (text.substr(0, 6) == "delay:") {
    fault.kind = FaultKind::kDelay;
    // Accepts delays from 0 to 600000 ms only.
    return ParseInt(text.substr(6), fault.delay_ms) && fault.delay_ms >= 0 &&
           fault.delay_ms <= 600000;
  } else {
    return false;
  }
  return true;
}

bool ParseFaultSpec(std::string_view spec, std::string& path, Fault& fault) {
  // The last "=" splits, so a path may hold "=": "/a=b=404" gives path "/a=b" and kind "404";
  // spec[0] is read only once a "=" proved the spec non-empty.
  const size_t equals = spec.rfind('=');
  if (equals == std::string_view::npos || equals == 0 || spec[0] != '/') return false;
  path = std::string(spec.substr(0, equals));
  return ParseFaultKind(spec.substr(equals + 1), fault);
}

bool ParseSiteOptions(int argc, const char* const* argv, SiteOptions& options, std::string& error) {
  // argv here excludes the program name; RunDemoSite passes argc - 1 and argv + 1.
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Steps i onto the value so the loop skips it.
    auto value = [&](std::string_view& out) {
      if (i + 1 >= argc) {
        error = std::string(arg) + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::string_view v;
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--root") {
      if (!value(v)) return false;
      options.root = std::string(v);
    } else if (arg == "--port") {
      if (!value(v)) return false;
      if (!ParseInt(v, options.port) || options.port < 0 || options.port > 65535) {
        error = "--port needs a number from 0 to 65535";
        return false;
      }
    } else if (arg == "--game-path") {
      if (!value(v)) return false;
      if (v.empty() || v[0] != '/') {
        error = "--game-path must start with /";
        return false;
      }
      options.game_path = std::string(v);
    } else if (arg == "--fault") {
      if (!value(v)) return false;
      std::string path;
      Fault fault;
      if (!ParseFaultSpec(v, path, fault)) {
        error = "bad --fault " + std::string(v) + " (PATH=delay:MS|404|500|truncate|notxml)";
        return false;
      }
      // Faults and flash variables accumulate over repeated options; the other options keep their
      // last value.
      options.faults.emplace_back(path, fault);
    } else if (arg == "--pics") {
      if (!value(v)) return false;
      // AnswerGameAddress joins flash variables with "&", so a "&" here would split into extra
      // variables.
      if (v.find('&') != std::string_view::npos) {
        error = "--pics must not contain \"&\"";
        return false;
      }
      options.pics = std::string(v);
    } else if (arg == "--flash-var") {
      if (!value(v)) return false;
      if (v.find('=') == std::string_view::npos || v[0] == '=' ||
          v.find('&') != std::string_view::npos) {
        error = "--flash-var needs KEY=VALUE without \"&\"";
        return false;
      }
      options.flash_vars.emplace_back(v);
    } else {
      error = "unknown argument " + std::string(arg);
      return false;
    }
  }
  // --help alone suffices; otherwise a root is required.
  if (options.root.empty() && !options.help) {
    error = "--root is required";
    return false;
  }
  return true;
}

DemoSite::DemoSite(SiteOptions options) : options_(std::move(options)) {
  // Two --fault options for one path leave the later one in force.
  for (const auto& [path, fault] : options_.faults) faults_[path] = fault;
}

DemoSite::~DemoSite() {
  Stop();
}

bool DemoSite::Start(std::string& error) {
  std::error_code ec;
  // The canonical root is what IsInside compares served paths against.
  const fs::path root = fs::canonical(options_.root, ec);
  if (ec || !fs::is_directory(root)) {
    error = "the root " + options_.root + " is no folder";
    return false;
  }
  root_ = root.string();
  Route();
  if (options_.port == 0) {
    // bind_to_any_port returns the chosen port; bind_to_port only reports success, so the
    // requested port is kept.
    port_ = server_.bind_to_any_port("127.0.0.1");
  } else {
    port_ = server_.bind_to_port("127.0.0.1", options_.port) ? options_.port : -1;
  }
  if (port_ <= 0) {
    error = "cannot bind 127.0.0.1:" + std::to_string(options_.port);
    return false;
  }
  // The listen loop runs on its own thread; handlers run on the server's threads, so they reach
  // the shared maps only under mutex_.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // A Stop() before the accept loop runs would be lost and its join would
  // wait forever.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // After the 10 s deadline Start still returns true even if the loop has not been seen running.
  while (!server_.is_running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void DemoSite::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock so a Delay between its predicate check and its wait cannot miss the
    // wakeup; it stays true, so later delays return at once.
    stopping_ = true;
  }
  stop_wake_.notify_all();
  server_.stop();
  // joinable keeps a second Stop, such as the destructor's after an explicit one, from joining
  // twice.
  if (thread_.joinable()) thread_.join();
}

std::string DemoSite::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void DemoSite::SetFault(const std::string& path, const Fault& fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A kNone fault removes the entry, so FaultFor then returns the default Fault.
  if (fault.kind == FaultKind::kNone)
    faults_.erase(path);
  else
    faults_[path] = fault;
}

void DemoSite::ClearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
}

int DemoSite::Hits(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = hits_.find(path);
  return it == hits_.end() ? 0 : it->second;
}

Fault DemoSite::FaultFor(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = faults_.find(path);
  // Returns a copy, so callers use the fault after the lock is released.
  return it == faults_.end() ? Fault{} : it->second;
}

void DemoSite::Delay(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // wait_for releases mutex_ while waiting, so other requests and control calls go on; it returns
  // on timeout or when Stop sets stopping_.
  stop_wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

void DemoSite::Route() {
  // A reply leaves in two writes (head, then body). With Nagle's algorithm
  // the body waits for the client's acknowledgement of the head, which the
  // client delays by up to 40 ms: every small answer would arrive that late.
  // Web servers answer at once (nginx's tcp_nodelay is on by default).
  server_.set_tcp_nodelay(true);
  server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    return BeforeRouting(req, res);
  });
  server_.set_post_routing_handler(
      [this](const httplib::Request& req, httplib::Response& res) { AfterRouting(req, res); });

  // Control requests set faults at run time: kind=delay with ms=N is joined into the "delay:N"
  // form ParseFaultKind reads.
  server_.Post("/_control/fault", [this](const httplib::Request& req, httplib::Response& res) {
    Fault fault;
    std::string kind = req.get_param_value("kind");
    if (kind == "delay") kind += ":" + req.get_param_value("ms");
    const std::string path = req.get_param_value("path");
    if (path.empty() || path[0] != '/' || !ParseFaultKind(kind, fault)) {
      res.status = 400;
      res.set_content("need path=/... and kind=delay&ms=N|404|500|truncate|notxml|none\n",
                      "text/plain");
      return;
    }
    SetFault(path, fault);
    res.set_content("ok\n", "text/plain");
  });
  server_.Post("/_control/clear", [this](const httplib::Request&, httplib::Response& res) {
    ClearFaults();
    res.set_content("ok\n", "text/plain");
  });
  server_.Get("/_control/hits", [this](const httplib::Request& req, httplib::Response& res) {
    // A path never requested gives 0.
    res.set_content(std::to_string(Hits(req.get_param_value("path"))) + "\n", "text/plain");
  });
  server_.Get("/asyn", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok\n", "text/plain");
  });
  server_.Get("/ic.asp", [this](const httplib::Request& req, httplib::Response& res) {
    AnswerEcho(req, res);
  });
  // The operator's launcher page, whatever lies in the root.
  server_.Get(R"(/portal(/|/index\.html)?)",
              [this](const httplib::Request&, httplib::Response& res) {
                res.set_content(PortalPage(options_.game_path), "text/html; charset=utf-8");
              });
  server_.Get(R"(/portal/portal\.css)", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(PortalStyle()), "text/css; charset=utf-8");
  });
  // Routes registered earlier are tried first, so this catch-all gets only what they leave; the
  // game path is checked before files.
  server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    if (req.path == options_.game_path)
      AnswerGameAddress(req, res);
    else
      ServeFile(req, res);
  });
}

httplib::Server::HandlerResponse DemoSite::BeforeRouting(const httplib::Request& req,
                                                         httplib::Response& res) {
  using Result = httplib::Server::HandlerResponse;
  // Control requests are neither counted nor faulted.
  if (req.path.rfind(kControlPrefix, 0) == 0) return Result::Unhandled;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted before the fault applies, so faulted requests count too.
    ++hits_[req.path];
  }
  const Fault fault = FaultFor(req.path);
  switch (fault.kind) {
    case FaultKind::kDelay:
      // After the delay the request goes on to its normal handler.
      Delay(fault.delay_ms);
      return Result::Unhandled;
    case FaultKind::kNotFound:
      NotFound(res);
      return Result::Handled;
    case FaultKind::kServerError:
      res.status = 500;
      res.set_content("internal error\n", "text/plain");
      return Result::Handled;
    case FaultKind::kNotXml:
      res.status = 200;
      res.set_content(kNotXmlBody, "text/html");
      return Result::Handled;
    case FaultKind::kNone:
    case FaultKind::kTruncate:
      // Truncation needs the finished body, so AfterRouting handles it.
      break;
  }
  return Result::Unhandled;
}

void DemoSite::AfterRouting(const httplib::Request& req, httplib::Response& res) {
  // Only successful responses are truncated; error bodies pass as they are.
  if (req.path.rfind(kControlPrefix, 0) == 0 || res.status != 200) return;
  if (FaultFor(req.path).kind != FaultKind::kTruncate) return;
  // Announce the whole length, send half of it, then drop the connection.
  auto body = std::make_shared<std::string>(std::move(res.body));
  res.body.clear();
  // At least 1, so an empty body still announces more than it sends.
  const size_t announced = std::max<size_t>(body->size(), 1);
  const std::string type = res.get_header_value("Content-Type");
  res.set_content_provider(announced, type, [body](size_t offset, size_t, httplib::DataSink& sink) {
    const size_t half = body->size() / 2;
    if (offset < half) sink.write(body->data() + offset, half - offset);
    // Returning false ends the response early; with a 10-byte body, 10 is announced, 5 sent, and
    // the connection then drops.
    return false;
  });
}

void DemoSite::AnswerGameAddress(const httplib::Request& req, httplib::Response& res) {
  // Only digits travel from the request into the answer.
  std::string port = req.get_param_value("connectPort");
  // Anything empty, over 5 characters or not all digits becomes "0".
  if (port.empty() || port.size() > 5 ||
      !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
    port = "0";
  const std::string base = Url("");
  std::string flash_vars = "connectPort=" + port + "&user=demo&site=" + base + "/";
  if (!options_.pics.empty()) flash_vars += "&pics=" + options_.pics;
  for (const std::string& var : options_.flash_vars) flash_vars += "&" + var;
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n";
  // Each value is escaped as XML text, so the "&" separators are carried inside the element.
  xml += "  <flashVars>" + zklib::string::EscapeXml(flash_vars) + "</flashVars>\n";
  xml += "  <cdnUrl>" + zklib::string::EscapeXml(base + "/cdn/") + "</cdnUrl>\n";
  xml += "  <asynUrl>" + zklib::string::EscapeXml(base + "/asyn") + "</asynUrl>\n";
  xml += "</root>\n";
  res.set_content(xml, "text/xml; charset=utf-8");
}

void DemoSite::ServeFile(const httplib::Request& req, httplib::Response& res) {
  const std::string& path = req.path;
  // Refuses NUL and backslash; the loop below refuses any ".." component, so lexical escapes fail
  // before the filesystem is asked.
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos ||
      path.find('\\') != std::string::npos) {
    NotFound(res);
    return;
  }
  for (const auto& part : fs::path(path)) {
    if (part == "..") {
      NotFound(res);
      return;
    }
  }
  std::error_code ec;
  // weakly_canonical lets the path not exist yet; the leading "/" is dropped because joining an
  // absolute path would replace root_.
  fs::path file = fs::weakly_canonical(fs::path(root_) / path.substr(1), ec);
  if (ec || !IsInside(file.string(), root_)) {
    NotFound(res);
    return;
  }
  // A directory request serves its index.html.
  if (fs::is_directory(file, ec)) file /= "index.html";
  // Symbolic links leading out of the root are not followed.
  file = fs::canonical(file, ec);
  // canonical fails for a missing file, which also ends here as 404.
  if (ec || !IsInside(file.string(), root_) || !fs::is_regular_file(file, ec)) {
    NotFound(res);
    return;
  }
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // Only a hard read error gives 500; a file read to its end is served.
  if (in.bad()) {
    res.status = 500;
    res.set_content("cannot read\n", "text/plain");
    return;
  }
  res.set_content(bytes, ContentType(file));
}

// Answers with the caller's own address in brackets, escaped for HTML.
void DemoSite::AnswerEcho(const httplib::Request& req, httplib::Response& res) {
  // The page of a public echo service, reduced to what the launcher reads.
  res.set_content("<html><body>Current IP Address: [" + zklib::string::EscapeXml(req.remote_addr) +
                      "]</body></html>\n",
                  "text/html; charset=utf-8");
}

int RunDemoSite(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  SiteOptions options;
  std::string error;
  if (!ParseSiteOptions(argc - 1, argv + 1, options, error)) {
    err << "demo-site: " << error << "\n" << kUsage;
    return 2;
  }
  // Help is checked after parsing, so a bad argument reports an error even with --help.
  if (options.help) {
    out << kUsage;
    return 0;
  }
  // Blocked before the server's threads start, so they inherit the mask and
  // only sigwait below takes the signals.
  sigset_t signals, previous;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, &previous);

  int status = 1;
  {
    // The block scope destroys the site, stopping the server, before the old mask is restored.
    DemoSite site(options);
    if (!site.Start(error)) {
      err << "demo-site: " << error << "\n";
    } else {
      // endl flushes so a reader of the output sees the port line at once.
      out << "port " << site.port() << std::endl;
      int received = 0;
      // Blocks until SIGINT or SIGTERM arrives.
      sigwait(&signals, &received);
      status = 0;
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return status;
}

}  // namespace demo_site
