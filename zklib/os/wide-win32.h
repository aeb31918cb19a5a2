#pragma once
// UTF-8 <-> UTF-16 at the Windows system boundary: every "W" call gets a
// wide string (the ANSI code page is not UTF-8, so the "A" calls would
// mangle names outside it). Windows builds only.

#include <string>
#include <string_view>

namespace zklib::os {

// An empty result for text that is not valid UTF-8 / UTF-16.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

// errno value closest to a GetLastError() code.
int ErrnoFromSystemError(unsigned long code);

}  // namespace zklib::os
