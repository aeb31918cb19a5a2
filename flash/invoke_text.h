#pragma once
// The invoke request text of external calls, as the player side reads and
// writes it:
//   <invoke name="NAME" returntype="xml"><arguments><string>A</string>...
//   </arguments></invoke>
// Thread: any (pure functions).

#include <string>
#include <vector>

namespace flash {

struct InvokeCall {
  std::string name;               // UTF-8
  std::vector<std::string> args;  // UTF-8
};

// Reads a request the way the host writes it: the name attribute's value,
// then every argument between "<string>" and "</string>" taken as it stands
// (no entity decoding: the host does not escape, so "&", "<" and commas in
// its texts reach the movie unchanged). False when there is no name.
bool ParseHostInvoke(const std::u16string& request, InvokeCall* call);

// Writes a request the way a Flash player does for ExternalInterface.call:
// name and string arguments XML-escaped (& < > " '). Empty when a text is
// not valid UTF-8.
std::u16string BuildPlayerInvoke(const InvokeCall& call);

}  // namespace flash
