// Inputs of the IP-echo page reader: see fuzz_inputs.h.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_inputs.h"
#include "gamewindow/client_info.h"

namespace fuzz_inputs {

std::string CheckIpEcho(const uint8_t* data, size_t size) {
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> address = gamewindow::ParsePublicAddress(page);
  if (!address) return {};
  // Only an address's characters travel on to the movie.
  if (address->empty() || address->size() > 45) return "an address of a wrong length was read";
  for (char c : *address) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '.' && c != ':') return "an address holds a character no address has";
  }
  if (page.find(*address) == std::string_view::npos) return "the address is not in the page";
  // The address alone in an echo page reads back the same.
  if (gamewindow::ParsePublicAddress("Current IP: [ " + *address + " ]\r\n") != address)
    return "an address written again reads back another";
  return {};
}

}  // namespace fuzz_inputs
