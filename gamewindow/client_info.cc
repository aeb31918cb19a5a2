/*
 * Gathers two pieces of client information: the first non-loopback hardware address from
 * getifaddrs, and a public address fetched with libcurl from an echo page. QueryPublicAddress
 * builds the URL, collects the body through CollectBody under a size cap and hands it to
 * ParsePublicAddress, which accepts only address characters. Failures give the fixed all-zero text
 * or nullopt rather than an error.
 */
#include "gamewindow/client_info.h"

#include <curl/curl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>

#include <cstdio>
#include <memory>

namespace gamewindow {
namespace {

constexpr char kNoAddress[] = "00-00-00-00-00-00";
constexpr char kEchoPath[] = "/ic.asp";
constexpr size_t kMaxPage = 64 * 1024;
constexpr size_t kMaxAddress = 45;  // the longest text form of an IPv6 address

// Both deleters let unique_ptr release the list or handle on every return path.
struct IfaddrsDeleter {
  void operator()(ifaddrs* list) const { freeifaddrs(list); }
};
struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

// libcurl write callback: returning fewer bytes than it was given makes the transfer fail, so
// perform returns an error; 60 KiB held plus 8 KiB arriving exceeds 64 KiB and stops there.
size_t CollectBody(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  const size_t bytes = size * count;
  if (body->size() + bytes > kMaxPage) return 0;  // aborts the transfer
  body->append(data, bytes);
  return bytes;
}

// Hexadecimal digits of either case, "." and ":" cover IPv4 and IPv6 text.
bool IsAddressChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '.' ||
         c == ':';
}

}  // namespace

std::string NetworkAddress() {
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) return kNoAddress;
  std::unique_ptr<ifaddrs, IfaddrsDeleter> list(raw);
  // The first entry in getifaddrs order that passes the checks wins.
  for (const ifaddrs* a = raw; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_PACKET) continue;
    if (a->ifa_flags & IFF_LOOPBACK) continue;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
    if (link->sll_halen < 6) continue;
    // Seventeen characters for six "xx" groups and five dashes, plus the terminator.
    char text[18];
    std::snprintf(text, sizeof text, "%02x-%02x-%02x-%02x-%02x-%02x", link->sll_addr[0],
                  link->sll_addr[1], link->sll_addr[2], link->sll_addr[3], link->sll_addr[4],
                  link->sll_addr[5]);
    return text;
  }
  return kNoAddress;
}

std::optional<std::string> ParsePublicAddress(std::string_view page) {
  while (!page.empty()) {
    const size_t end = page.find('\n');
    const std::string_view line = page.substr(0, end);
    // A last line without "\n" is still examined; a "\r" left at a line's end does not affect the
    // bracket search.
    page = end == std::string_view::npos ? std::string_view() : page.substr(end + 1);
    const size_t open = line.find('[');
    if (open == std::string_view::npos) continue;
    // A "]" before the "[" frames nothing; the line does not count.
    const size_t close = line.find(']', open + 1);
    if (close == std::string_view::npos) continue;
    std::string_view address = line.substr(open + 1, close - open - 1);
    while (!address.empty() && (address.front() == ' ' || address.front() == '\t'))
      address.remove_prefix(1);
    while (!address.empty() && (address.back() == ' ' || address.back() == '\t'))
      address.remove_suffix(1);
    // The first bracketed line decides: bad content there returns nullopt without trying later
    // lines.
    if (address.empty() || address.size() > kMaxAddress) return std::nullopt;
    for (char c : address)
      if (!IsAddressChar(c)) return std::nullopt;
    return std::string(address);
  }
  return std::nullopt;
}

std::optional<std::string> QueryPublicAddress(const std::string& echo_address, int timeout_ms) {
  if (echo_address.empty() || timeout_ms <= 0) return std::nullopt;
  std::string url = echo_address;
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += kEchoPath;

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return std::nullopt;
  std::string body;
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 3L);
  // Makes an HTTP status of 400 or more a failure instead of an error page being parsed.
  curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
  // Keeps libcurl from using signals for its timeouts, which matters when other threads run.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_ms));
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout_ms));
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
  // libcurl takes http_proxy, https_proxy and no_proxy from the environment.
  if (curl_easy_perform(e) != CURLE_OK) return std::nullopt;
  return ParsePublicAddress(body);
}

}  // namespace gamewindow
