#pragma once
// CSessionServer: the local file server the game movie asks for resource
// files. It answers from the resource cache when the cached file's check
// value matches the hash dictionary, and otherwise fetches the file from the
// content-delivery address with the HTTP client, answers with what came
// back and lets the HTTP client's writer store a good download in the cache.
//
// It owns a TcpServer (the acceptor and the connections); each accepted
// connection gets a CSessionClient as its context, which speaks the session
// protocol through its codec.
//
// Threads (see TcpServer for the framework's rules):
//  - control thread (the owner): construction,
//    SetDefaultLocalDirectory, SetDefaultResourceAddress,
//    SetWebSocketOrigin, the server controls (SetName ... StartDataThread),
//    destruction;
//  - accept thread: the creation of each connection's session;
//  - data thread: everything else, including OnRemoteFileDone, which the
//    HTTP client's DispatchCompleted runs from this server's passes;
//  - any thread: Wake.
// The defaults are guarded by their own lock, so they may be changed while
// the server runs; the rest of the server's state belongs to the data
// thread.

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fileserver/checked_files.h"
#include "zklib/inet/socket/tcp_server.h"
#include "zklib/object.h"

class CCurlHttpClient;
class CCurlHttpRequest;
class CCurlHttpResponse;

namespace fileserver {

class CSessionClient;
class CSessionServer;
class ResourceManager;

// Shared between a server and the downloads it started, which may outlive
// it: a completion is handed to the server only on the server's own running
// data thread, which cannot end before the server is stopped.
struct tagSessionServerAnchor {
  explicit tagSessionServerAnchor(CSessionServer* owner) : server(owner) {}
  CSessionServer* const server;
  std::atomic<std::thread::id> data_thread{};

  // Downloads handed to the cache writer whose requests are gone (stored,
  // or given up): their cache paths and numbers, noted on whichever thread
  // destroyed the request and taken by the data thread.
  struct tagStored {
    std::string path;
    uint64_t number;
  };
  void NoteStored(std::string path, uint64_t number);
  std::vector<tagStored> TakeStored();

 private:
  std::mutex stored_mutex;
  std::vector<tagStored> stored;
};

class CSessionServer : public CCObject {
 public:
  // Server name until the resource manager renames it.
  static constexpr std::string_view kDefaultName = "会话";
  // Limits of the defaults: the directory in UTF-16 units (so that each
  // connection can add a final separator), the address in bytes.
  static constexpr size_t kMaxDefaultDirectoryUnits = 254;
  static constexpr size_t kMaxDefaultAddressBytes = 127;
  // A connection that was lost is kept this long (without passes) before
  // it is destroyed.
  static constexpr uint64_t kDisconnectedRetentionMs = 300000;

  // `resources` holds the dictionary the cache is checked against;
  // `http` fetches missing files. This server installs its wake-up as the
  // client's completion notifier, so a finished download is answered at
  // once, and drains the client's completed list on its data thread; the
  // destructor removes the notifier. Both must outlive the server.
  CSessionServer(ResourceManager& resources, CCurlHttpClient& http);
  // Stops the server and closes every connection; downloads still running
  // finish without a reply.
  ~CSessionServer() override;
  CSessionServer(const CSessionServer&) = delete;
  CSessionServer& operator=(const CSessionServer&) = delete;

  // The server's controls (see TcpServer). Control thread.
  void SetName(std::string_view name) { server_.SetName(name); }
  void SetHost(std::string_view host) { server_.SetHost(host); }
  void SetPort(int32_t port) { server_.SetPort(port); }
  const std::string& GetName() const { return server_.GetName(); }
  const std::string& GetHost() const { return server_.GetHost(); }
  int32_t GetPort() const { return server_.GetPort(); }
  int GetLocalPort() const { return server_.GetLocalPort(); }
  bool Start() { return server_.Start(); }
  void Stop() { server_.Stop(); }
  bool StartDataThread() { return server_.StartDataThread(); }
  bool IsStopped() const { return server_.IsStopped(); }
  // Ends the data thread's wait. Thread: any.
  void Wake() { server_.Wake(); }

  ResourceManager& Resources() const { return resources_; }
  CCurlHttpClient& GetHttpClient() const { return http_client_; }

  // The cache directory that connections accepted from now on use, and the
  // only directory tree that command 1 may choose a directory from. Longer
  // than kMaxDefaultDirectoryUnits: refused (false), the previous value
  // stays. Empty: connections start without a directory. Any thread.
  bool SetDefaultLocalDirectory(std::string_view path);
  // The content-delivery address that connections accepted from now on
  // use; cut to kMaxDefaultAddressBytes. Any thread.
  void SetDefaultResourceAddress(std::string_view address);
  std::string GetDefaultLocalDirectory() const;
  std::string GetDefaultResourceAddress() const;
  // The origin of the one web page allowed to reach the server through a
  // WebSocket opening (compared byte for byte with the Origin header), for
  // connections accepted from now on. Empty, the default: every WebSocket
  // opening is refused. Openings are accepted from loopback peers only.
  // Any thread.
  void SetWebSocketOrigin(std::string_view origin);
  std::string GetWebSocketOrigin() const;

  // Fetches `address` for connection `id` and answers its request (tag and
  // echo words) with the result. A download of the same address into the
  // same `local_path` that is already running takes the request in as well,
  // so one transfer answers them all. An empty `local_path` fetches
  // without storing. `name` is the request name, whose dictionary value the
  // body must have to be stored. A download the HTTP client refuses (it is
  // stopping) is answered as failed at the end of the pass. Data thread.
  void RequestRemoteFile(const std::string& address, const std::string& local_path,
                         std::string_view name, uint32_t id, std::string_view tag, uint32_t echo1,
                         uint32_t echo2, uint32_t echo3);
  // The completion of a download: answers every request waiting for it.
  // Data thread (through DispatchCompleted).
  void OnRemoteFileDone(CCurlHttpResponse& response);

  // The served connection with this id that is still connected, or null.
  // Data thread.
  CSessionClient* FindConnectedClient(uint32_t id);

  // Cache files whose check passed, for answering them without reading
  // them again. Data thread (its settle time: before StartDataThread).
  CheckedFiles& checked_files() { return checked_files_; }

  // Downloads started and not yet completed. Data thread.
  size_t DownloadsInFlight() const { return downloads_.size(); }

  // The body of a finished download of resource `name` into `local_path`
  // that the cache writer has not stored yet (until it has, the cache file
  // is missing or old), or null. Requests in that gap are answered from it
  // instead of fetching the file again. Data thread; valid until the next
  // pass.
  const std::vector<uint8_t>* FindFinishedDownload(std::string_view local_path,
                                                   std::string_view name) const;
  // Finished downloads held for that gap. Data thread.
  size_t FinishedDownloadsHeld() const { return finished_.size(); }

  // A download whose body fails its dictionary check is fetched this many
  // times in all before the request is answered as failed.
  static constexpr int kCheckedFetchAttempts = 2;
  // Quiet time after which freed memory is handed back to the system.
  static constexpr uint64_t kQuietTrimDelayMs = 5000;

 private:
  // Accept thread: the session of a new connection.
  void OnNewConnection(zklib::inet::socket::TcpConnection& connection);
  // Before the connections' passes: finished downloads and their replies.
  void OnPass();
  struct tagWaiter {
    uint32_t id;
    std::string tag;
    uint32_t echo1, echo2, echo3;
  };
  struct tagDownload {
    std::string name;
    std::vector<tagWaiter> waiters;
    int attempts = 1;
  };
  struct tagFinished {
    uint64_t number;
    std::string name;
    // The response's own body, shared with the cache writer.
    std::shared_ptr<const std::vector<uint8_t>> body;
  };
  // A download's body against the dictionary.
  struct tagCheckResult {
    bool known = false;  // the name is in the dictionary
    bool good = false;   // known, and the body has its value
    int32_t value = 0;
    int32_t expected = 0;
  };

  static void RemoteFileDone(CCurlHttpResponse& response);
  static std::string DownloadKey(std::string_view address, std::string_view local_path);
  // Queues the transfer of a download for the end of the pass.
  void StartDownload(const std::string& address, const std::string& local_path, uint32_t id,
                     std::string_view tag, uint32_t echo1, uint32_t echo2, uint32_t echo3);
  tagCheckResult CheckDownload(const CCurlHttpResponse& response, std::string_view name) const;
  // After the connections' passes: the downloads the pass started go to
  // the HTTP client together; refused ones are answered as failed.
  void SendDownloadRequests();
  // Forgets finished downloads that the writer is done with.
  void DropStoredDownloads();
  // Once the server has been quiet for kQuietTrimDelayMs after work, hands
  // the memory the work freed back to the system.
  void ReturnMemoryWhenQuiet();
  void NoteBusy();

  zklib::inet::socket::TcpServer server_;
  ResourceManager& resources_;
  CCurlHttpClient& http_client_;
  std::shared_ptr<tagSessionServerAnchor> anchor_;

  mutable std::mutex defaults_mutex_;
  std::string default_local_directory_;
  std::string default_resource_address_;
  std::string websocket_origin_;

  // Data thread.
  CheckedFiles checked_files_;
  std::map<std::string, tagDownload> downloads_;
  // Downloads started in this pass, not yet handed to the HTTP client.
  std::vector<std::unique_ptr<CCurlHttpRequest>> unsent_;
  // By local path.
  std::map<std::string, tagFinished, std::less<>> finished_;
  uint64_t next_finished_number_ = 1;
  // When a connection last read or had replies waiting, or a download was
  // under way, and whether the memory was not returned since.
  uint64_t last_busy_time_ = 0;
  bool trim_pending_ = false;
};

}  // namespace fileserver
