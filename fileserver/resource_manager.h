#pragma once
// The front of the local resource server.
//
// Start-up and the update flow never touch sockets or the dictionary
// directly; they call the resource manager. In the launcher the application
// context owns the one resource manager and hands it by reference to whoever
// uses it; it owns the file server it creates. This class has two halves:
//  - dictionary and cache (below): the hash dictionary, the suffix list,
//    check values of cache files, and whole-file writes;
//  - the file server (BindPort, StartServing, SetLocalDirectory,
//    SetResourceAddress, Shutdown), in its own section further down.
//
// Threads: the dictionary-and-cache operations may be called from any
// thread; the dictionary and the suffix list are guarded by a reader-writer
// lock that is never held while calling out of this class. In the system
// SetSuffixList, LoadHashDictionary and WriteFile run on the user-interface
// thread, the look-ups and check values on the file server's data thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fileserver/check_value.h"
#include "fileserver/hash_dictionary.h"

class CCurlHttpClient;

namespace fileserver {

class CSessionServer;

class ResourceManager {
 public:
  // `http` is the client the file server fetches missing files with; it must
  // outlive this object (or at least its Shutdown()).
  explicit ResourceManager(CCurlHttpClient& http);
  // Shuts the file server down when it still runs.
  ~ResourceManager();
  ResourceManager(const ResourceManager&) = delete;
  ResourceManager& operator=(const ResourceManager&) = delete;

  // ---- Dictionary and cache --------------------------------------------

  // Adds the records of the dictionary file at `path` (earlier names win).
  // False, with the dictionary unchanged, when the file is missing or
  // unreadable. Logs the load time at level 3 ("%d ms").
  bool LoadHashDictionary(const std::string& path);

  // The dictionary's value for `name` (byte-exact, "/" separators), or 0
  // when the name is absent.
  int32_t LookupCheckValue(std::string_view name) const;

  // The dictionary's value for `name`, or nullopt when absent; lets callers
  // tell an absent name from a stored 0.
  std::optional<int32_t> FindCheckValue(std::string_view name) const;

  // Check value of a buffer (when `data` is set and `size` > 0) or else of
  // the file at `path`, whose extension decides the rule. With `scrambled`
  // the file's first bytes are restored first (cached resources). Empty
  // path: 0. An unopenable file: 0 for CRC extensions, -1 for others.
  int32_t ComputeCheckValue(const std::string& path, const void* data, size_t size,
                            bool scrambled) const;

  // One pass over the cached copy of resource `name` stored at `path`
  // (scrambled prefix): reads it whole into `bytes`, restores the prefix and
  // compares the check value of those bytes with the dictionary's. On kHit
  // `bytes` is the plain content to send. A name absent from the dictionary
  // is never a hit, so it is fetched again. Files larger than `max_size`
  // count as unreadable.
  CacheResult ReadCachedResource(std::string_view name, const std::string& path,
                                 std::vector<uint8_t>& bytes,
                                 size_t max_size = kMaxCachedFileSize) const;

  // Replaces the list of checksummed extensions (configuration key
  // "suffix"). Until it is set nothing is listed.
  void SetSuffixList(std::string_view list);

  // Creates or replaces the file with the buffer (written to a temporary
  // file and renamed into place). Creates no directories. False on any
  // failure.
  bool WriteFile(const std::string& path, const void* data, size_t size);

  // Forgets the dictionary and the suffix list; the shutdown releases them
  // through this.
  void ReleaseDictionary();

  // How the check value of a cache file at `path` is computed, with the
  // current suffix list.
  CheckKind ClassifyResourcePath(std::string_view path) const { return Classify(path); }

  // ---- File server -------------------------------------------------------
  // Threads: the control (user-interface) thread; the operations are
  // serialised among themselves.

  // Creates the file server "FileSrv" on "localhost" if there is none and
  // binds it to the first free port of 200 from `first_port` on. Returns
  // the port; 0 when `first_port` is 0 or less (nothing is bound); -2 when
  // no port could be bound. (The network layer needs no start-up here, so
  // -1 never comes back.)
  int32_t BindPort(int32_t first_port);
  // The cache directory (UTF-8, "/" separators) that connections accepted
  // from now on start with; command 1 may only choose directories inside
  // it. Longer than 254 UTF-16 units: refused, the previous value stays.
  // The first time a directory is set, the temporary files that writers
  // killed mid-write left in it are removed (RemoveLeftoverTempFiles).
  void SetLocalDirectory(std::string_view path);
  // The content-delivery address connections accepted from now on start
  // with; cut to 127 bytes.
  void SetResourceAddress(std::string_view address);
  // The origin of the player page whose movie sockets reach the server as
  // WebSockets; connections accepted from now on accept a WebSocket opening
  // from a loopback peer with exactly this Origin, and refuse any other.
  // Empty (the default, and after Shutdown): every opening is refused.
  void SetWebSocketOrigin(std::string origin);
  // Starts the file server's data thread; false without a bound server.
  bool StartServing();
  // Stops and destroys the file server (closing every connection), then
  // releases the dictionary and the suffix list.
  void Shutdown();

  // The file server, or null; for tests and diagnostics.
  CSessionServer* GetServer();

 private:
  CheckKind Classify(std::string_view path) const;

  // Guards dictionary_ and suffix_list_.
  mutable std::shared_mutex mutex_;
  HashDictionary dictionary_;
  std::optional<std::string> suffix_list_;

  // File server half; guarded by server_mutex_.
  std::mutex server_mutex_;
  CCurlHttpClient& http_client_;
  std::unique_ptr<CSessionServer> server_;
  // Remembered so that a server created later starts with them.
  std::optional<std::string> local_directory_;
  std::string cleaned_directory_;
  std::optional<std::string> resource_address_;
  std::string websocket_origin_;
};

}  // namespace fileserver
