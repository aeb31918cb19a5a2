// The file server's WebSocket face: a connection that opens with a
// WebSocket handshake carries the same exchange inside binary frames. First
// through a fed socket (every byte chosen by the test), then against a real
// file server, side by side with a raw connection.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fileserver/resource_manager.h"
#include "fileserver/session_server.h"
#include "fileserver/websocket_codec.h"
#include "fileserver/websocket_handshake.h"
#include "http/http_client.h"
#include "tests/fileserver/session_server_fixture.h"
#include "tests/fileserver/session_server_test_util.h"
#include "tests/fileserver/session_test_client.h"
#include "tests/fileserver/session_test_util.h"
#include "tests/fileserver/websocket_test_client.h"

namespace fileserver {
namespace {

namespace ws = websocket;
using fileserver_test::ClientFrame;
using fileserver_test::kTestOrigin;
using fileserver_test::OpeningRequest;
using fileserver_test::WebSocketTestClient;
using sessiontest::kExampleReply;
using sessiontest::kExampleRequest;
using sessiontest::kMagic;
using sessiontest::RecordingClient;

sockaddr_in PeerAt(const char* address) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(40000);
  ::inet_pton(AF_INET, address, &peer.sin_addr);
  return peer;
}

// What a connection sent after its opening: the response head, the binary
// payloads joined, and the other frames in order.
struct tagSentBytes {
  // The response head up to and including its blank line; it stays empty when no blank line was
  // found.
  std::string head;
  std::string payload;
  // Every non-binary frame in arrival order, for opcode checks; control_payloads holds their
  // payloads at the same index.
  std::vector<ws::tagDecodeResult> controls;
  std::vector<std::string> control_payloads;
  // False when the head never ends, or when the bytes after it are not a run of whole, final,
  // unmasked frames.
  bool well_formed = true;
};

// Decodes the server's output the way a client would. Everything past the head must be unmasked
// frames with fin set, because these tests expect the server never to fragment. Binary payloads
// are joined so message boundaries do not matter. A trailing partial frame, a fragment or a decode
// error marks the result malformed.
tagSentBytes Split(const std::string& sent) {
  tagSentBytes out;
  const size_t end = sent.find("\r\n\r\n");
  if (end == std::string::npos) {
    out.well_formed = false;
    return out;
  }
  // end + 4 keeps the blank line, so head can equal a full response from AnswerOpening.
  out.head = sent.substr(0, end + 4);
  std::string_view rest = std::string_view(sent).substr(end + 4);
  while (!rest.empty()) {
    const ws::tagDecodeResult frame = ws::DecodeFrame(rest, /*masked=*/false);
    if (frame.status != ws::DecodeStatus::kFrame || !frame.header.fin) {
      out.well_formed = false;
      return out;
    }
    const std::string_view payload =
        rest.substr(frame.header.header_size, static_cast<size_t>(frame.header.payload_length));
    if (frame.header.opcode == ws::kOpBinary) {
      out.payload.append(payload);
    } else {
      out.controls.push_back(frame);
      out.control_payloads.emplace_back(payload);
    }
    // Advancing by FrameSize moves to the next frame, so rest empties only after a whole number of
    // frames.
    rest.remove_prefix(static_cast<size_t>(frame.header.FrameSize()));
  }
  return out;
}

// Each test drives a RecordingClient whose peer is loopback and whose allowed origin is the test
// origin, so a correct opening is accepted.
class WebSocketFaceTest : public ::testing::Test {
 protected:
  WebSocketFaceTest() : client_(&loopback_) { client_.SetWebSocketOrigin(kTestOrigin); }

  // Feeds `bytes` in pieces of `piece` bytes with a pass after each, then
  // passes until everything is parsed and sent.
  void Send(const std::string& bytes, size_t piece = SIZE_MAX) {
    // With the default piece of SIZE_MAX, the first substr takes all of bytes and at + piece
    // passes the end, so everything is fed at once.
    for (size_t at = 0; at < bytes.size(); at += piece) {
      client_.Feed(std::string_view(bytes).substr(at, piece));
      client_.Run();
    }
    for (int i = 0; i < 3; ++i) client_.Run();
  }

  // Declared before client_, so it is already set when client_'s constructor receives its address.
  sockaddr_in loopback_ = PeerAt("127.0.0.1");
  RecordingClient client_;
};

// One write holds the opening and a masked binary frame carrying the connection magic and one
// request. The server must answer the opening exactly as AnswerOpening does, then send the
// greeting and the reply as binary payloads with no control frames, and stay connected.
TEST_F(WebSocketFaceTest, OpenedConnectionCarriesTheExchangeInBinaryFrames) {
  Send(OpeningRequest() + ClientFrame(ws::kOpBinary, kMagic + kExampleRequest));
  const tagSentBytes sent = Split(client_.TakeSent());
  ASSERT_TRUE(sent.well_formed);
  EXPECT_EQ(sent.head, ws::AnswerOpening(OpeningRequest(), kTestOrigin, true).response);
  EXPECT_NE(sent.head.find(std::string("Sec-WebSocket-Accept: ") + fileserver_test::kSampleAccept),
            std::string::npos);
  // ZHZX, the greeting for the magic, comes ahead of the reply, the same bytes a raw connection
  // gets.
  EXPECT_EQ(sent.payload, "ZHZX" + kExampleReply);
  EXPECT_TRUE(sent.controls.empty());
  EXPECT_TRUE(client_.IsWebSocket());
  EXPECT_TRUE(client_.IsConnected());
  // The request inside the frame was parsed as a session request for a.swf.
  ASSERT_EQ(client_.requests.size(), 1u);
  EXPECT_EQ(client_.requests[0].name, "a.swf");
}

// The same stream, the magic and two requests, is wrapped three ways and fed in pieces of 1, 7 and
// all bytes, so frame, message and read boundaries fall everywhere. Each way must give the
// greeting and two replies, as a raw connection would.
TEST_F(WebSocketFaceTest, MessagesCutAnyWayGiveTheRawAnswer) {
  const std::string stream = kMagic + kExampleRequest + kExampleRequest;
  std::string per_byte;
  // Each byte becomes its own complete binary message, so a single session request spans many
  // messages.
  for (char byte : stream) per_byte += ClientFrame(ws::kOpBinary, std::string(1, byte));
  // One message in three fragments, a ping between them.
  const std::string fragmented = ClientFrame(ws::kOpBinary, stream.substr(0, 6), false) +
                                 ClientFrame(ws::kOpPing, "p") +
                                 ClientFrame(ws::kOpContinuation, stream.substr(6, 30), false) +
                                 ClientFrame(ws::kOpContinuation, stream.substr(36));
  const struct {
    const char* name;
    std::string frames;
  } cases[] = {
      {"one message", ClientFrame(ws::kOpBinary, stream)},
      {"a message per byte", per_byte},
      {"fragments", fragmented},
  };
  // The ping inside the fragmented case may add a pong to the control frames; only binary payloads
  // are compared.
  for (const auto& c : cases) {
    for (const size_t piece : {size_t{1}, size_t{7}, SIZE_MAX}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      // A fresh client for each run, so each run starts from a new connection with its own
      // opening.
      RecordingClient client(&loopback_);
      client.SetWebSocketOrigin(kTestOrigin);
      const std::string bytes = OpeningRequest() + c.frames;
      for (size_t at = 0; at < bytes.size(); at += piece) {
        client.Feed(std::string_view(bytes).substr(at, piece));
        client.Run();
      }
      for (int i = 0; i < 3; ++i) client.Run();
      const tagSentBytes sent = Split(client.TakeSent());
      ASSERT_TRUE(sent.well_formed);
      EXPECT_TRUE(sent.head.starts_with("HTTP/1.1 101 "));
      EXPECT_EQ(sent.payload, "ZHZX" + kExampleReply + kExampleReply);
      EXPECT_EQ(client.requests.size(), 2u);
      EXPECT_TRUE(client.IsConnected());
    }
  }
}

// Each row is a sequence of frames after a good opening, followed by a binary frame holding the
// magic. Rows that stay open get the greeting, plus a pong for the ping row. Rows that close must
// send exactly one close frame with the listed code, drop the connection, and not greet the
// trailing magic.
TEST_F(WebSocketFaceTest, ControlFramesAndProtocolErrors) {
  // 0 stands for no close at all; a close frame without a status code is listed as kCloseNoStatus
  // instead.
  const uint16_t kNoClose = 0;
  // A session frame over the body limit, after a request that is answered.
  const std::string too_large = kMagic + kExampleRequest + sessiontest::U32(kFrameMagic) +
                                sessiontest::U32(kMaxFrameBody + 1);
  // A text frame closes with kCloseUnsupportedData, and an oversized length closes with
  // kCloseTooBig from its header alone. Every other fault closes with kCloseProtocolError,
  // including faults of the session exchange carried inside, which close only after the replies
  // already due have been sent.
  const struct {
    const char* name;
    std::string frames;
    uint16_t close_code;  // kNoClose: stays open (and the magic after it is greeted)
    std::string payload;  // the binary payloads sent
  } cases[] = {
      {"ping", ClientFrame(ws::kOpPing, "hi"), kNoClose, "ZHZX"},
      {"pong", ClientFrame(ws::kOpPong, "unasked"), kNoClose, "ZHZX"},
      {"close", ClientFrame(ws::kOpClose, ws::ClosePayload(ws::kCloseNormal)), ws::kCloseNormal,
       ""},
      {"close with no code", ClientFrame(ws::kOpClose, ""), ws::kCloseNoStatus, ""},
      {"close with a cut code", ClientFrame(ws::kOpClose, "\x03"), ws::kCloseProtocolError, ""},
      {"unmasked frame", sessiontest::FromHex("82 04") + kMagic, ws::kCloseProtocolError, ""},
      {"text frame", ClientFrame(ws::kOpText, kMagic), ws::kCloseUnsupportedData, ""},
      {"continuation first", ClientFrame(ws::kOpContinuation, kMagic), ws::kCloseProtocolError, ""},
      {"new message inside a fragmented one",
       ClientFrame(ws::kOpBinary, "QZ", false) + ClientFrame(ws::kOpBinary, "QK"),
       ws::kCloseProtocolError, ""},
      {"frame over the limit", sessiontest::FromHex("82 FF 00 00 00 00 7F 00 00 00"),
       ws::kCloseTooBig, ""},
      // Faults of the exchange inside close the WebSocket after what was
      // already answered.
      {"wrong connection magic", ClientFrame(ws::kOpBinary, "ABCD"), ws::kCloseProtocolError, ""},
      {"session frame over its limit", ClientFrame(ws::kOpBinary, too_large),
       ws::kCloseProtocolError, "ZHZX" + kExampleReply},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingClient client(&loopback_);
    client.SetWebSocketOrigin(kTestOrigin);
    // Whatever follows a close is ignored: no greeting comes back.
    client.Feed(OpeningRequest() + c.frames + ClientFrame(ws::kOpBinary, kMagic));
    for (int i = 0; i < 4; ++i) client.Run();
    const tagSentBytes sent = Split(client.TakeSent());
    ASSERT_TRUE(sent.well_formed);
    EXPECT_TRUE(sent.payload == c.payload);
    if (c.close_code == kNoClose) {
      EXPECT_TRUE(client.IsConnected());
      // Only a ping gets a reply, a pong carrying the ping's payload; an unasked pong gets no
      // answer.
      if (std::string(c.name) == "ping") {
        ASSERT_EQ(sent.controls.size(), 1u);
        EXPECT_EQ(sent.controls[0].header.opcode, ws::kOpPong);
        EXPECT_EQ(sent.control_payloads[0], "hi");
      } else {
        EXPECT_TRUE(sent.controls.empty());
      }
      continue;
    }
    EXPECT_FALSE(client.IsConnected());
    ASSERT_EQ(sent.controls.size(), 1u);
    EXPECT_EQ(sent.controls[0].header.opcode, ws::kOpClose);
    // A reply to a close without a code carries an empty payload; otherwise it carries the
    // expected code as ClosePayload encodes it.
    EXPECT_EQ(sent.control_payloads[0],
              c.close_code == ws::kCloseNoStatus ? "" : ws::ClosePayload(c.close_code));
  }
}

// Each refused opening gets a single HTTP answer: 403 when the origin or peer is refused, 400 for
// a bad version or a head that never ends. The connection then closes, and a binary frame fed
// afterwards produces nothing.
TEST_F(WebSocketFaceTest, RefusedOpeningsAreAnsweredAndClosed) {
  // A private-network address, not loopback, so the peer check fails even with the right origin.
  const sockaddr_in remote = PeerAt("192.168.1.20");
  const struct {
    const char* name;
    std::string request;
    std::string origin;  // configured
    const sockaddr_in* peer;
    const char* status;
  } cases[] = {
      {"foreign origin", OpeningRequest("http://evil.example"), kTestOrigin, &loopback_,
       "HTTP/1.1 403 "},
      {"missing origin", OpeningRequest(""), kTestOrigin, &loopback_, "HTTP/1.1 403 "},
      {"no origin configured", OpeningRequest(), "", &loopback_, "HTTP/1.1 403 "},
      {"from another machine", OpeningRequest(), kTestOrigin, &remote, "HTTP/1.1 403 "},
      {"wrong version", OpeningRequest(kTestOrigin, "12"), kTestOrigin, &loopback_,
       "HTTP/1.1 400 "},
      {"head that never ends", "GET / HTTP/1.1\r\nX: " + std::string(9000, 'x'), kTestOrigin,
       &loopback_, "HTTP/1.1 400 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingClient client(c.peer);
    client.SetWebSocketOrigin(c.origin);
    client.Feed(c.request);
    for (int i = 0; i < 3; ++i) client.Run();
    // Fed after the answer; if the server still read this connection, a greeting frame would
    // follow the blank line.
    client.Feed(ClientFrame(ws::kOpBinary, kMagic));
    for (int i = 0; i < 3; ++i) client.Run();
    const std::string sent = client.TakeSent();
    EXPECT_TRUE(sent.starts_with(c.status)) << sent;
    EXPECT_TRUE(sent.ends_with("\r\n\r\n")) << sent;  // nothing after the answer
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.verified_calls, 0);
  }
}

TEST_F(WebSocketFaceTest, RawConnectionsAreUntouched) {
  // The raw exchange, and openings that are not "GET " (which fail the
  // magic check as before).
  Send(kMagic + kExampleRequest);
  // Raw bytes never switch the connection to WebSocket, and the reply carries no frame headers.
  EXPECT_FALSE(client_.IsWebSocket());
  EXPECT_EQ(client_.TakeSent(), "ZHZX" + kExampleReply);

  RecordingClient post(&loopback_);
  post.SetWebSocketOrigin(kTestOrigin);
  post.Feed("POST / HTTP/1.1\r\n\r\n");
  for (int i = 0; i < 3; ++i) post.Run();
  // The POST head is not an opening, so no HTTP answer is written before the connection drops.
  EXPECT_EQ(post.TakeSent(), "");
  EXPECT_FALSE(post.IsConnected());
}

// ---- Against a real file server --------------------------------------------

// The test starts the server (StartServer) once its cache and dictionary
// are in place.
class WebSocketFaceServerTest : public fileserver::testing::SessionServerFixture {
 protected:
  void SetUp() override { StartClient(); }
  // Gives the server the test origin, so openings from WebSocketTestClient are accepted.
  void ConfigureServer(CSessionServer& server) override { server.SetWebSocketOrigin(kTestOrigin); }
};

// Reads one reply frame of the session protocol through `read`.
template <class Read>
std::string ReadSessionFrame(Read read) {
  // The four bytes at offset 4 of the header give the body length. The same reader serves a raw
  // socket and the joined payloads of a WebSocket.
  const std::optional<std::string> header = read(kFrameHeaderSize);
  // Markers instead of test failures let the comparison below show which reply went missing while
  // the others are still compared.
  if (!header) return "<nothing>";
  const std::optional<std::string> body = read(LoadU32(header->data() + 4));
  return body ? *header + *body : "<cut>";
}

// The same requests go through a raw connection and a WebSocket one. Every reply must match byte
// for byte: the greeting, a small file, a large file, a file fetched from the fake CDN, and a
// missing one.
TEST_F(WebSocketFaceServerTest, RawAndWebSocketClientsGetIdenticalBytes) {
  using fileserver::testing::Crc;
  using fileserver::testing::RandomBytes;
  const std::string small = RandomBytes(1000, 11);
  const std::string big = RandomBytes(200001, 12);  // a 64-bit frame length
  const std::string remote = RandomBytes(5000, 13);
  // Files sit in the cache scrambled, and the dictionary lists the checksum of their plain bytes.
  fileserver::testing::WriteBytes(cache_ + "a.swf", fileserver::testing::Scrambled(small));
  fileserver::testing::WriteBytes(cache_ + "dir/big.swf", fileserver::testing::Scrambled(big));
  // remote.swf exists only on the fake CDN, so the first request for it has to fetch it.
  cdn_.Put("remote.swf", remote);
  const std::string dictionary = root_.path() + "/hashdict.txt";
  fileserver::testing::WriteDictionary(
      dictionary, {{"a.swf", Crc(small)}, {"dir/big.swf", Crc(big)}, {"remote.swf", Crc(remote)}});
  ASSERT_TRUE(resources_->LoadHashDictionary(dictionary));
  ASSERT_NO_FATAL_FAILURE(StartServer());

  const std::vector<std::string> names = {"a.swf", "dir/big.swf", "remote.swf", "missing.swf"};
  // The raw client first: it also has remote.swf fetched and cached.
  SessionTestClient raw;
  ASSERT_TRUE(raw.ConnectRaw(port_));
  ASSERT_TRUE(raw.SendBytes(kMagic));
  const auto raw_read = [&](size_t n) { return raw.ReadBytes(n, 10000); };
  std::vector<std::string> raw_bytes = {raw_read(4).value_or("<nothing>")};
  for (size_t i = 0; i < names.size(); ++i) {
    // Each request uses its index as its identifier; the WebSocket loop sends the same values, so
    // each pair of replies is comparable.
    ASSERT_TRUE(raw.SendGetFile(static_cast<uint32_t>(i), 2, 3, "t" + names[i], names[i]));
    raw_bytes.push_back(ReadSessionFrame(raw_read));
  }
  // Waiting until the cached copy exists means the WebSocket client is served from the cache,
  // which is why the CDN must show a single hit afterwards.
  ASSERT_TRUE(fileserver::testing::WaitForFile(cache_ + "remote.swf",
                                               fileserver::testing::Scrambled(remote)));

  WebSocketTestClient web;
  const std::optional<std::string> head = web.Open(port_);
  ASSERT_TRUE(head);
  EXPECT_TRUE(head->starts_with("HTTP/1.1 101 Switching Protocols\r\n")) << *head;
  EXPECT_NE(head->find(std::string("\r\nSec-WebSocket-Accept: ") + fileserver_test::kSampleAccept +
                       "\r\n"),
            std::string::npos);
  // The magic and each request go as separate binary messages. Replies are read by joining binary
  // payloads, so how the server splits its frames does not matter.
  ASSERT_TRUE(web.SendBinary(kMagic));
  const auto web_read = [&](size_t n) { return web.ReadPayload(n); };
  std::vector<std::string> web_bytes = {web_read(4).value_or("<nothing>")};
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_TRUE(
        web.SendBinary(EncodeGetFile(static_cast<uint32_t>(i), 2, 3, "t" + names[i], names[i])));
    web_bytes.push_back(ReadSessionFrame(web_read));
  }

  EXPECT_EQ(raw_bytes[0], "ZHZX");
  ASSERT_EQ(web_bytes.size(), raw_bytes.size());
  for (size_t i = 0; i < raw_bytes.size(); ++i) EXPECT_TRUE(web_bytes[i] == raw_bytes[i]) << i;
  EXPECT_EQ(cdn_.Hits("remote.swf"), 1);
  // The reply for the missing file contains the CDN URL where it was looked up.
  EXPECT_NE(raw_bytes.back().find(cdn_.BaseUrl() + "missing.swf"), std::string::npos);

  // Closing: the server answers the close and hangs up.
  ASSERT_TRUE(web.SendBytes(ClientFrame(ws::kOpClose, ws::ClosePayload(ws::kCloseNormal))));
  // The server answers the close with a close frame; ReadUntilClosed returning a value means the
  // server then ended the connection within the timeout.
  const auto reply = web.ReadFrame();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->opcode, ws::kOpClose);
  EXPECT_TRUE(web.ReadUntilClosed());
}

// The origin set on the ResourceManager reaches the connections it serves. The test origin opens
// and gets the greeting, and another origin or none is refused with 403. After the origin is
// cleared, a new connection refuses even the good opening.
TEST_F(WebSocketFaceServerTest, TheResourceManagerOriginGuardsTheFace) {
  ResourceManager& manager = *resources_;
  manager.SetWebSocketOrigin(kTestOrigin);
  // BindPort returns the bound port, which is positive on success; clients connect to it on
  // loopback.
  const int32_t port = manager.BindPort(20000);
  ASSERT_GT(port, 0);
  ASSERT_TRUE(manager.StartServing());

  WebSocketTestClient player;
  const std::optional<std::string> head = player.Open(port);
  ASSERT_TRUE(head);
  EXPECT_TRUE(head->starts_with("HTTP/1.1 101 ")) << *head;
  ASSERT_TRUE(player.SendBinary(kMagic));
  EXPECT_EQ(player.ReadPayload(4), "ZHZX");

  // A local web page's origin and a missing origin are both refused, even though the peer is
  // loopback.
  for (const std::string& origin : {std::string("http://127.0.0.1:8000"), std::string()}) {
    SCOPED_TRACE(origin);
    WebSocketTestClient page;
    ASSERT_TRUE(page.Connect(port));
    ASSERT_TRUE(page.SendBytes(OpeningRequest(origin)));
    // The answer is read until the server closes, so a 403 not followed by a hangup fails on the
    // timeout.
    const std::optional<std::string> answer = page.ReadUntilClosed();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->starts_with("HTTP/1.1 403 Forbidden\r\n")) << *answer;
  }

  // Connections accepted after the origin is cleared refuse every opening.
  manager.SetWebSocketOrigin("");
  WebSocketTestClient late;
  ASSERT_TRUE(late.Connect(port));
  ASSERT_TRUE(late.SendBytes(OpeningRequest()));
  const std::optional<std::string> answer = late.ReadUntilClosed();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->starts_with("HTTP/1.1 403 ")) << *answer;
}

}  // namespace
}  // namespace fileserver
