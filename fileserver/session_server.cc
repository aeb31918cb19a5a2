#include "fileserver/session_server.h"

#include <utility>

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
using zklib::inet::socket::CCustomServerClientSocket;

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
  tagSessionServerAnchor& Anchor() const { return *anchor_; }

 private:
  std::shared_ptr<tagSessionServerAnchor> anchor_;
};

size_t Utf16Units(std::string_view text) {
  std::u16string wide;
  if (!zklib::string::Utf8ToUtf16(text, wide)) return SIZE_MAX;
  return wide.size();
}

}  // namespace

CSessionServer::CSessionServer() : anchor_(std::make_shared<tagSessionServerAnchor>(this)) {
  SetName(kDefaultName);
}

CSessionServer::~CSessionServer() {
  // The threads call this class's overrides: they end before its part of
  // the object does.
  Stop();
  SetHttpClient(nullptr);
  CloseAllClients();
}

void CSessionServer::SetHttpClient(CCurlHttpClient* client) {
  if (http_client_ == client) return;
  if (http_client_) http_client_->SetCompletionNotifier({});
  http_client_ = client;
  if (http_client_) http_client_->SetCompletionNotifier([this] { Wake(); });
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

std::unique_ptr<CCustomServerClientSocket> CSessionServer::CreateClientSocket(
    int handle, const sockaddr_in* peer) {
  const uint32_t id = next_connection_id.fetch_add(1);
  auto client = std::make_unique<CSessionClient>(handle, peer, this, id);
  std::lock_guard lock(defaults_mutex_);
  if (!default_resource_address_.empty()) client->SetResourceAddress(default_resource_address_);
  if (!default_local_directory_.empty()) client->SetLocalDirectory(default_local_directory_);
  if (!websocket_origin_.empty()) client->SetWebSocketOrigin(websocket_origin_);
  return client;
}

void CSessionServer::Run() {
  ProcessClients();
  OnIdle();
  if (http_client_) http_client_->DispatchCompleted();
}

void CSessionServer::ProcessClients() {
  auto& clients = Clients();
  clients.Flush();
  for (int32_t i = clients.Count() - 1; i >= 0; --i) {
    auto* client = static_cast<CSessionClient*>(clients[i]);
    client->Run();
    if (client->IsConnected()) continue;
    // Read after the pass, which may itself have recorded the time.
    if (GetTick64() - client->GetDisconnectionTime() >= kDisconnectedRetentionMs) {
      clients.LockedRemoveAt(i);
      DestroyClientSocket(std::unique_ptr<CCustomServerClientSocket>(client));
    }
  }
}

void CSessionServer::OnDataThreadStart() {
  anchor_->data_thread.store(std::this_thread::get_id());
}

void CSessionServer::OnDataThreadStop() {
  anchor_->data_thread.store(std::thread::id());
}

CSessionClient* CSessionServer::FindConnectedClient(uint32_t id) {
  auto& clients = Clients();
  for (int32_t i = clients.Count() - 1; i >= 0; --i) {
    auto* client = static_cast<CSessionClient*>(clients[i]);
    if (client->GetId() == id && client->IsConnected()) return client;
  }
  return nullptr;
}

std::string CSessionServer::DownloadKey(std::string_view address, std::string_view local_path) {
  std::string key(address);
  key.push_back('\0');
  key.append(local_path);
  return key;
}

bool CSessionServer::RequestRemoteFile(const std::string& address, const std::string& local_path,
                                       std::string_view name, uint32_t id, std::string_view tag,
                                       uint32_t echo1, uint32_t echo2, uint32_t echo3) {
  if (!http_client_) return false;
  std::string key = DownloadKey(address, local_path);
  tagWaiter waiter{id, std::string(tag), echo1, echo2, echo3};
  if (auto running = downloads_.find(key); running != downloads_.end()) {
    running->second.waiters.push_back(std::move(waiter));
    return true;
  }

  auto request = std::make_unique<CSessionFileRequest>(anchor_);
  request->SetUrl(address);
  request->SetMethod(CCurlHttpRequest::kMethodGet);
  request->SetSavePath(local_path);
  request->SetSaveToFile(!local_path.empty());
  request->SetImmediateCallback(false);
  request->SetCallerContext(id, std::string(tag), echo1, echo2, echo3);
  request->SetCallback(anchor_.get(), &CSessionServer::RemoteFileDone);
  std::unique_ptr<CCurlHttpRequest> queued = std::move(request);
  if (http_client_->AddRequest(queued) != 0) return false;

  tagDownload& download = downloads_[std::move(key)];
  download.name.assign(name);
  download.waiters.push_back(std::move(waiter));
  return true;
}

void CSessionServer::RemoteFileDone(void* user_data, CCurlHttpResponse* response) {
  (void)user_data;
  if (!response || !response->Request()) return;
  // Only this server's requests carry this callback.
  auto* request = static_cast<CSessionFileRequest*>(response->Request());
  tagSessionServerAnchor& anchor = request->Anchor();
  // Handled only on the server's running data thread; anywhere else the
  // server may be gone, or its connections belong to another thread.
  if (anchor.data_thread.load() != std::this_thread::get_id()) return;
  anchor.server->OnRemoteFileDone(response);
}

void CSessionServer::OnRemoteFileDone(CCurlHttpResponse* response) {
  if (!response || !response->Request()) return;
  CCurlHttpRequest& request = *response->Request();
  std::vector<tagWaiter> waiters;
  std::string name;
  if (auto done = downloads_.find(DownloadKey(request.Url(), request.SavePath()));
      done != downloads_.end()) {
    waiters = std::move(done->second.waiters);
    name = std::move(done->second.name);
    downloads_.erase(done);
  } else {
    const auto& context = request.Context();
    waiters.push_back({context.id, context.text, context.value1, context.value2, context.value3});
  }

  if (response->Success() && request.SaveToFile() && !name.empty()) ScreenDownload(*response, name);

  const uint8_t status = response->Success() ? kFileStatusOk : kFileStatusFailed;
  const auto& body = response->Body();
  for (const tagWaiter& waiter : waiters) {
    CSessionClient* client = FindConnectedClient(waiter.id);
    if (!client) continue;  // gone: the download is still stored
    client->SendFileReply(status, request.SavePath(), request.Url(), body.data(), body.size(),
                          waiter.tag, waiter.echo1, waiter.echo2, waiter.echo3);
  }
}

void CSessionServer::ScreenDownload(CCurlHttpResponse& response, std::string_view name) {
  ResourceManager& manager = GetResourceManager();
  const std::optional<int32_t> expected = manager.FindCheckValue(name);
  if (!expected) return;
  CCurlHttpRequest& request = *response.Request();
  const CheckKind kind = manager.ClassifyResourcePath(request.SavePath());
  const auto& body = response.Body();
  const int32_t value = CheckValueOfBuffer(kind, body.data(), body.size());
  if (value == *expected) return;
  // Stored, it could never be served from the cache, and it would replace
  // whatever is there.
  request.SetSaveToFile(false);
  LogMessage(zklib::kLogError, "remote file %s check value %d, expected %d", request.Url().c_str(),
             value, *expected);
}

}  // namespace fileserver
