/*
 * Formats log text into one shared 1024-byte buffer and hands it to whichever sink is installed.
 * State() holds the sink, the lock and the buffer in a function-local static, so they exist from
 * the first log call on. Both log functions first check the sink without the lock, which skips
 * formatting when none is set. They then take the lock and read the sink again, because SetLogSink
 * can swap it without the lock in between. LogError appends the code and system text into whatever
 * room Format leaves.
 */
#include "zklib/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "zklib/os/file.h"
#include "zklib/string/strings.h"
#include "zklib/sync/lock.h"

namespace zklib {
namespace {

constexpr int kBufferSize = 1024;

struct LogState {
  std::atomic<LogSink> sink{nullptr};
  sync::lock::CCSLock lock;
  char buffer[kBufferSize];
};

LogState& State() {
  static LogState state;
  return state;
}

// Formats into the shared buffer; returns the length after cutting at a
// character boundary.
int Format(char* buffer, int capacity, const char* format, va_list args) {
  int n = std::vsnprintf(buffer, static_cast<size_t>(capacity), format, args);
  if (n < 0) n = 0;
  if (n >= capacity) {
    // vsnprintf stored capacity-1 bytes plus a terminator. Trimming a partial character at that
    // end gives 1021 when, for example, the last character is a three-byte sequence cut after two
    // of its bytes.
    n = static_cast<int>(string::TrimIncompleteUtf8(std::string_view(buffer, capacity - 1)).size());
    buffer[n] = '\0';
  }
  return n;
}

}  // namespace

LogSink SetLogSink(LogSink sink) {
  return State().sink.exchange(sink);
}

int32_t LogMessage(int level, const char* format, ...) {
  LogState& state = State();
  if (!state.sink.load()) return 0;
  sync::lock::LockGuard guard(state.lock);
  LogSink sink = state.sink.load();
  if (!sink) return 0;
  va_list args;
  va_start(args, format);
  int length = Format(state.buffer, kBufferSize, format, args);
  va_end(args);
  return sink(level, state.buffer, length);
}

int32_t LogError(int code, const char* format, ...) {
  LogState& state = State();
  if (!state.sink.load()) return 0;
  sync::lock::LockGuard guard(state.lock);
  LogSink sink = state.sink.load();
  if (!sink) return 0;
  va_list args;
  va_start(args, format);
  int length = Format(state.buffer, kBufferSize, format, args);
  va_end(args);

  char tail[kBufferSize];
  const std::string text = os::ErrorText(code);
  int tail_length = std::snprintf(tail, sizeof tail, " %d %s", code, text.c_str());
  if (tail_length < 0) tail_length = 0;
  if (tail_length >= static_cast<int>(sizeof tail)) tail_length = sizeof tail - 1;
  // Drop the line break and full stop that such texts may end with.
  while (tail_length > 0 &&
         (static_cast<unsigned char>(tail[tail_length - 1]) <= ' ' || tail[tail_length - 1] == '.'))
    --tail_length;
  // One byte stays free for the terminator. A 1000-byte message leaves room for 23 bytes of the
  // tail, and CutUtf8 shortens that so no character is split.
  const int room = kBufferSize - 1 - length;
  const int take = static_cast<int>(
      string::CutUtf8(std::string_view(tail, tail_length), room > 0 ? room : 0).size());
  std::memcpy(state.buffer + length, tail, static_cast<size_t>(take));
  length += take;
  state.buffer[length] = '\0';
  return sink(kLogError, state.buffer, length);
}

}  // namespace zklib
