#include "zklib/inet/socket/tcp_server.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "zklib/log.h"
#include "zklib/tick.h"

namespace zklib::inet::socket {
namespace {

// Longest prefix of UTF-8 `text` that needs at most `units` UTF-16 units.
std::string CutToUtf16Units(std::string_view text, size_t units) {
  size_t used = 0;
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t bytes = 1;
    if (lead >= 0xF0)
      bytes = 4;
    else if (lead >= 0xE0)
      bytes = 3;
    else if (lead >= 0xC0)
      bytes = 2;
    const size_t need = bytes == 4 ? 2 : 1;
    if (used + need > units || i + bytes > text.size()) break;
    used += need;
    i += bytes;
  }
  return std::string(text.substr(0, i));
}

}  // namespace

TcpServer::TcpServer() = default;

TcpServer::~TcpServer() {
  Stop();
  CloseAllConnections();
}

void TcpServer::SetName(std::string_view name) {
  name_ = CutToUtf16Units(name, kMaxNameUnits);
}

void TcpServer::SetHost(std::string_view host) {
  host_ = CutToUtf16Units(host, kMaxNameUnits);
}

bool TcpServer::Start() {
  int32_t expected = 1;
  if (!stopped_.compare_exchange_strong(expected, 0)) return true;
  if (!acceptor_.Listen(name_, host_, port_, kListenBacklog)) return false;
  return acceptor_.Start(
      name_, [this](int handle, const sockaddr_in& peer) { OnAccepted(handle, peer); },
      [this] { Wake(); });
}

bool TcpServer::StartDataThread() {
  if (data_thread_.joinable()) {
    if (!data_thread_ended_.load()) return true;
    data_thread_.join();
  }
  data_thread_ended_.store(false);
  try {
    data_thread_ = std::thread(&TcpServer::DataThreadRoutine, this);
  } catch (const std::system_error& error) {
    LogError(error.code().value(), "创建%s服务器数据处理线程失败", name_.c_str());
    return false;
  }
  return true;
}

void TcpServer::Stop() {
  int32_t expected = 0;
  if (!stopped_.compare_exchange_strong(expected, 1)) {
    // A data thread started on a stopped server has ended (or is ending) by
    // itself; collect it so that no thread outlives the object.
    if (data_thread_.joinable()) data_thread_.join();
    return;
  }
  // Both threads are woken, so they end within one pass; they are joined,
  // never abandoned, because they use this object.
  acceptor_.Stop();
  if (data_thread_.joinable()) {
    Wake();
    data_thread_.join();
  }
  if (on_stopped_) on_stopped_();
}

void TcpServer::Wake() {
  data_wake_.Signal();
}

void TcpServer::Post(Task task) {
  {
    std::lock_guard lock(tasks_mutex_);
    tasks_.push_back(std::move(task));
  }
  Wake();
}

void TcpServer::OnAccepted(int handle, const sockaddr_in& peer) {
  auto socket = std::make_unique<CCustomSocket>();
  socket->Attach(handle);
  if (const int code = socket->SetBlocking(false)) {
    LogError(code, "无法将%s套接字接受的连接设置为非阻塞模式", name_.c_str());
    return;  // the socket closes its handle as it goes
  }
  if (const int code = socket->SetRecvBufferSize(kClientRecvBuffer))
    LogError(code, "无法将%s套接字接受的连接调整接受缓冲区大小", name_.c_str());
  if (const int code = socket->SetSendBufferSize(kClientSendBuffer))
    LogError(code, "无法将%s套接字接受的连接调整发送缓冲区大小", name_.c_str());
  // Each reply leaves in one Send; holding its tail back until the peer
  // acknowledges the previous one (Nagle) would delay it by the peer's
  // delayed-ACK time.
  socket->SetNoDelay();
  auto connection = std::make_unique<TcpConnection>(std::move(socket), &peer);
  connection->SetSendBufferSizes(kClientSendBuffer, kClientLoneReplySendBuffer);
  if (on_new_connection_) on_new_connection_(*connection);
  if (connection->IsConnected()) {
    {
      std::lock_guard lock(intake_mutex_);
      intake_.push_back(std::move(connection));
      intake_waiting_.store(true);
    }
    Wake();
  }
  LogMessage(kLogInfo, "接入新连接");
}

void TcpServer::DataThreadRoutine() {
  // Once for the thread instead of around every sendfile.
  CCustomSocket::BlockPipeSignalOnThisThread();
  if (on_data_thread_start_) on_data_thread_start_();
  while (acceptor_.IsAccepting()) {
    const uint64_t start = GetTick64();
    uint64_t elapsed = 0;
    for (int32_t run = 0; run < kRunsPerCycle; ++run) {
      const bool more = RunPass();
      elapsed = GetTick64() - start;
      if (elapsed >= kCycleBudgetMs || !more) break;
    }
    const uint64_t wait =
        elapsed >= kCycleBudgetMs ? 1 : std::min(kCycleBudgetMs - elapsed, kMaxCycleWaitMs);
    WaitForWork(static_cast<int>(wait));
  }
  if (on_data_thread_stop_) on_data_thread_stop_();
  CloseAllConnections();
  data_thread_ended_.store(true);
}

bool TcpServer::RunPass() {
  // Tasks and the pass callback first: replies they queue are sent by the
  // connections' passes right after, not one wait later.
  const bool tasks = RunPostedTasks();
  if (on_pass_) on_pass_();
  const bool more = ProcessConnections();
  if (on_pass_end_) on_pass_end_();
  return more || tasks;
}

bool TcpServer::ProcessConnections() {
  if (intake_waiting_.load()) {
    std::lock_guard lock(intake_mutex_);
    for (auto& connection : intake_) {
      connection->SetPolledReadiness(true);
      connections_.push_back(std::move(connection));
    }
    intake_.clear();
    intake_waiting_.store(false);
  }
  bool more = false;
  const bool lone_allowed = busy_connections_ <= 1;
  bool lone_taken = false;
  busy_connections_ = 0;
  for (size_t i = connections_.size(); i-- > 0;) {
    TcpConnection& connection = *connections_[i];
    connection.AllowLoneSendBuffer(lone_allowed && !lone_taken);
    connection.Run();
    const bool queued = connection.HasQueuedPackets();
    // An idle connection keeps its lone size (see FitSendBuffer) but holds
    // nothing in it.
    if (connection.HasLoneSendBuffer() && queued) lone_taken = true;
    if (connection.ReceivedInLastPass() || queued) ++busy_connections_;
    if (connection.ReceivedInLastPass() || (queued && connection.SentInLastPass())) more = true;
    // Read after the pass, which may itself have ended the connection.
    if (connection.IsConnected()) continue;
    std::unique_ptr<TcpConnection> ended = std::move(connections_[i]);
    connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
    if (disconnected_retention_ms_ > 0) ended_.push_back(std::move(ended));
  }
  if (!ended_.empty()) {
    const uint64_t now = GetTick64();
    while (!ended_.empty() &&
           now - ended_.front()->GetDisconnectionTime() >= disconnected_retention_ms_)
      ended_.pop_front();
  }
  return more;
}

bool TcpServer::RunPostedTasks() {
  {
    std::lock_guard lock(tasks_mutex_);
    if (tasks_.empty()) return false;
    running_tasks_.swap(tasks_);
  }
  for (Task& task : running_tasks_) task();
  running_tasks_.clear();
  return true;
}

void TcpServer::CloseAllConnections() {
  std::vector<std::unique_ptr<TcpConnection>> taken;
  {
    std::lock_guard lock(intake_mutex_);
    taken.swap(intake_);
    intake_waiting_.store(false);
  }
  for (auto& connection : taken) connections_.push_back(std::move(connection));
  for (size_t i = connections_.size(); i-- > 0;) {
    connections_[i]->Close();
    connections_.pop_back();
  }
  ended_.clear();
}

void TcpServer::WaitForWork(int timeout_ms) {
  poller_.Clear();
  polled_.clear();
  const size_t wake_index = poller_.Add(data_wake_.Handle(), true, false);
  // Connections accepted since the last pass wait in the intake.
  bool work_waiting = intake_waiting_.load();
  for (const auto& owned : connections_) {
    TcpConnection& connection = *owned;
    if (!connection.IsConnected()) continue;
    if (connection.ReceivedInLastPass()) work_waiting = true;
    // A backlogged connection waits only for room to send: its input is
    // left unread on purpose and would wake the wait at once.
    const bool backlogged = connection.IsSendBacklogged();
    if (!backlogged && connection.HasHeldInput()) work_waiting = true;
    const bool write = connection.IsSendingEnabled() && connection.HasQueuedPackets();
    polled_.emplace_back(&connection,
                         poller_.Add(connection.Socket().GetHandle(), !backlogged, write));
  }
  const int ready = poller_.Wait(work_waiting ? 0 : timeout_ms);
  if (ready <= 0) return;
  if (poller_.Readable(wake_index)) data_wake_.Drain();
  for (const auto& [connection, index] : polled_) {
    if (poller_.Readable(index)) connection->NoteReadable();
  }
}

}  // namespace zklib::inet::socket
