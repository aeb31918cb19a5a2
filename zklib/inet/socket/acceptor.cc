/*
 * Owns a non-blocking listening TCP socket and a thread that accepts connections on it. Listen
 * must succeed before Start. Start spawns the thread, which passes each accepted handle and peer
 * address to the accept callback. Stop sets stopping_, signals the wake event to cut short the
 * accept wait, joins the thread, then closes the socket. accepting_ reports whether the thread is
 * still running.
 */
#include "zklib/inet/socket/acceptor.h"

#include <system_error>
#include <utility>

#include "zklib/log.h"

namespace zklib::inet::socket {

Acceptor::~Acceptor() {
  Stop();
}

bool Acceptor::Listen(const std::string& name, const std::string& host, int port, int backlog) {
  if (const int code = socket_.CreateSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
    LogError(code, "创建%s服务套接字失败", name.c_str());
    return false;
  }
  // A restart may rebind a port whose old connections are still in
  // TIME_WAIT; a port with a live listener stays refused.
  socket_.SetReuseAddress();
  // The accept follows a readiness wait; non-blocking, it cannot hang when
  // the connection is gone by then.
  socket_.SetBlocking(false);
  if (const int code = socket_.BindHost(host, port)) {
    LogError(code, "绑定%s服务器套接字到%s:%d失败", name.c_str(), host.c_str(), port);
    return false;
  }
  if (const int code = socket_.Listen(backlog)) {
    LogError(code, "无法在%s:%d端口监听%s服务", host.c_str(), port, name.c_str());
    return false;
  }
  return true;
}

bool Acceptor::Start(const std::string& name, AcceptCallback on_accept, EndCallback on_end) {
  // A signal left over from an earlier Stop would otherwise end the new thread's first wait at
  // once.
  wake_.Drain();
  stopping_.store(false);
  // Set before the thread exists so IsAccepting is true from the moment Start returns true.
  accepting_.store(true);
  try {
    thread_ =
        std::thread(&Acceptor::AcceptThreadRoutine, this, std::move(on_accept), std::move(on_end));
  } catch (const std::system_error& error) {
    accepting_.store(false);
    LogError(error.code().value(), "创建%s服务器连接接受线程失败", name.c_str());
    return false;
  }
  return true;
}

void Acceptor::Stop() {
  if (thread_.joinable()) {
    stopping_.store(true);
    wake_.Signal();
    thread_.join();
  }
  // The socket is closed even when no thread ran, such as after a failed Listen.
  if (socket_.GetHandle() != -1) socket_.Close();
}

void Acceptor::AcceptThreadRoutine(AcceptCallback on_accept, EndCallback on_end) {
  while (!stopping_.load()) {
    int handle = -1;
    sockaddr_in peer{};
    const int result = socket_.AcceptWait(&handle, kAcceptWaitMs, &peer, wake_.Handle());
    // Result -2 re-checks the stop flag and waits again.
    if (result == -2) continue;
    if (result != 0) {
      LogError(result, "CCustomServerSocket::ServerSocketAcceptThreadRoutine错误");
      // Stop's signal cuts this pause short; then the thread ends.
      wake_.Wait(kAcceptErrorPauseMs);
      break;
    }
    if (stopping_.load()) {
      CCustomSocket refused;
      // The handle is attached to a local socket rather than given to the callback.
      refused.Attach(handle);
      break;
    }
    on_accept(handle, peer);
  }
  accepting_.store(false);
  // The end callback runs only after accepting_ is false.
  if (on_end) on_end();
}

}  // namespace zklib::inet::socket
