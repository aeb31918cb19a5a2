#pragma once
// Log facility with a replaceable sink.
//
// With no sink installed nothing is formatted and both functions return 0.
// Formatting and sink calls are serialised by one lock, so a sink is never
// called from two threads at once; the text is valid only during the call.
// Texts are UTF-8, cut to at most 1023 bytes at a character boundary.
// Levels: 2 information and progress, 3 errors, protocol faults, timings.
// Thread: any.

#include <cstdint>

namespace zklib {

inline constexpr int kLogInfo = 2;
inline constexpr int kLogError = 3;

// Receives (level, text, length in bytes); returns what the log call returns.
using LogSink = int32_t (*)(int level, const char* text, int length);

// Installs a sink (nullptr removes it); returns the previous one.
LogSink SetLogSink(LogSink sink);

int32_t LogMessage(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Appends " <code> " and the system's text for the code (errno values);
// always level 3.
int32_t LogError(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace zklib
