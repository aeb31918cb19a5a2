#pragma once
// CSessionClient: the session of one connection of the game movie to the
// file server, kept as the connection's context.
//
// The connection's bytes reach the session codec (SessionConnection); after
// the connection magic the session greets, then serves command 1 (set the
// connection's cache directory and content-delivery address) and command 2
// (get a file: from the cache in the same pass when the cached copy checks
// out, otherwise through a download that the server answers later).
//
// Thread: the server's data thread; the accept thread only constructs it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fileserver/session_codec.h"
#include "fileserver/session_connection.h"
#include "zklib/inet/socket/tcp_connection.h"

namespace fileserver {

class CSessionServer;

class CSessionClient : public zklib::inet::socket::ConnectionContext {
 public:
  // Text fields of command 1 are read into buffers of this size and may
  // need at most kMaxAddressUnits UTF-16 units with their terminator.
  static constexpr size_t kAddressBufferSize = 256;
  static constexpr size_t kMaxAddressUnits = 128;
  // The tag of command 2 is read into a buffer of this size.
  static constexpr size_t kRequestTextBufferSize = 128;
  // Longest name command 2 may ask for: the dictionary's longest name. A
  // longer one is refused whole, never cut (a cut name could be another
  // file's).
  static constexpr size_t kMaxNameBytes = 255;

  // Cached files from this size on whose check is settled leave by
  // sendfile; smaller ones are read whole (fewer calls per reply).
  static constexpr uint64_t kSendFileMinBytes = 16384;
  // At most this many replies sent by sendfile wait per connection, each
  // holding its file open; further ones are read into memory, where the
  // reply backlog bounds them.
  static constexpr int32_t kMaxQueuedFiles = 64;

  // Serves `connection` (taking its callbacks) for `server` (null: no
  // downloads, no cache root). The connection must outlive the session;
  // normally it owns it (SetContext). Closes the connection as it goes.
  CSessionClient(zklib::inet::socket::TcpConnection& connection, CSessionServer* server,
                 uint32_t id);
  ~CSessionClient() override;
  CSessionClient(const CSessionClient&) = delete;
  CSessionClient& operator=(const CSessionClient&) = delete;

  // Copies the directory, adding a final "/" when it is not empty and has
  // none. Empty: no cache (files are fetched and not stored).
  void SetLocalDirectory(std::string_view path);
  // Copies the address, adding a final "/" when it is not empty and has
  // none.
  void SetResourceAddress(std::string_view text);

  // Command 1: a directory inside the server's cache directory and an
  // http(s) address; a value that is too long or refused is logged and
  // the previous one stays.
  void HandleSetAddresses(PacketReader& reader);
  // Command 2.
  void HandleGetFile(PacketReader& reader);
  // Reply 2 for a download: status 0 carries the body, status 1 the body's
  // length and the address.
  void SendFileReply(uint8_t status, std::string_view local_path, std::string_view address,
                     const void* body, size_t length, std::string_view tag, uint32_t echo1,
                     uint32_t echo2, uint32_t echo3);

  // The page origin allowed to open a WebSocket on this connection (see
  // SessionCodec). Before the connection is served.
  void SetWebSocketOrigin(std::string origin) {
    session_.Codec().SetWebSocketOrigin(std::move(origin));
  }

  uint32_t GetId() const { return id_; }
  CSessionServer* GetServer() const { return server_; }
  bool IsConnected() const { return session_.Connection().IsConnected(); }
  uint64_t GetDisconnectionTime() const { return session_.Connection().GetDisconnectionTime(); }
  zklib::inet::socket::TcpConnection& Connection() { return session_.Connection(); }
  const SessionCodec& Codec() const { return session_.Codec(); }
  const std::string& GetLocalDirectory() const { return local_directory_; }
  const std::string& GetResourceAddress() const { return resource_address_; }

 private:
  // The codec's callbacks.
  void OnVerified();
  void OnPacket(uint8_t command, PacketReader& reader);

  // Answers from the cached copy at `path` when it checks out; false (with
  // nothing queued) when the file has to be fetched instead. A file whose
  // check passed before and that has not changed since (CheckedFiles) is
  // not read again, and is usually still open (one stat per hit).
  bool SendCachedFile(std::string_view name, const std::string& path, std::string_view tag,
                      uint32_t echo1, uint32_t echo2, uint32_t echo3);
  // Builds and queues reply 2.
  void QueueFileReply(uint8_t status, const void* body, size_t length, std::string_view address,
                      std::string_view tag, uint32_t echo1, uint32_t echo2, uint32_t echo3);

  const uint32_t id_;
  CSessionServer* const server_;
  std::string local_directory_;
  std::string resource_address_;
  // Last: it closes the connection as it goes, while the rest is here.
  SessionConnection session_;
};

}  // namespace fileserver
