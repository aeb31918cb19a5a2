// The WebSocket frame codec and opening handshake on their own.

#include "fileserver/websocket_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fileserver/websocket_handshake.h"
#include "tests/fileserver/session_test_util.h"
#include "tests/fileserver/websocket_test_client.h"

namespace fileserver::websocket {
namespace {

using sessiontest::FromHex;

// One row per input: the bytes given to DecodeFrame, whether client masking is expected, and the
// expected status. close_code is checked only for kError rows and the header fields only for
// kFrame rows, so kNeedMore rows keep the defaults.
struct tagDecodeCase {
  const char* name;
  std::string bytes;
  bool masked;
  DecodeStatus status;
  uint16_t close_code = 0;
  uint8_t opcode = 0;
  bool fin = false;
  uint64_t length = 0;
  // Bytes before the payload: 2 fixed, plus 2 or 8 for an extended length, plus 4 for a mask key.
  // That makes 6 for a 7-bit masked frame, 8 for a 16-bit one, 14 for a 64-bit one and 2 for an
  // unmasked 7-bit one.
  size_t header_size = 0;
};

TEST(WebSocketCodecTest, DecodesHeadersAndRefusesWhatTheProtocolForbids) {
  // Any four bytes serve as the key, because these rows only decode headers and never unmask.
  const std::string mask = "\x01\x02\x03\x04";
  // FE is the mask bit with the 16-bit length marker, and 01 00 gives 256. The header is 2 + 2 + 4
  // = 8 bytes and the frame is 264 bytes in all.
  const std::string len16 = FromHex("82 FE 01 00") + mask + std::string(256, 'x');
  // FF marks a masked frame with a 64-bit length. 00 00 00 00 00 01 00 00 is 65536, the smallest
  // value allowed in this form, giving a 14-byte header.
  const std::string len64 =
      FromHex("82 FF 00 00 00 00 00 01 00 00") + mask + std::string(65536, 'y');
  // The error rows cover what the protocol forbids: a client frame without a mask, a server frame
  // with one, a reserved bit, an undefined opcode, a fragmented control frame, a control frame
  // longer than 125 bytes, an extended length that a shorter form could hold, and a 64-bit length
  // with its top bit set. Each of these yields kCloseProtocolError, and only an oversized length
  // yields kCloseTooBig.
  const std::vector<tagDecodeCase> cases = {
      {"empty", "", true, DecodeStatus::kNeedMore},
      {"one byte", FromHex("82"), true, DecodeStatus::kNeedMore},
      {"7-bit masked binary", FromHex("82 83") + mask + "abc", true, DecodeStatus::kFrame, 0, 2,
       true, 3, 6},
      {"fragment start", FromHex("02 81") + mask + "a", true, DecodeStatus::kFrame, 0, 2, false, 1,
       6},
      {"continuation", FromHex("80 80") + mask, true, DecodeStatus::kFrame, 0, 0, true, 0, 6},
      {"16-bit length", len16, true, DecodeStatus::kFrame, 0, 2, true, 256, 8},
      {"64-bit length", len64, true, DecodeStatus::kFrame, 0, 2, true, 65536, 14},
      {"unmasked server frame", FromHex("82 03") + "abc", false, DecodeStatus::kFrame, 0, 2, true,
       3, 2},
      {"payload still arriving", FromHex("82 83") + mask + "ab", true, DecodeStatus::kNeedMore},
      {"mask key still arriving", FromHex("82 83 01 02"), true, DecodeStatus::kNeedMore},
      {"16-bit length still arriving", FromHex("82 FE 01"), true, DecodeStatus::kNeedMore},
      {"unmasked client frame", FromHex("82 03") + "abc", true, DecodeStatus::kError,
       kCloseProtocolError},
      {"masked server frame", FromHex("82 83") + mask + "abc", false, DecodeStatus::kError,
       kCloseProtocolError},
      {"reserved bit", FromHex("C2 80") + mask, true, DecodeStatus::kError, kCloseProtocolError},
      {"unknown opcode", FromHex("83 80") + mask, true, DecodeStatus::kError, kCloseProtocolError},
      {"fragmented ping", FromHex("09 80") + mask, true, DecodeStatus::kError, kCloseProtocolError},
      {"long ping", FromHex("89 FE 00 7E") + mask, true, DecodeStatus::kError, kCloseProtocolError},
      {"16-bit length under 126", FromHex("82 FE 00 05") + mask, true, DecodeStatus::kError,
       kCloseProtocolError},
      {"64-bit length under 65536", FromHex("82 FF 00 00 00 00 00 00 01 00") + mask, true,
       DecodeStatus::kError, kCloseProtocolError},
      {"64-bit length top bit", FromHex("82 FF 80 00 00 00 00 00 00 00") + mask, true,
       DecodeStatus::kError, kCloseProtocolError},
      // Refused from the header alone, before any payload arrives.
      {"over the limit", FromHex("82 FF 00 00 00 00 01 00 00 01"), true, DecodeStatus::kError,
       kCloseTooBig},
  };
  for (const tagDecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const tagDecodeResult result = DecodeFrame(c.bytes, c.masked);
    // ASSERT_EQ ends the whole test at the first wrong status, so the header checks never read a
    // result of another kind.
    ASSERT_EQ(result.status, c.status);
    if (c.status == DecodeStatus::kError) {
      EXPECT_EQ(result.close_code, c.close_code);
    }
    if (c.status != DecodeStatus::kFrame) continue;
    EXPECT_EQ(result.header.opcode, c.opcode);
    EXPECT_EQ(result.header.fin, c.fin);
    EXPECT_EQ(result.header.payload_length, c.length);
    EXPECT_EQ(result.header.header_size, c.header_size);
    // Each kFrame row holds exactly one frame, so its size must equal the input size; for the
    // 7-bit row that is 6 header bytes plus 3 payload bytes, 9 in all.
    EXPECT_EQ(result.header.FrameSize(), c.bytes.size());
  }
  // The limit is the caller's.
  EXPECT_EQ(DecodeFrame(len16, true, 255).close_code, kCloseTooBig);
  // The third argument is the largest payload allowed, inclusive: the 256-byte payload is refused
  // at 255 and decoded at 256.
  EXPECT_EQ(DecodeFrame(len16, true, 256).status, DecodeStatus::kFrame);
}

// Every prefix of a complete frame must give kNeedMore, and the complete frame followed by
// unrelated bytes must decode to that frame alone. The sizes straddle the switches between length
// forms at 125/126 and 65535/65536.
TEST(WebSocketCodecTest, EveryCutOfAFrameWaitsAndTheWholeOneUnmasks) {
  for (const size_t size : {0u, 5u, 125u, 126u, 65535u, 65536u}) {
    SCOPED_TRACE(size);
    std::string payload(size, '\0');
    // i * 7 wraps modulo 256, so the payload is not uniform and the final comparison depends on
    // each byte being unmasked with the right key byte.
    for (size_t i = 0; i < size; ++i) payload[i] = static_cast<char>(i * 7);
    const std::string frame = fileserver_test::ClientFrame(kOpBinary, payload);
    // The step 1 + cut / 16 tries every cut below 16, which crosses each header boundary byte by
    // byte, and then widens by one every 16 bytes. This keeps the 65536-byte frame to well under a
    // thousand decodes.
    for (size_t cut = 0; cut < frame.size(); cut += 1 + cut / 16) {
      ASSERT_EQ(DecodeFrame(std::string_view(frame).substr(0, cut), true).status,
                DecodeStatus::kNeedMore)
          << cut;
    }
    // The bytes after the frame stand for the start of the next frame; FrameSize must stop at the
    // frame's own end and not count them.
    std::string bytes = frame + "next";
    const tagDecodeResult result = DecodeFrame(bytes, true);
    ASSERT_EQ(result.status, DecodeStatus::kFrame);
    EXPECT_EQ(result.header.FrameSize(), frame.size());
    // Unmasking happens in place, starting right after the header and covering exactly the
    // payload, with the key the decoder returned.
    Unmask(bytes.data() + result.header.header_size, size, result.header.mask);
    EXPECT_TRUE(bytes.substr(result.header.header_size, size) == payload);
  }
}

// Server frames carry no mask, so the header is 2 bytes, 4 bytes for lengths 126 to 65535, and 10
// bytes above that. 125 must stay in the 7-bit field and 126 must not, and the last row checks
// that the upper 32 bits of a 64-bit length are written.
TEST(WebSocketCodecTest, ServerHeadersUseTheShortestLength) {
  const struct {
    uint64_t length;
    std::string header;
  } cases[] = {
      {0, FromHex("82 00")},
      {125, FromHex("82 7D")},
      {126, FromHex("82 7E 00 7E")},
      {65535, FromHex("82 7E FF FF")},
      {65536, FromHex("82 7F 00 00 00 00 00 01 00 00")},
      {(1ull << 32) + 5, FromHex("82 7F 00 00 00 01 00 00 00 05")},
  };
  for (const auto& c : cases) {
    char out[kMaxServerHeaderSize];
    // EncodeServerHeader writes into a buffer of kMaxServerHeaderSize bytes and returns how many
    // it used.
    const size_t size = EncodeServerHeader(kOpBinary, c.length, out);
    EXPECT_EQ(std::string(out, size), c.header) << c.length;
  }
  std::string close;
  // A close frame carries its code as two big-endian bytes, so 88 02 is a final close frame with a
  // 2-byte payload.
  AppendFrame(close, kOpClose, ClosePayload(kCloseTooBig));
  EXPECT_EQ(close, FromHex("88 02 03 F1"));
}

TEST(WebSocketCodecTest, ClosePayloads) {
  // ParseClosePayload returns the code in a close payload, kCloseNoStatus for an empty one, and 0
  // for one it rejects. It rejects a single byte, a code that must not appear on the wire, or a
  // code below the defined range. Reason text after the code is ignored, and 4000, from the
  // application range, is accepted.
  EXPECT_EQ(ParseClosePayload(""), kCloseNoStatus);
  EXPECT_EQ(ParseClosePayload(FromHex("03 E8")), kCloseNormal);
  EXPECT_EQ(ParseClosePayload(FromHex("03 E8") + "bye"), kCloseNormal);
  EXPECT_EQ(ParseClosePayload(FromHex("0F A0")), 4000);
  EXPECT_EQ(ParseClosePayload(FromHex("03")), 0);     // cut
  EXPECT_EQ(ParseClosePayload(FromHex("03 ED")), 0);  // 1005 may not be sent
  EXPECT_EQ(ParseClosePayload(FromHex("00 01")), 0);
}

TEST(WebSocketHandshakeTest, AcceptKeyOfTheSampleKey) {
  EXPECT_EQ(ComputeAcceptKey(fileserver_test::kSampleKey), fileserver_test::kSampleAccept);
}

TEST(WebSocketHandshakeTest, FindsTheEndOfTheHeadWithinItsLimit) {
  // FindRequestHeadEnd returns the offset just past the blank line that ends the head. It returns
  // 0 while no blank line has arrived or when the head would go past kMaxRequestHead.
  EXPECT_EQ(FindRequestHeadEnd("GET / HTTP/1.1\r\n"), 0u);
  // The request line and the blank line take 16 + 2 = 18 bytes; the frame bytes after them are not
  // part of the head.
  EXPECT_EQ(FindRequestHeadEnd("GET / HTTP/1.1\r\n\r\nframes"), 18u);
  // 19 bytes of request line and header name, kMaxRequestHead - 23 filler bytes and the 4-byte
  // ending add up to exactly kMaxRequestHead, the largest head accepted.
  std::string head = "GET / HTTP/1.1\r\nX: " + std::string(kMaxRequestHead - 23, 'a') + "\r\n\r\n";
  EXPECT_EQ(FindRequestHeadEnd(head), kMaxRequestHead);
  // One more filler byte puts the head one byte past the limit, so it is refused even though its
  // end is present.
  head.insert(20, "a");
  EXPECT_EQ(FindRequestHeadEnd(head), 0u);
}

// AnswerOpening checks a request head against the allowed origin and whether the peer is on
// loopback. It returns a verdict with a complete HTTP response: 101 when accepted, 403 when the
// origin or peer is refused, and 400 for a malformed or unsupported request. Header names match in
// any case and values are trimmed, but the origin must match byte for byte. A repeated Origin or
// version header gives 400, not 403.
TEST(WebSocketHandshakeTest, AnswersOpenings) {
  using fileserver_test::OpeningRequest;
  const std::string origin = fileserver_test::kTestOrigin;
  const std::string good = OpeningRequest();
  const struct {
    const char* name;
    std::string head;
    std::string allowed;
    bool loopback;
    OpeningVerdict verdict;
  } cases[] = {
      {"good", good, origin, true, OpeningVerdict::kAccepted},
      {"header names in any case",
       "GET /x HTTP/1.1\r\nupgrade: WebSocket\r\nCONNECTION: Upgrade\r\nsec-websocket-key: " +
           std::string(fileserver_test::kSampleKey) +
           "\r\nsec-websocket-version:13\r\norigin:  " + origin + "  \r\n\r\n",
       origin, true, OpeningVerdict::kAccepted},
      {"foreign origin", OpeningRequest("http://example.test"), origin, true,
       OpeningVerdict::kForbidden},
      {"origin in other case", OpeningRequest("ZKPLAYER://player"), origin, true,
       OpeningVerdict::kForbidden},
      {"origin with a path", OpeningRequest(origin + "/"), origin, true,
       OpeningVerdict::kForbidden},
      {"no origin", OpeningRequest(""), origin, true, OpeningVerdict::kForbidden},
      {"two origins", OpeningRequest(origin, "13", "Origin: " + origin + "\r\n"), origin, true,
       OpeningVerdict::kBadRequest},
      {"no origin configured", good, "", true, OpeningVerdict::kForbidden},
      {"not from loopback", good, origin, false, OpeningVerdict::kForbidden},
      {"version 8", OpeningRequest(origin, "8"), origin, true, OpeningVerdict::kBadRequest},
      {"no version", OpeningRequest(origin, ""), origin, true, OpeningVerdict::kBadRequest},
      {"two versions", OpeningRequest(origin, "13", "Sec-WebSocket-Version: 13\r\n"), origin, true,
       OpeningVerdict::kBadRequest},
      {"no upgrade",
       "GET / HTTP/1.1\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " +
           std::string(fileserver_test::kSampleKey) +
           "\r\nSec-WebSocket-Version: 13\r\nOrigin: " + origin + "\r\n\r\n",
       origin, true, OpeningVerdict::kBadRequest},
      {"HTTP/1.0", "GET / HTTP/1.0" + good.substr(good.find("\r\n")), origin, true,
       OpeningVerdict::kBadRequest},
      {"bad key",
       "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
       "Sec-WebSocket-Key: short==\r\nSec-WebSocket-Version: 13\r\nOrigin: " +
           origin + "\r\n\r\n",
       origin, true, OpeningVerdict::kBadRequest},
      {"folded line", OpeningRequest(origin, "13", " folded\r\n"), origin, true,
       OpeningVerdict::kBadRequest},
      {"line without colon", OpeningRequest(origin, "13", "nonsense\r\n"), origin, true,
       OpeningVerdict::kBadRequest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const tagOpeningAnswer answer = AnswerOpening(c.head, c.allowed, c.loopback);
    EXPECT_EQ(answer.verdict, c.verdict);
    // Every verdict other than accepted or forbidden must answer 400.
    const char* status = c.verdict == OpeningVerdict::kAccepted    ? "HTTP/1.1 101 "
                         : c.verdict == OpeningVerdict::kForbidden ? "HTTP/1.1 403 "
                                                                   : "HTTP/1.1 400 ";
    EXPECT_TRUE(answer.response.starts_with(status)) << answer.response;
    // Refused or not, each answer is a complete head ending in a blank line.
    EXPECT_TRUE(answer.response.ends_with("\r\n\r\n"));
  }

  // An accepted opening gets exactly these four lines, with no subprotocol line unless one is
  // offered.
  const std::string accepted = AnswerOpening(good, origin, true).response;
  EXPECT_EQ(accepted,
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: " +
                std::string(fileserver_test::kSampleAccept) + "\r\n\r\n");
  // A subprotocol only when "binary" is offered.
  EXPECT_NE(AnswerOpening(OpeningRequest(origin, "13", "Sec-WebSocket-Protocol: chat, binary\r\n"),
                          origin, true)
                .response.find("\r\nSec-WebSocket-Protocol: binary\r\n"),
            std::string::npos);
  // When only other subprotocols are offered, the header is left out rather than naming one the
  // client did not ask for.
  EXPECT_EQ(
      AnswerOpening(OpeningRequest(origin, "13", "Sec-WebSocket-Protocol: chat\r\n"), origin, true)
          .response.find("Sec-WebSocket-Protocol"),
      std::string::npos);
}

}  // namespace
}  // namespace fileserver::websocket
