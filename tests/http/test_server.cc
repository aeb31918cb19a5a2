/*
 * Implements TestServer's routes on a LocalHttpServer, plus RefusingPort. Every handler is
 * registered in the constructor before Start, so all routes exist before the first request. /hold
 * and /hold-port block in the RequestGate until a test releases them. The destructor releases the
 * gate before stopping the server, so no handler stays blocked while the server shuts down.
 */
#include "tests/http/test_server.h"

#include <algorithm>

#include "tests/zklib/socket_test_util.h"

namespace http_test {

std::vector<uint8_t> PatternBytes(size_t size) {
  std::vector<uint8_t> bytes(size);
  // Byte i is (i * 7 + 3) mod 256; for example, i = 0 gives 3 and i = 37 gives 262 & 0xff = 6.
  // Handlers and tests both call this function, so their bytes agree.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + 3) & 0xff);
  return bytes;
}

TestServer::TestServer() {
  httplib::Server& server = server_.server();
  // Stopping waits for every kept-alive connection to end, and WinHTTP
  // keeps its connections open for a while after its client is gone.
  server.set_keep_alive_timeout(1);
  server.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("hello world", "text/plain");
  });
  server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("not here", "text/plain");
  });
  server.Get(R"(/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    // The route accepts digits only, so stoul gets a number; the body is n pattern bytes.
    const auto bytes = PatternBytes(std::stoul(req.matches[1]));
    res.set_content(std::string(bytes.begin(), bytes.end()), "application/octet-stream");
  });
  server.Get("/headers", [](const httplib::Request& req, httplib::Response& res) {
    std::string text;
    for (const auto& [name, value] : req.headers) text += name + ": " + value + "\n";
    res.set_content(text, "text/plain");
  });
  server.Get("/redirect-hello",
             [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
  server.Get("/redirect-file", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("file:///etc/passwd");
  });
  server.Get("/hold", [this](const httplib::Request&, httplib::Response& res) {
    hold_.Pass();
    res.set_content("held", "text/plain");
  });
  server.Get("/hold-port", [this](const httplib::Request& req, httplib::Response& res) {
    hold_.Pass();
    // The client's port tells its connections apart, so tests can see whether connections were
    // reused.
    res.set_content(std::to_string(req.remote_port), "text/plain");
  });
  server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.body, "application/octet-stream");
  });

  server_.Start();
}

TestServer::~TestServer() {
  // Held handlers must finish before Stop can end their connections.
  hold_.ReleaseAll();
  server_.Stop();
}

RefusingPort::RefusingPort() {
  fd_ = sockettest::net::OpenTcp();
  sockaddr_in address{};
  // The port is left at zero, so bind picks a free loopback port and getsockname reads it back.
  // port_ stays -1 if any step fails.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port_ = ntohs(address.sin_port);
  }
}

RefusingPort::~RefusingPort() {
  // Closing the socket frees the port.
  if (fd_ >= 0) sockettest::net::CloseTcp(fd_);
}

}  // namespace http_test
