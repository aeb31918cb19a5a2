#include "fuzz/fuzz_inputs.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include "fileserver/hash_dictionary.h"
#include "fileserver/key_file.h"
#include "fileserver/session_protocol.h"
#include "fileserver/websocket_codec.h"
#include "fileserver/websocket_handshake.h"
#include "fuzz/session_drive.h"

namespace fuzz_inputs {
namespace {

std::string_view Bytes(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The records of one load as the format defines them, first name wins.
void ReferenceLoad(std::string_view data, std::map<std::string, int32_t, std::less<>>& names) {
  size_t offset = 0;
  while (offset < data.size()) {
    const size_t n = static_cast<unsigned char>(data[offset]);
    if (data.size() - offset < 1 + n + 4) break;
    const auto* v = reinterpret_cast<const unsigned char*>(data.data() + offset + 1 + n);
    const uint32_t value =
        uint32_t{v[0]} | uint32_t{v[1]} << 8 | uint32_t{v[2]} << 16 | uint32_t{v[3]} << 24;
    names.emplace(std::string(data.substr(offset + 1, n)), static_cast<int32_t>(value));
    offset += 1 + n + 4;
  }
}

// What a connection of the session protocol sent: policy answers, or the
// greeting followed by whole reply frames.
std::string CheckSessionReplies(std::string_view sent) {
  // Whatever a verified connection sends starts with the greeting; an
  // unverified one sends nothing but policy answers.
  if (sent.empty()) return {};
  const std::string_view greeting(fileserver::kGreeting, sizeof fileserver::kGreeting);
  const std::string_view policy(fileserver::kPolicyAnswer, fileserver::kPolicyAnswerSize);
  std::string_view rest(sent);
  while (rest.substr(0, policy.size()) == policy) rest.remove_prefix(policy.size());
  if (rest.empty()) return {};
  if (rest.substr(0, greeting.size()) != greeting)
    return "sent bytes start with neither greeting nor policy";
  rest.remove_prefix(greeting.size());
  // Then only whole reply frames.
  while (!rest.empty()) {
    if (rest.size() < fileserver::kFrameHeaderSize ||
        fileserver::LoadU32(rest.data()) != fileserver::kFrameMagic) {
      return "a reply does not start with the frame magic";
    }
    const uint32_t length = fileserver::LoadU32(rest.data() + 4);
    if (length == 0 || rest.size() - fileserver::kFrameHeaderSize < length)
      return "a reply frame is empty or cut short";
    rest.remove_prefix(fileserver::kFrameHeaderSize + length);
  }
  return {};
}

}  // namespace

std::string CheckSessionFrames(const uint8_t* data, size_t size) {
  const std::string sent = DriveSessionProtocol(data, size);
  // An unverified connection whose input goes on like a WebSocket opening
  // is answered in HTTP (this connection allows no origin, so it is
  // refused), and nothing follows.
  const std::string_view policy(fileserver::kPolicyAnswer, fileserver::kPolicyAnswerSize);
  std::string_view rest(sent);
  while (rest.starts_with(policy)) rest.remove_prefix(policy.size());
  if (rest.starts_with("HTTP/1.1 ")) {
    const size_t end = rest.find("\r\n\r\n");
    if (end == std::string_view::npos || end + 4 != rest.size())
      return "something follows the answer to an opening";
    return {};
  }
  return CheckSessionReplies(sent);
}

std::string CheckWebSocketFrames(const uint8_t* data, size_t size) {
  namespace ws = fileserver::websocket;
  const std::string_view input = Bytes(data, size);

  // Codec: each whole frame at the start re-encodes to its own bytes (the
  // lengths are minimal), and any cut of it waits for more.
  std::string bytes(input);
  for (size_t at = 0; at < bytes.size();) {
    const std::string_view rest = std::string_view(bytes).substr(at);
    const ws::tagDecodeResult result = ws::DecodeFrame(rest, /*masked=*/true);
    if (result.status != ws::DecodeStatus::kFrame) break;
    const ws::tagFrameHeader& header = result.header;
    if (header.FrameSize() > rest.size() || header.header_size > ws::kMaxHeaderSize)
      return "a frame is larger than its bytes";
    if (ws::DecodeFrame(rest.substr(0, header.FrameSize() - 1), true).status !=
        ws::DecodeStatus::kNeedMore)
      return "a cut frame does not wait for more";
    std::string payload(rest.substr(header.header_size, header.payload_length));
    ws::Unmask(payload.data(), payload.size(), header.mask);
    std::string again;
    ws::AppendFrame(again, header.opcode, payload, header.fin, header.mask);
    if (again != rest.substr(0, header.FrameSize())) return "a frame does not re-encode to itself";
    at += header.FrameSize();
  }

  // Handshake: any head gets a whole HTTP answer.
  const ws::tagOpeningAnswer answer = ws::AnswerOpening(input, kFeedOrigin, true);
  if (!answer.response.starts_with("HTTP/1.1 ") || !answer.response.ends_with("\r\n\r\n"))
    return "an opening's answer is not a whole HTTP head";
  if (ws::FindRequestHeadEnd(input) > std::min(input.size(), ws::kMaxRequestHead))
    return "a head ends past its bytes";

  // The connection: the 101 answer, then only whole unmasked frames; the
  // binary payloads are what a raw connection would send; nothing after a
  // close frame.
  const std::string sent = DriveWebSocketFace(data, size);
  const std::string opened = ws::AnswerOpening(FeedOpeningRequest(), kFeedOrigin, true).response;
  if (!sent.starts_with(opened)) return "the opening was not answered with 101";
  std::string_view frames = std::string_view(sent).substr(opened.size());
  std::string payloads;
  while (!frames.empty()) {
    const ws::tagDecodeResult result = ws::DecodeFrame(frames, /*masked=*/false, UINT64_MAX >> 1);
    if (result.status != ws::DecodeStatus::kFrame || !result.header.fin)
      return "the server sent a frame a client must refuse";
    const uint8_t opcode = result.header.opcode;
    const std::string_view payload =
        frames.substr(result.header.header_size, result.header.payload_length);
    frames.remove_prefix(result.header.FrameSize());
    if (opcode == ws::kOpBinary) {
      payloads.append(payload);
    } else if (opcode == ws::kOpClose) {
      if (!frames.empty()) return "frames follow a close frame";
    } else if (opcode != ws::kOpPong) {
      return "the server sent a text or continuation frame";
    }
  }
  return CheckSessionReplies(payloads);
}

std::string CheckHashDictionary(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  const std::string_view all = Bytes(data + 1, size - 1);
  const size_t split = all.empty() ? 0 : data[0] % (all.size() + 1);
  const std::string_view first = all.substr(0, split);
  const std::string_view second = all.substr(split);

  fileserver::HashDictionary dictionary;
  std::map<std::string, int32_t, std::less<>> expected;
  const size_t added_first = dictionary.AddRecords(first);
  ReferenceLoad(first, expected);
  if (added_first != expected.size()) return "first load added a wrong number of names";
  const size_t added_second = dictionary.AddRecords(second);
  ReferenceLoad(second, expected);
  if (added_first + added_second != expected.size())
    return "second load added a wrong number of names";
  if (dictionary.Size() != expected.size()) return "size differs from the records";
  for (const auto& [name, value] : expected) {
    const std::optional<int32_t> found = dictionary.Find(name);
    if (!found) return "a loaded name is missing";
    if (*found != value) return "a name has another record's value";
  }
  // Names that were never loaded stay absent.
  for (const auto& [name, value] : expected) {
    std::string other = name + "~";
    if (!expected.contains(other) && dictionary.Find(other)) return "an absent name was found";
  }
  return {};
}

std::string CheckKeyFile(const uint8_t* data, size_t size) {
  const std::optional<fileserver::KeyFileValues> values =
      fileserver::ParseKeyFile(Bytes(data, size));
  if (!values) return {};
  // What the publisher writes for these values reads back the same.
  const std::optional<fileserver::KeyFileValues> again =
      fileserver::ParseKeyFile(fileserver::FormatKeyFile(*values));
  if (!again) return "a formatted key file does not parse";
  if (again->movie != values->movie || again->dictionary != values->dictionary)
    return "a formatted key file reads back other values";
  return {};
}

}  // namespace fuzz_inputs
