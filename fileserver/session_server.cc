#include "fileserver/session_server.h"

#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "fileserver/resource_manager.h"
#include "fileserver/session_client.h"
#include "http/http_client.h"
#include "http/http_request.h"
#include "http/http_response.h"
#include "zklib/log.h"
#include "zklib/string/strings.h"
#include "zklib/tick.h"

namespace fileserver {

using zklib::GetTick64;
using zklib::LogMessage;
using zklib::inet::socket::TcpConnection;

namespace {

// Ids of connections, unique in the process; 1 is the first.
std::atomic<uint32_t> next_connection_id{1};

// A download of the file server: keeps the server's anchor alive for as
// long as the request exists, so a completion that arrives after the server
// is gone finds out safely.
class CSessionFileRequest : public CCurlHttpRequest {
 public:
  explicit CSessionFileRequest(std::shared_ptr<tagSessionServerAnchor> anchor)
      : anchor_(std::move(anchor)) {}
  // The request goes once its body is stored (or given up), on the cache
  // writer's thread or wherever the HTTP client drops it.
  ~CSessionFileRequest() override {
    if (held_number_ != 0) anchor_->NoteStored(SavePath(), held_number_);
  }
  tagSessionServerAnchor& Anchor() const { return *anchor_; }
  // The number of the server's copy of the body, kept until the request
  // is gone.
  void SetHeldNumber(uint64_t number) { held_number_ = number; }

 private:
  std::shared_ptr<tagSessionServerAnchor> anchor_;
  uint64_t held_number_ = 0;
};

size_t Utf16Units(std::string_view text) {
  std::u16string wide;
  if (!zklib::string::Utf8ToUtf16(text, wide)) return SIZE_MAX;
  return wide.size();
}

}  // namespace

void tagSessionServerAnchor::NoteStored(std::string path, uint64_t number) {
  std::lock_guard lock(stored_mutex);
  stored.push_back({std::move(path), number});
}

std::vector<tagSessionServerAnchor::tagStored> tagSessionServerAnchor::TakeStored() {
  std::lock_guard lock(stored_mutex);
  return std::exchange(stored, {});
}

CSessionServer::CSessionServer(ResourceManager& resources, CCurlHttpClient& http)
    : resources_(resources),
      http_client_(http),
      anchor_(std::make_shared<tagSessionServerAnchor>(this)) {
  server_.SetName(kDefaultName);
  // A lost connection is kept a while (its buffers released, no passes).
  server_.SetDisconnectedRetention(kDisconnectedRetentionMs);
  server_.SetNewConnectionCallback(
      [this](TcpConnection& connection) { OnNewConnection(connection); });
  server_.SetPassCallback([this] { OnPass(); });
  server_.SetPassEndCallback([this] { SendDownloadRequests(); });
  server_.SetDataThreadCallbacks([this] { anchor_->data_thread.store(std::this_thread::get_id()); },
                                 [this] { anchor_->data_thread.store(std::thread::id()); });
  http_client_.SetCompletionNotifier([this] { Wake(); });
}

CSessionServer::~CSessionServer() {
  // The threads call into this object: they end before its members do.
  server_.Stop();
  http_client_.SetCompletionNotifier({});
  server_.CloseAllConnections();
}

bool CSessionServer::SetDefaultLocalDirectory(std::string_view path) {
  // A cut path would name another directory: refuse it instead.
  if (Utf16Units(path) > kMaxDefaultDirectoryUnits) return false;
  std::lock_guard lock(defaults_mutex_);
  default_local_directory_.assign(path);
  return true;
}

void CSessionServer::SetDefaultResourceAddress(std::string_view address) {
  std::lock_guard lock(defaults_mutex_);
  default_resource_address_.assign(zklib::string::CutUtf8(address, kMaxDefaultAddressBytes));
}

std::string CSessionServer::GetDefaultLocalDirectory() const {
  std::lock_guard lock(defaults_mutex_);
  return default_local_directory_;
}

std::string CSessionServer::GetDefaultResourceAddress() const {
  std::lock_guard lock(defaults_mutex_);
  return default_resource_address_;
}

void CSessionServer::SetWebSocketOrigin(std::string_view origin) {
  std::lock_guard lock(defaults_mutex_);
  websocket_origin_.assign(origin);
}

std::string CSessionServer::GetWebSocketOrigin() const {
  std::lock_guard lock(defaults_mutex_);
  return websocket_origin_;
}

void CSessionServer::OnNewConnection(TcpConnection& connection) {
  const uint32_t id = next_connection_id.fetch_add(1);
  auto client = std::make_unique<CSessionClient>(connection, this, id);
  {
    std::lock_guard lock(defaults_mutex_);
    if (!default_resource_address_.empty()) client->SetResourceAddress(default_resource_address_);
    if (!default_local_directory_.empty()) client->SetLocalDirectory(default_local_directory_);
    if (!websocket_origin_.empty()) client->SetWebSocketOrigin(websocket_origin_);
  }
  connection.SetContext(std::move(client));
}

void CSessionServer::OnPass() {
  DropStoredDownloads();
  if (server_.BusyInLastPass()) NoteBusy();
  http_client_.DispatchCompleted();
  checked_files_.CloseIdleFiles(GetTick64());
  ReturnMemoryWhenQuiet();
}

void CSessionServer::NoteBusy() {
  last_busy_time_ = GetTick64();
  trim_pending_ = true;
}

void CSessionServer::ReturnMemoryWhenQuiet() {
  if (!downloads_.empty() || !finished_.empty()) NoteBusy();
  if (!trim_pending_ || GetTick64() - last_busy_time_ < kQuietTrimDelayMs) return;
  trim_pending_ = false;
#ifdef __GLIBC__
  // Replies and downloads come and go in large blocks; the allocator keeps
  // what they freed in its arenas. A burst of requests would otherwise
  // leave the process that much bigger for good.
  ::malloc_trim(0);
#endif
}

CSessionClient* CSessionServer::FindConnectedClient(uint32_t id) {
  const auto& connections = server_.Connections();
  for (size_t i = connections.size(); i-- > 0;) {
    // Every connection of this server carries a session.
    auto* client = static_cast<CSessionClient*>(connections[i]->Context());
    if (client && client->GetId() == id && client->IsConnected()) return client;
  }
  return nullptr;
}

std::string CSessionServer::DownloadKey(std::string_view address, std::string_view local_path) {
  std::string key(address);
  key.push_back('\0');
  key.append(local_path);
  return key;
}

void CSessionServer::RequestRemoteFile(const std::string& address, const std::string& local_path,
                                       std::string_view name, uint32_t id, std::string_view tag,
                                       uint32_t echo1, uint32_t echo2, uint32_t echo3) {
  std::string key = DownloadKey(address, local_path);
  tagWaiter waiter{id, std::string(tag), echo1, echo2, echo3};
  if (auto running = downloads_.find(key); running != downloads_.end()) {
    running->second.waiters.push_back(std::move(waiter));
    return;
  }
  StartDownload(address, local_path, id, tag, echo1, echo2, echo3);
  tagDownload& download = downloads_[std::move(key)];
  download.name.assign(name);
  download.waiters.push_back(std::move(waiter));
}

void CSessionServer::StartDownload(const std::string& address, const std::string& local_path,
                                   uint32_t id, std::string_view tag, uint32_t echo1,
                                   uint32_t echo2, uint32_t echo3) {
  auto request = std::make_unique<CSessionFileRequest>(anchor_);
  request->SetUrl(address);
  request->SetMethod(CCurlHttpRequest::kMethodGet);
  request->SetSavePath(local_path);
  request->SetSaveToFile(!local_path.empty());
  request->SetImmediateCallback(false);
  request->SetCallerContext(id, std::string(tag), echo1, echo2, echo3);
  request->SetCallback(&CSessionServer::RemoteFileDone);
  // Handed to the HTTP client at the end of the pass, with the others the
  // pass started.
  unsent_.push_back(std::move(request));
}

void CSessionServer::SendDownloadRequests() {
  if (unsent_.empty() || http_client_.AddRequests(unsent_) == 0) return;
  // Refused (the client is stopping): every download of the batch fails.
  std::vector<std::unique_ptr<CCurlHttpRequest>> refused = std::move(unsent_);
  unsent_.clear();
  for (const auto& request : refused) {
    const auto download = downloads_.find(DownloadKey(request->Url(), request->SavePath()));
    if (download == downloads_.end()) continue;
    const std::vector<tagWaiter> waiters = std::move(download->second.waiters);
    downloads_.erase(download);
    for (const tagWaiter& waiter : waiters) {
      CSessionClient* client = FindConnectedClient(waiter.id);
      if (!client) continue;
      client->SendFileReply(kFileStatusFailed, request->SavePath(), request->Url(), nullptr, 0,
                            waiter.tag, waiter.echo1, waiter.echo2, waiter.echo3);
    }
  }
}

void CSessionServer::RemoteFileDone(CCurlHttpResponse& response) {
  if (!response.Request()) return;
  // Only this server's requests carry this callback.
  auto* request = static_cast<CSessionFileRequest*>(response.Request());
  tagSessionServerAnchor& anchor = request->Anchor();
  // Handled only on the server's running data thread; anywhere else the
  // server may be gone, or its connections belong to another thread.
  if (anchor.data_thread.load() != std::this_thread::get_id()) return;
  anchor.server->OnRemoteFileDone(response);
}

void CSessionServer::OnRemoteFileDone(CCurlHttpResponse& response) {
  if (!response.Request()) return;
  CCurlHttpRequest& request = *response.Request();
  const auto& context = request.Context();
  const auto download = downloads_.find(DownloadKey(request.Url(), request.SavePath()));
  const bool tracked = download != downloads_.end();
  const std::string name = tracked ? download->second.name : std::string();

  uint8_t status = response.Success() ? kFileStatusOk : kFileStatusFailed;
  if (response.Success() && !name.empty()) {
    const tagCheckResult check = CheckDownload(response, name);
    if (check.known && !check.good) {
      // Stored, it could never be served from the cache, and it would
      // replace whatever is there.
      request.SetSaveToFile(false);
      // A body cut short without a length, or damaged on the way, is
      // usually right the next time; the game is never handed it.
      if (download->second.attempts < kCheckedFetchAttempts) {
        StartDownload(request.Url(), request.SavePath(), context.id, context.text, context.value1,
                      context.value2, context.value3);
        ++download->second.attempts;
        LogMessage(zklib::kLogError, "remote file %s check value %d, expected %d, fetching again",
                   request.Url().c_str(), check.value, check.expected);
        return;
      }
      LogMessage(zklib::kLogError, "remote file %s check value %d, expected %d",
                 request.Url().c_str(), check.value, check.expected);
      status = kFileStatusFailed;
    } else if (check.good && request.SaveToFile()) {
      // Until the writer has stored it, the cache file is missing or old:
      // requests in between are answered from this copy.
      auto* file_request = dynamic_cast<CSessionFileRequest*>(&request);
      if (file_request) {
        const uint64_t number = next_finished_number_++;
        finished_.insert_or_assign(request.SavePath(),
                                   tagFinished{number, name, response.ShareBody()});
        file_request->SetHeldNumber(number);
      }
    }
  }

  std::vector<tagWaiter> waiters;
  if (tracked) {
    waiters = std::move(download->second.waiters);
    downloads_.erase(download);
  } else {
    waiters.push_back({context.id, context.text, context.value1, context.value2, context.value3});
  }
  const auto& body = response.Body();
  for (const tagWaiter& waiter : waiters) {
    CSessionClient* client = FindConnectedClient(waiter.id);
    if (!client) continue;  // gone: the download is still stored
    client->SendFileReply(status, request.SavePath(), request.Url(), body.data(), body.size(),
                          waiter.tag, waiter.echo1, waiter.echo2, waiter.echo3);
  }
}

CSessionServer::tagCheckResult CSessionServer::CheckDownload(const CCurlHttpResponse& response,
                                                             std::string_view name) const {
  tagCheckResult result;
  const std::optional<int32_t> expected = resources_.FindCheckValue(name);
  if (!expected) return result;
  // The rule follows the cache path, as it will for the stored copy; the
  // name stands in when there is none.
  const std::string& path = response.Request()->SavePath();
  const CheckKind kind = resources_.ClassifyResourcePath(path.empty() ? name : path);
  const auto& body = response.Body();
  result.known = true;
  result.expected = *expected;
  result.value = CheckValueOfBuffer(kind, body.data(), body.size());
  result.good = result.value == result.expected;
  return result;
}

const std::vector<uint8_t>* CSessionServer::FindFinishedDownload(std::string_view local_path,
                                                                 std::string_view name) const {
  const auto found = finished_.find(local_path);
  if (found == finished_.end() || found->second.name != name) return nullptr;
  return found->second.body.get();
}

void CSessionServer::DropStoredDownloads() {
  for (const auto& stored : anchor_->TakeStored()) {
    // A later download of the same path has replaced the entry: it stays.
    const auto found = finished_.find(stored.path);
    if (found != finished_.end() && found->second.number == stored.number) finished_.erase(found);
  }
}

}  // namespace fileserver
