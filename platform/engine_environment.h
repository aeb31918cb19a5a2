#pragma once
// Environment variables this program sets for the toolkit and the web
// engine: some of their settings exist only as environment variables, and
// WebKit's web and network processes inherit ours. The programs the
// launcher opens for the player (a browser for a link, the desktop's
// opener, the update script) must not inherit them: they get the
// environment the user started us with.
//
// Threads: variables are set at start-up, on the GUI thread, before any
// other thread reads the environment (setting it while another thread reads
// it is undefined). The names set and the environment without them may then
// be read from any thread.
//
// POSIX only (the Windows build has no web engine).

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Sets `name` to `value` in this process's environment unless it already
// has `name`: a value the user set (even an empty one) always wins and is
// never filtered out. Returns whether the variable now holds a value set
// through this call or an earlier one.
bool SetEngineVariable(const char* name, const char* value);

// The names set through SetEngineVariable, in the order they were set.
std::vector<std::string> EngineVariableNames();

// This process's environment as it stands, without the variables set
// through SetEngineVariable: for the programs opened for the player.
class ChildEnvironment {
 public:
  ChildEnvironment();
  ChildEnvironment(const ChildEnvironment&) = delete;
  ChildEnvironment& operator=(const ChildEnvironment&) = delete;

  // "NAME=value" entries ending with a null pointer, as execve and
  // posix_spawn take them; valid while this object lives.
  char* const* get() const { return pointers_.data(); }
  const std::vector<std::string>& entries() const { return entries_; }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

}  // namespace platform
