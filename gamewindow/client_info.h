#pragma once
// The client information the game movie can ask the game window for: this
// machine's network (hardware) address and its public address as an
// IP-echo page sees it.
//
// Threads: any; QueryPublicAddress blocks its caller for at most about
// `timeout_ms` (the game window calls it on the user-interface thread, so
// keep the timeout short).

#include <optional>
#include <string>
#include <string_view>

namespace gamewindow {

// The timeout the game window uses for the echo page: the window does not
// respond while it waits.
inline constexpr int kPublicAddressTimeoutMs = 3000;

// The hardware address of the first interface that is not a loopback
// interface and has one of 6 bytes or more: the first six bytes as "%02x"
// joined by "-"; "00-00-00-00-00-00" when there is none.
std::string NetworkAddress();

// The public address in an echo page's text: in the first line holding a
// "[" with a "]" after it, the text between the first "[" and the first "]"
// after it, blanks trimmed. Only an address's characters (hexadecimal
// digits, "." and ":", at most 45 of them) are accepted, so the answer
// cannot add arguments to what travels on to the movie; nullopt otherwise
// or when no line has the brackets.
std::optional<std::string> ParsePublicAddress(std::string_view page);

// GETs `echo_address` + "/ic.asp" (http or https only, the environment's
// proxy settings honoured, at most 3 redirects, 64 KiB) and parses the text
// with ParsePublicAddress. nullopt at once for an empty address, and on any
// failure: no answer within `timeout_ms`, an HTTP error status, no address
// in the text.
std::optional<std::string> QueryPublicAddress(const std::string& echo_address, int timeout_ms);

}  // namespace gamewindow
