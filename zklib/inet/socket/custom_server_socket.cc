#include "zklib/inet/socket/custom_server_socket.h"

#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "zklib/log.h"
#include "zklib/tick.h"

namespace zklib::inet::socket {
namespace {

using sync::lock::CLockGuard;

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

void Signal(int fd) {
  if (fd < 0) return;
  const uint64_t one = 1;
  if (::write(fd, &one, sizeof one) < 0) {
    // Only fails when the counter is saturated: a wake-up is pending anyway.
  }
}

void Drain(int fd) {
  if (fd < 0) return;
  uint64_t count = 0;
  if (::read(fd, &count, sizeof count) < 0) {
    // Nothing was pending.
  }
}

// Waits up to timeout_ms, or until fd is signalled.
void WaitSignal(int fd, int timeout_ms) {
  pollfd wait{fd, POLLIN, 0};
  ::poll(&wait, fd >= 0 ? 1 : 0, timeout_ms);
}

}  // namespace

CCustomServerSocket::CCustomServerSocket() {
  clients_.SetLock(&clients_lock_);
  accept_wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  data_wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

CCustomServerSocket::~CCustomServerSocket() {
  Stop();
  CloseAllClients();
  if (accept_wake_fd_ >= 0) ::close(accept_wake_fd_);
  if (data_wake_fd_ >= 0) ::close(data_wake_fd_);
}

void CCustomServerSocket::SetName(std::string_view name) {
  name_ = CutToUtf16Units(name, kMaxNameUnits);
}

void CCustomServerSocket::SetHost(std::string_view host) {
  host_ = CutToUtf16Units(host, kMaxNameUnits);
}

void CCustomServerSocket::DestroyClientSocket(std::unique_ptr<CCustomServerClientSocket> client) {
  client.reset();
}

bool CCustomServerSocket::Start() {
  int32_t expected = 1;
  if (!stopped_.compare_exchange_strong(expected, 0)) return true;

  if (const int code = CreateSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
    LogError(code, "创建%s服务套接字失败", name_.c_str());
    return false;
  }
  // A restart may rebind a port whose old connections are still in
  // TIME_WAIT; a port with a live listener stays refused.
  const int on = 1;
  ::setsockopt(GetHandle(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // The accept follows a readiness wait; non-blocking, it cannot hang when
  // the connection is gone by then.
  SetBlocking(false);
  if (const int code = BindHost(host_, port_)) {
    LogError(code, "绑定%s服务器套接字到%s:%d失败", name_.c_str(), host_.c_str(), port_);
    return false;
  }
  if (const int code = Listen(kListenBacklog)) {
    LogError(code, "无法在%s:%d端口监听%s服务", host_.c_str(), port_, name_.c_str());
    return false;
  }
  if (!CanStartAccept()) return false;

  Drain(accept_wake_fd_);
  accept_finished_.store(0);
  try {
    accept_thread_ = std::thread(&CCustomServerSocket::ServerSocketAcceptThreadRoutine, this);
  } catch (const std::system_error& error) {
    // No accept thread: a data thread must not wait for one to finish.
    accept_finished_.store(1);
    LogError(error.code().value(), "创建%s服务器连接接受线程失败", name_.c_str());
    return false;
  }
  return true;
}

bool CCustomServerSocket::StartDataThread() {
  if (data_thread_.joinable()) {
    if (!data_thread_ended_.load()) return true;
    data_thread_.join();
  }
  data_thread_ended_.store(false);
  try {
    data_thread_ = std::thread(&CCustomServerSocket::DataThreadRoutine, this);
  } catch (const std::system_error& error) {
    LogError(error.code().value(), "创建%s服务器数据处理线程失败", name_.c_str());
    return false;
  }
  return true;
}

void CCustomServerSocket::Stop() {
  int32_t expected = 0;
  if (!stopped_.compare_exchange_strong(expected, 1)) {
    // A data thread started on a stopped server has ended (or is ending) by
    // itself; collect it so that no thread outlives the object.
    if (data_thread_.joinable()) data_thread_.join();
    return;
  }
  // Both threads are woken, so they end within one pass; they are joined,
  // never abandoned, because they use this object.
  if (accept_thread_.joinable()) {
    Signal(accept_wake_fd_);
    accept_thread_.join();
  }
  if (GetHandle() != -1) Close();
  if (data_thread_.joinable()) {
    Wake();
    data_thread_.join();
  }
  OnStopped();
}

void CCustomServerSocket::Wake() {
  Signal(data_wake_fd_);
}

void CCustomServerSocket::Run() {
  ProcessClients();
  OnIdle();
}

void CCustomServerSocket::ProcessClients() {
  clients_.Flush();
  for (int32_t i = clients_.Count() - 1; i >= 0; --i) {
    CCustomServerClientSocket* client = clients_[i];
    client->Run();
    if (!client->IsConnected()) {
      clients_.LockedRemoveAt(i);
      DestroyClientSocket(std::unique_ptr<CCustomServerClientSocket>(client));
    }
  }
}

void CCustomServerSocket::CloseAllClients() {
  CLockGuard guard(clients_lock_);
  clients_.Flush();
  for (int32_t i = clients_.Count() - 1; i >= 0; --i) {
    CCustomServerClientSocket* client = clients_[i];
    client->Close();
    DestroyClientSocket(std::unique_ptr<CCustomServerClientSocket>(client));
  }
  clients_.Truncate();
}

void CCustomServerSocket::ServerSocketAcceptThreadRoutine() {
  while (stopped_.load() == 0) {
    int handle = -1;
    sockaddr_in peer{};
    const int result = AcceptWait(&handle, kAcceptWaitMs, &peer, accept_wake_fd_);
    if (result == -2) continue;
    if (result != 0) {
      LogError(result, "CCustomServerSocket::ServerSocketAcceptThreadRoutine错误");
      WaitSignal(accept_wake_fd_, kAcceptErrorPauseMs);
      break;
    }
    if (stopped_.load() != 0) {
      ::close(handle);
      break;
    }
    std::unique_ptr<CCustomServerClientSocket> client = CreateClientSocket(handle, &peer);
    if (!client) {
      ::close(handle);
      continue;
    }
    if (const int code = client->SetBlocking(false)) {
      LogError(code, "无法将%s套接字接受的连接设置为非阻塞模式", name_.c_str());
      continue;  // the client closes its handle as it goes
    }
    if (const int code = client->SetRecvBufferSize(kClientRecvBuffer))
      LogError(code, "无法将%s套接字接受的连接调整接受缓冲区大小", name_.c_str());
    if (const int code = client->SetSendBufferSize(kClientSendBuffer))
      LogError(code, "无法将%s套接字接受的连接调整发送缓冲区大小", name_.c_str());
    // Each reply leaves in one Send; holding its tail back until the peer
    // acknowledges the previous one (Nagle) would delay it by the peer's
    // delayed-ACK time.
    const int no_delay = 1;
    ::setsockopt(client->GetHandle(), IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
    OnClientAccepted(client.get());
    if (client->IsConnected()) {
      clients_.Append(client.release());
      Wake();
    } else {
      DestroyClientSocket(std::move(client));
    }
    LogMessage(kLogInfo, "接入新连接");
  }
  accept_finished_.store(1);
  Wake();
}

void CCustomServerSocket::DataThreadRoutine() {
  OnDataThreadStart();
  while (accept_finished_.load() == 0) {
    const uint64_t start = GetTick64();
    uint64_t elapsed = 0;
    for (int32_t run = 0; run < runs_per_cycle_; ++run) {
      Run();
      elapsed = GetTick64() - start;
      if (elapsed >= cycle_budget_ms_) break;
    }
    const uint64_t wait =
        elapsed >= cycle_budget_ms_ ? 1 : std::min(cycle_budget_ms_ - elapsed, kMaxCycleWaitMs);
    WaitForWork(static_cast<int>(wait));
  }
  OnDataThreadStop();
  CloseAllClients();
  data_thread_ended_.store(true);
}

void CCustomServerSocket::WaitForWork(int timeout_ms) {
  poll_fds_.clear();
  poll_fds_.push_back({data_wake_fd_, POLLIN, 0});
  // Connections accepted since the last pass wait in the intake.
  bool work_waiting = clients_.IntakeCount() > 0;
  for (int32_t i = 0; i < clients_.Count(); ++i) {
    CCustomServerClientSocket* client = clients_[i];
    if (!client->IsConnected()) continue;
    if (client->ReceivedInLastPass()) work_waiting = true;
    // A backlogged connection waits only for room to send: its input is
    // left unread on purpose and would wake the wait at once.
    const bool backlogged = client->IsSendBacklogged();
    if (!backlogged && client->HasHeldInput()) work_waiting = true;
    short events = backlogged ? 0 : POLLIN;
    if (client->IsSendingEnabled() && client->HasQueuedPackets()) events |= POLLOUT;
    poll_fds_.push_back({client->GetHandle(), events, 0});
  }
  const int ready = ::poll(poll_fds_.data(), static_cast<nfds_t>(poll_fds_.size()),
                           work_waiting ? 0 : timeout_ms);
  if (ready > 0 && (poll_fds_[0].revents & POLLIN)) Drain(data_wake_fd_);
}

}  // namespace zklib::inet::socket
