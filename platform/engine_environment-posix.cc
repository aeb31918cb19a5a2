/*
 * Records, under a mutex, the names of the environment variables this process sets itself, and
 * builds environments for child programs by copying environ without those names. SetEngineVariable
 * sets a variable only when it is absent and records each name once; ChildEnvironment takes a
 * snapshot of the names, then filters environ by the text before each entry's first '='.
 */
#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/engine_environment.h"

extern char** environ;

namespace platform {
namespace {

std::mutex g_names_mutex;
std::vector<std::string>& Names() {
  static std::vector<std::string> names;
  return names;
}

bool Contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

bool SetEngineVariable(const char* name, const char* value) {
  std::lock_guard lock(g_names_mutex);
  std::vector<std::string>& names = Names();
  // A variable already present is left alone: the result is true only when an earlier call of ours
  // set it.
  if (std::getenv(name)) return Contains(names, name);
  if (::setenv(name, value, /*overwrite=*/0) != 0) return false;
  if (!Contains(names, name)) names.emplace_back(name);
  return true;
}

std::vector<std::string> EngineVariableNames() {
  std::lock_guard lock(g_names_mutex);
  return Names();
}

ChildEnvironment::ChildEnvironment() {
  const std::vector<std::string> ours = EngineVariableNames();
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (!Contains(ours, name)) entries_.emplace_back(text);
  }
  // Pointers are taken only once entries_ is complete, because growing it could move the strings'
  // characters.
  pointers_.reserve(entries_.size() + 1);
  for (std::string& entry : entries_) pointers_.push_back(entry.data());
  pointers_.push_back(nullptr);
}

}  // namespace platform
