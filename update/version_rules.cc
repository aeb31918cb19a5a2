/*
 * Pure string helpers for the self-update: they build update-server addresses, parse and compare
 * two-part version numbers, cut a file name from a path, quote text for a POSIX shell and assemble
 * the update script. UpdateScriptText builds on FileNameOf and ShellQuote, so every path it writes
 * into the script is a single quoted word.
 */
#include "update/version_rules.h"

#include <cstdio>
#include <limits>
#include <vector>

namespace update {

namespace {

// The prefix must already be lower case, because only A-Z in the text is folded; other bytes are
// compared exactly.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Leading decimal number: optional blanks and sign, then digits; no digits
// gives 0. Saturates instead of overflowing.
int32_t LeadingNumber(std::string_view field) {
  size_t i = 0;
  while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
  bool negative = false;
  // Only one sign is read, so "--5" is a minus followed by no digits and gives 0.
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  int64_t value = 0;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
    value = value * 10 + (field[i] - '0');
    // The value is checked after each digit in 64 bits, so it cannot overflow before it is
    // clamped; "99999999999" gives 2147483647, and with a minus sign it gives -2147483647.
    if (value > std::numeric_limits<int32_t>::max()) {
      value = std::numeric_limits<int32_t>::max();
      break;
    }
  }
  return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace

std::string MakeServerAddress(std::string_view host, int32_t port, std::string_view path) {
  if (host.empty()) return {};
  std::string address;
  if (!StartsWithIgnoringCase(host, "http://") && !StartsWithIgnoringCase(host, "https://"))
    address = "http://";
  address += host;
  address += ':';
  address += std::to_string(port);
  address += path;
  return address;
}

Version ParseVersion(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' ||
                           text.front() == '\n'))
    text.remove_prefix(1);
  std::vector<std::string_view> fields;
  // At most two fields are collected; for example, "..1..2.3" skips the empty fields and yields
  // "1" and "2". Text after the digits is dropped by LeadingNumber, so "2.5beta" reads as 2.5.
  while (fields.size() < 2 && !text.empty()) {
    const size_t dot = text.find('.');
    const std::string_view field = text.substr(0, dot);
    if (!field.empty()) fields.push_back(field);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  Version version;
  if (fields.size() > 0) version.major = LeadingNumber(fields[0]);
  if (fields.size() > 1) version.minor = LeadingNumber(fields[1]);
  return version;
}

bool IsNewerVersion(const Version& published, const Version& own) {
  return published.major > own.major ||
         (published.major == own.major && published.minor > own.minor);
}

std::string_view FileNameOf(std::string_view path) {
  const size_t separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::string ShellQuote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    // For example, it's becomes 'it'\''s': the open quote is closed, an escaped quote follows, and
    // a new quote is opened.
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  quoted += '\'';
  return quoted;
}

std::string UpdateScriptText(std::string_view download, std::string_view cache_directory,
                             std::string_view program_path, mode_t program_mode,
                             pid_t launcher_pid) {
  // The download is first renamed to the program's own file name inside the cache directory, given
  // its mode there, and only then moved over the program.
  const std::string staged = std::string(cache_directory) + std::string(FileNameOf(program_path));
  char mode[8];
  // Only the permission bits are written, as four octal digits, so 0755 gives "0755".
  std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(program_mode & 0777));
  std::string script;
  script += "#!/bin/sh\n";
  script += "# Launcher self-update: written by the launcher, run once it has ended.\n";
  if (launcher_pid > 0) {
    // A zombie has ended too: its parent may not have reaped it yet.
    script += "running() {\n";
    // kill -0 fails once the process is gone. Otherwise, the state letter after the last ") " in
    // /proc/<pid>/stat shows whether the process is a zombie, even when the process name itself
    // holds parentheses.
    script += "  kill -0 \"$1\" 2>/dev/null || return 1\n";
    script += "  s=$(cat \"/proc/$1/stat\" 2>/dev/null) || return 1\n";
    script += "  s=${s##*) }\n";
    script += "  [ \"${s%% *}\" != Z ]\n";
    script += "}\n";
    script += "i=0\n";
    script += "while running " + std::to_string(launcher_pid) + "; do\n";
    // 300 polls of 0.1 s make up the 30 s limit.
    script += "  if [ \"$i\" -ge 300 ]; then rm -f -- " + ShellQuote(download) + "; exit 1; fi\n";
    script += "  sleep 0.1\n";
    script += "  i=$((i + 1))\n";
    script += "done\n";
  }
  script += "mv -f -- " + ShellQuote(download) + " " + ShellQuote(staged) + " &&\n";
  script += "  chmod " + std::string(mode) + " -- " + ShellQuote(staged) + " &&\n";
  script += "  mv -f -- " + ShellQuote(staged) + " " + ShellQuote(program_path) + "\n";
  script += "exec " + ShellQuote(program_path) + "\n";
  return script;
}

}  // namespace update
