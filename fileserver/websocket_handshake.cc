/*
 * Decides whether an HTTP opening request may become a WebSocket and builds the reply.
 * AnswerOpening first refuses every peer that is not on loopback with 403. It then reads the head
 * with ParseHead into a tagOpeningHeaders and answers 400 to a malformed or incomplete opening. A
 * missing or mismatched Origin gets 403. Otherwise it answers 101 with the accept key from
 * ComputeAcceptKey and echoes the "binary" subprotocol when the client offered it.
 * FindRequestHeadEnd tells the caller when the whole head has arrived.
 */
#include "fileserver/websocket_handshake.h"

#include <algorithm>

#include "fileserver/sha1_base64.h"

namespace fileserver::websocket {
namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::string_view kLineEnd = "\r\n";
// RFC 6455 fixes this value, which is appended to the client's key before hashing.
constexpr std::string_view kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr std::string_view kBinaryProtocol = "binary";
// base64 of the 16 random bytes of a Sec-WebSocket-Key.
constexpr size_t kKeyLength = 24;

// Only ASCII letters fold, so the result does not depend on the locale.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string_view Trim(std::string_view text) {
  // Only spaces and tabs count as blanks around header values and list items.
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// RFC 7230 token characters, for header names.
bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsBase64Char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// Whether a comma-separated list holds `token` (letter case ignored).
bool ListHas(std::string_view list, std::string_view token) {
  // Example: "keep-alive, Upgrade" holds "upgrade", because its second item is trimmed to
  // "Upgrade" and compared ignoring case.
  while (!list.empty()) {
    const size_t comma = list.find(',');
    if (EqualsNoCase(Trim(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

bool IsWellFormedKey(std::string_view key) {
  // Sixteen bytes encode to 22 base64 digits followed by "==", so only the first 22 characters are
  // checked as digits.
  return key.size() == kKeyLength && std::all_of(key.begin(), key.end() - 2, IsBase64Char) &&
         key.ends_with("==");
}

// What the opening's header lines say. Headers that must be single count
// how often they came.
struct tagOpeningHeaders {
  bool upgrade_websocket = false;
  bool connection_upgrade = false;
  int version_count = 0;
  bool version_13 = false;
  int key_count = 0;
  std::string_view key;
  int origin_count = 0;
  std::string_view origin;
  bool offers_binary = false;
};

// Reads the request line and the header lines; false when the head is not
// a well-formed HTTP/1.1 GET.
bool ParseHead(std::string_view head, tagOpeningHeaders& headers) {
  // The head must end with its blank line.
  if (!head.ends_with(kHeadEnd)) return false;
  head.remove_suffix(kLineEnd.size());  // the blank line; each line keeps its CRLF

  const size_t line_end = head.find(kLineEnd);
  const std::string_view request_line = head.substr(0, line_end);
  head.remove_prefix(line_end + kLineEnd.size());
  const size_t first_space = request_line.find(' ');
  const size_t last_space = request_line.rfind(' ');
  // This needs a non-empty target between the first and last space; "GET  HTTP/1.1" fails here.
  if (first_space == std::string_view::npos || last_space <= first_space + 1) return false;
  if (request_line.substr(0, first_space) != "GET" ||
      request_line.substr(last_space + 1) != "HTTP/1.1")
    return false;
  const std::string_view target =
      request_line.substr(first_space + 1, last_space - first_space - 1);
  // A space inside the target would mean more than three parts in the request line.
  if (target.find(' ') != std::string_view::npos) return false;

  while (!head.empty()) {
    const size_t end = head.find(kLineEnd);
    const std::string_view line = head.substr(0, end);
    head.remove_prefix(end + kLineEnd.size());
    const size_t colon = line.find(':');
    // A colon at position 0 means an empty header name; a line with no colon is not a header.
    if (colon == 0 || colon == std::string_view::npos) return false;
    const std::string_view name = line.substr(0, colon);
    // Folded lines and spaces before the colon are not allowed.
    if (!std::all_of(name.begin(), name.end(), IsTokenChar)) return false;
    const std::string_view value = Trim(line.substr(colon + 1));
    // Lines are split on CRLF, so a bare CR or LF left inside a value is refused.
    if (value.find_first_of("\r\n") != std::string_view::npos) return false;

    if (EqualsNoCase(name, "Upgrade")) {
      // Repeated Upgrade or Connection headers are combined, so one matching list is enough.
      headers.upgrade_websocket = headers.upgrade_websocket || ListHas(value, "websocket");
    } else if (EqualsNoCase(name, "Connection")) {
      headers.connection_upgrade = headers.connection_upgrade || ListHas(value, "upgrade");
    } else if (EqualsNoCase(name, "Sec-WebSocket-Version")) {
      ++headers.version_count;
      // Only the last value is kept; a repeated header is refused later through its count.
      headers.version_13 = value == "13";
    } else if (EqualsNoCase(name, "Sec-WebSocket-Key")) {
      ++headers.key_count;
      headers.key = value;
    } else if (EqualsNoCase(name, "Origin")) {
      ++headers.origin_count;
      headers.origin = value;
    } else if (EqualsNoCase(name, "Sec-WebSocket-Protocol")) {
      headers.offers_binary = headers.offers_binary || ListHas(value, kBinaryProtocol);
    }
  }
  return true;
}

std::string ForbiddenResponse() {
  return "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

}  // namespace

size_t FindRequestHeadEnd(std::string_view bytes) {
  // The end is only searched for within the first kMaxRequestHead bytes. Example: "GET /
  // HTTP/1.1\r\n\r\n" gives 18, and a head that is not complete gives 0.
  const size_t at = bytes.substr(0, kMaxRequestHead).find(kHeadEnd);
  return at == std::string_view::npos ? 0 : at + kHeadEnd.size();
}

std::string BadRequestResponse() {
  // The version line tells a client of another protocol version what to use.
  return "HTTP/1.1 400 Bad Request\r\nSec-WebSocket-Version: 13\r\nContent-Length: 0\r\n"
         "Connection: close\r\n\r\n";
}

std::string ComputeAcceptKey(std::string_view key) {
  std::string input(key);
  input.append(kAcceptGuid);
  // The result is empty when the crypto library fails, and AnswerOpening turns that into a 400.
  return Sha1Base64(input);
}

tagOpeningAnswer AnswerOpening(std::string_view head, std::string_view allowed_origin,
                               bool peer_is_loopback) {
  tagOpeningAnswer answer;
  tagOpeningHeaders headers;
  // This is checked before any parsing, so a remote peer gets 403 whatever it sends.
  if (!peer_is_loopback) {
    answer.verdict = OpeningVerdict::kForbidden;
    answer.response = ForbiddenResponse();
    return answer;
  }
  // A malformed opening, including one with duplicate Origin headers, is answered 400 before its
  // origin is compared.
  if (!ParseHead(head, headers) || !headers.upgrade_websocket || !headers.connection_upgrade ||
      headers.version_count != 1 || !headers.version_13 || headers.key_count != 1 ||
      !IsWellFormedKey(headers.key) || headers.origin_count > 1) {
    answer.verdict = OpeningVerdict::kBadRequest;
    answer.response = BadRequestResponse();
    return answer;
  }
  // An empty allowed origin refuses every opening. The origin must match byte for byte, and an
  // opening with no Origin header is refused too.
  if (allowed_origin.empty() || headers.origin_count != 1 || headers.origin != allowed_origin) {
    answer.verdict = OpeningVerdict::kForbidden;
    answer.response = ForbiddenResponse();
    return answer;
  }
  const std::string accept = ComputeAcceptKey(headers.key);
  if (accept.empty()) {
    answer.verdict = OpeningVerdict::kBadRequest;
    answer.response = BadRequestResponse();
    return answer;
  }
  answer.verdict = OpeningVerdict::kAccepted;
  answer.response =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: ";
  answer.response.append(accept);
  answer.response.append(kLineEnd);
  // The subprotocol is named only when the client offered it; otherwise the reply has no protocol
  // header.
  if (headers.offers_binary) {
    answer.response.append("Sec-WebSocket-Protocol: ");
    answer.response.append(kBinaryProtocol);
    answer.response.append(kLineEnd);
  }
  // The blank line ends the reply's head.
  answer.response.append(kLineEnd);
  return answer;
}

}  // namespace fileserver::websocket
