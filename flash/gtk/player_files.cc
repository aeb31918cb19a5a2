/*
 * Finds the player's page files, either in the open package or in an installed folder, and reads
 * them. Folder files are mapped at once; package entries are inflated on a GLib worker thread and
 * handed back through the task's callback. The first failed read of player code records why and
 * calls the broken handler. The file also holds the zkplayer scheme's helpers: the page and movie
 * URIs and the parsing of their queries, the page's content security policy, the check of request
 * paths, and content types.
 */
#include "flash/gtk/player_files.h"

#include <gio/gio.h>

#include <charconv>
#include <climits>
#include <cstdlib>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "config/launcher_config.h"
#include "config/memory_zip.h"
#include "zklib/log.h"

namespace flash::gtk {
namespace {

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Accepts only ASCII letters, digits, '.', '-' and '_', and refuses a leading dot, so '.', '..'
// and hidden names never pass; an empty segment, as from '//', is refused too.
bool IsPlainSegment(std::string_view segment) {
  if (segment.empty() || segment.front() == '.') return false;
  for (char c : segment) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

constexpr std::string_view kMoviePath = "/movie.swf";
constexpr std::string_view kPagePath = "/index.html";
// PageSocketPort compares the query's start with this, so 'socket=8080' passes and
// 'x=1&socket=8080' does not.
constexpr std::string_view kSocketQuery = "socket=";

// A decimal number of digits only, at most `max`; -1 otherwise.
long long ReadNumber(std::string_view text, long long max) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars accepts a leading '-' for a signed type, so it is refused here; end must reach the
  // text's end, so '12a' fails; an overflow sets error. Example: '65536' with max 65535 gives -1.
  if (text.empty() || text.front() == '-' || error != std::errc() ||
      end != text.data() + text.size() || value > max) {
    return -1;
  }
  return value;
}

// Lets the unique_ptr drop the mapping's reference on every return path of Read.
struct MappedFileUnref {
  void operator()(GMappedFile* file) const { g_mapped_file_unref(file); }
};
using MappedFilePtr = std::unique_ptr<GMappedFile, MappedFileUnref>;

std::string PackagedName(std::string_view file) {
  return std::string(kPackagedPlayerPrefix) + std::string(file);
}

// The player's own files: without one of these the page or Ruffle cannot
// start. (Anything else a page might ask for is simply not found.)
bool IsPlayerCode(std::string_view file) {
  // Only these suffixes count as player code for MarkBroken.
  return EndsWith(file, ".html") || EndsWith(file, ".js") || EndsWith(file, ".wasm");
}

// One packaged file read on a worker thread: inflated from the mapped
// package by a reader of its own (the configuration's reader belongs to the
// GUI thread).
struct PackagedRead {
  // The whole mapped package; each worker opens its own MemoryZip over it.
  std::span<const uint8_t> archive;
  std::string name;
  std::span<const uint8_t> stored;            // a stored entry, where it lies in the package
  std::optional<std::vector<uint8_t>> bytes;  // a deflated one, inflated
  // Empty on success; otherwise the first failure, which the completion callback reports instead
  // of bytes.
  std::string why;
  PlayerFiles::ReadDone done;
  std::shared_ptr<PlayerFiles> keep;  // the files outlive the read
  // Taken when the read is set up, so the logged time includes waiting for a worker as well as
  // inflating.
  gint64 started_us = g_get_monotonic_time();
};

// Runs on the worker and fills stored, bytes or why, tried in this order. The task's result is
// always TRUE: the outcome travels in the task data.
void ReadPackagedEntry(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* read = static_cast<PackagedRead*>(data);
  config::MemoryZip zip;
  if (!zip.Open(read->archive.data(), read->archive.size())) {
    read->why = "the package cannot be opened";
  } else if (!zip.Locate(read->name, /*case_sensitive=*/true)) {
    read->why = "the package has no " + read->name;
  } else if (const auto stored = zip.StoredCurrent()) {
    read->stored = *stored;
  } else if (!(read->bytes = zip.ExtractCurrent())) {
    read->why = "the package's " + read->name + " is damaged (its data fails its check)";
  }
  g_task_return_boolean(task, TRUE);
}

}  // namespace

std::shared_ptr<PlayerFiles> PlayerFiles::InFolder(std::string dir) {
  std::shared_ptr<PlayerFiles> files(new PlayerFiles());
  files->description_ = dir;
  files->folder_ = std::move(dir);
  return files;
}

// Keeps only a pointer, so the package must outlive these files.
std::shared_ptr<PlayerFiles> PlayerFiles::InPackage(const LauncherConfig& package) {
  std::shared_ptr<PlayerFiles> files(new PlayerFiles());
  files->package_ = &package;
  files->description_ = "the package";
  return files;
}

// Prefers the package when it holds every file of kPlayerPageFiles; a partial set falls back to
// the installed folder like no set at all. packaged_why keeps only the first missing file, because
// complete turns false once.
std::shared_ptr<PlayerFiles> PlayerFiles::Find(const LauncherConfig* package, std::string* why) {
  std::string packaged_why;
  if (package && package->IsPackageOpen()) {
    bool any = false, complete = true;
    for (std::string_view file : kPlayerPageFiles) {
      const bool has = package->HasEntry(PackagedName(file));
      any = any || has;
      if (!has && complete) {
        complete = false;
        packaged_why = "the package's player lacks " + PackagedName(file);
      }
    }
    if (any && complete) return InPackage(*package);
    // With no entry at all, the first-missing message is replaced by this one.
    if (!any) packaged_why = "the package holds no player (packed with --no-player)";
  } else {
    packaged_why = "no package is open";
  }
  const std::string dir = FindPlayerDirectory();
  if (!dir.empty()) {
    // Logged only when a package is open but cannot serve the player.
    if (!packaged_why.empty() && package && package->IsPackageOpen()) {
      zklib::LogMessage(zklib::kLogInfo, "player: %s; the installed player is used",
                        packaged_why.c_str());
    }
    return InFolder(dir);
  }
  std::string searched;
  for (const std::string& candidate : PlayerDirectoryCandidates()) {
    searched += (searched.empty() ? "" : ", ") + candidate;
  }
  *why = packaged_why + ", and no installed player was found (looked in " +
         (searched.empty() ? std::string("no folder") : searched) + ")";
  return nullptr;
}

// Only failures of html, js or wasm files break the player; others, such as a missing image, just
// fail their read. Every such failure is logged, but only the first sets broken_why_ and calls the
// handler.
void PlayerFiles::MarkBroken(const std::string& file, const std::string& why) {
  if (!IsPlayerCode(file)) return;
  zklib::LogMessage(zklib::kLogError, "player: %s", why.c_str());
  if (!broken_why_.empty()) return;
  broken_why_ = why;
  if (broken_handler_) broken_handler_(broken_why_);
}

// Folder files are mapped and done is called before Read returns; package entries are read on a
// worker thread and done is called later from the task's callback, in the main context that was
// the thread default when Read was called.
void PlayerFiles::Read(const std::string& file, ReadDone done) {
  if (!package_) {
    const std::string full = folder_ + "/" + file;
    GError* error = nullptr;
    MappedFilePtr mapped(g_mapped_file_new(full.c_str(), FALSE, &error));
    if (!mapped) {
      const std::string why = full + ": " + (error ? error->message : "cannot be read");
      if (error) g_error_free(error);
      MarkBroken(file, why);
      done(nullptr, why);
      return;
    }
    // The GBytes holds its own reference on the mapping, so releasing mapped on return leaves the
    // bytes valid.
    done(BytesPtr(g_mapped_file_get_bytes(mapped.get())), {});
    return;
  }
  auto* read = new PackagedRead{.archive = package_->ArchiveBytes(),
                                .name = PackagedName(file),
                                .done = std::move(done),
                                .keep = shared_from_this()};
  GTask* task = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        auto* read = static_cast<PackagedRead*>(g_task_get_task_data(G_TASK(result)));
        if (!read->why.empty()) {
          // Strips the prefix so that MarkBroken sees the same name as a folder read, and
          // IsPlayerCode judges it by its suffix.
          read->keep->MarkBroken(read->name.substr(kPackagedPlayerPrefix.size()), read->why);
          read->done(nullptr, read->why);
          return;
        }
        zklib::LogMessage(
            zklib::kLogInfo, "player: %s read from the package (%s) in %lld ms", read->name.c_str(),
            read->bytes ? "inflated" : "stored",
            static_cast<long long>((g_get_monotonic_time() - read->started_us) / 1000));
        if (!read->bytes) {
          // Served straight from the mapped package, which stays open for
          // the life of the process.
          read->done(BytesPtr(g_bytes_new_static(read->stored.data(), read->stored.size())), {});
          return;
        }
        // Moving the vector keeps its buffer, and the GBytes deletes it with its last reference,
        // so the inflated bytes are never copied.
        auto* owned = new std::vector<uint8_t>(std::move(*read->bytes));
        BytesPtr bytes(g_bytes_new_with_free_func(
            owned->data(), owned->size(),
            [](gpointer data) { delete static_cast<std::vector<uint8_t>*>(data); }, owned));
        read->done(std::move(bytes), {});
      },
      nullptr);
  // The task owns read and deletes it when the task is finalised, after the callback has run.
  g_task_set_task_data(task, read, [](gpointer data) { delete static_cast<PackagedRead*>(data); });
  g_task_run_in_thread(task, ReadPackagedEntry);
  // g_task_run_in_thread holds its own reference while the task runs, so dropping this one does
  // not end it.
  g_object_unref(task);
}

std::string PlayerContentSecurityPolicy(int socket_port) {
  std::string connect = "zkplayer:";
  if (socket_port > 0 && socket_port <= 65535) {
    const std::string port = std::to_string(socket_port);
    connect += " ws://127.0.0.1:" + port + " ws://localhost:" + port;
  }
  return "default-src 'none'; script-src zkplayer: 'wasm-unsafe-eval'; "
         "style-src zkplayer: 'unsafe-inline'; img-src zkplayer: data: blob:; "
         "media-src zkplayer: data: blob:; font-src zkplayer: data:; connect-src " +
         connect +
         "; worker-src blob:; frame-src 'none'; object-src 'none'; form-action 'none'; "
         "base-uri 'none'";
}

// Returns the path without its leading slash, or empty when refused: one or two plain segments
// only. '/ruffle/x.wasm' gives 'ruffle/x.wasm'; '/a/b/c', '/../x', '/ruffle/' and '/' are refused.
std::string ServedFilePath(std::string_view uri_path) {
  if (uri_path.empty() || uri_path.front() != '/') return {};
  std::string_view rest = uri_path.substr(1);
  int levels = 0;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (!IsPlainSegment(segment) || ++levels > 2) return {};
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
    if (rest.empty()) return {};  // a trailing slash names a directory
  }
  if (levels == 0) return {};
  return std::string(uri_path.substr(1));
}

// The first matching suffix wins; a name that matches none is served as application/octet-stream.
const char* ContentTypeFor(std::string_view path) {
  struct Type {
    std::string_view suffix;
    const char* type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".swf", "application/x-shockwave-flash"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".txt", "text/plain; charset=utf-8"},
  };
  for (const Type& t : kTypes) {
    if (EndsWith(path, t.suffix)) return t.type;
  }
  return "application/octet-stream";
}

// The port rides in the query so that PageSocketPort can read it back when the page is requested.
std::string PageUri(int socket_port) {
  return "zkplayer://player/index.html?socket=" + std::to_string(socket_port);
}

// Gives -1 for any other path, for a query not starting with 'socket=', or for a value that is
// empty, not plain digits, or above 65535; '/index.html' with 'socket=8080' gives 8080.
int PageSocketPort(std::string_view uri_path, std::string_view query) {
  if (uri_path != kPagePath || query.substr(0, kSocketQuery.size()) != kSocketQuery) return -1;
  return static_cast<int>(ReadNumber(query.substr(kSocketQuery.size()), 65535));
}

// Each generation gives a distinct URI for the same movie path.
std::string MovieUri(unsigned generation) {
  return "zkplayer://player/movie.swf?" + std::to_string(generation);
}

// 0 stands for no movie: a wrong path, a query that is not plain digits, or a generation of 0,
// which therefore reads as no movie too.
unsigned MovieGeneration(std::string_view uri_path, std::string_view query) {
  if (uri_path != kMoviePath) return 0;
  const long long generation = ReadNumber(query, UINT_MAX);
  return generation > 0 ? static_cast<unsigned>(generation) : 0;
}

}  // namespace flash::gtk
