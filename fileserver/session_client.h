#pragma once
// CSessionClient: one connection of the game movie to the file server.
//
// After the connection magic it greets, then serves command 1 (set the
// connection's cache directory and content-delivery address) and command 2
// (get a file: from the cache in the same pass when the cached copy checks
// out, otherwise through a download that the server answers later).
//
// Thread: the server's data thread; the accept thread only constructs it.

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fileserver/qz_server_client_socket.h"

namespace fileserver {

class CSessionServer;

class CSessionClient : public CCustomQzServerClientSocket {
 public:
  // The connection's idle work trims its packet pool this often.
  static constexpr uint64_t kPoolTrimIntervalMs = 60000;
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

  CSessionClient(int handle, const sockaddr_in* peer, CSessionServer* server, uint32_t id);
  ~CSessionClient() override;

  // Copies the directory, adding a final "/" when it is not empty and has
  // none. Empty: no cache (files are fetched and not stored).
  void SetLocalDirectory(std::string_view path);
  // Copies the address, adding a final "/" when it is not empty and has
  // none.
  void SetResourceAddress(std::string_view text);

  // Command 1: a directory inside the server's cache directory and an
  // http(s) address; a value that is too long or refused is logged and
  // the previous one stays.
  void HandleSetAddresses(CPacketReader& reader);
  // Command 2.
  void HandleGetFile(CPacketReader& reader);
  // Reply 2 for a download: status 0 carries the body, status 1 the body's
  // length and the address.
  void SendFileReply(uint8_t status, std::string_view local_path, std::string_view address,
                     const void* body, size_t length, std::string_view tag, uint32_t echo1,
                     uint32_t echo2, uint32_t echo3);

  uint32_t GetId() const { return id_; }
  CSessionServer* GetServer() const { return server_; }
  uint64_t GetDisconnectionTime() const { return disconnection_time_; }
  const std::string& GetLocalDirectory() const { return local_directory_; }
  const std::string& GetResourceAddress() const { return resource_address_; }

  // Hooks of the framework and the protocol.
  void OnDisconnected() override;
  void OnIdle() override;
  void OnPacket(uint8_t command, CPacketReader& reader) override;
  bool CheckMagic(const char* first_four) override;
  void OnVerified() override;

 private:
  // Answers from the cached copy at `path` when it checks out; false (with
  // nothing queued) when the file has to be fetched instead.
  bool SendCachedFile(std::string_view name, const std::string& path, std::string_view tag,
                      uint32_t echo1, uint32_t echo2, uint32_t echo3);
  // Builds and queues reply 2.
  void QueueFileReply(uint8_t status, const void* body, size_t length, std::string_view address,
                      std::string_view tag, uint32_t echo1, uint32_t echo2, uint32_t echo3);

  const uint32_t id_;
  CSessionServer* const server_;
  uint64_t disconnection_time_ = 0;
  uint64_t next_trim_time_ = 0;
  std::string local_directory_;
  std::string resource_address_;
};

}  // namespace fileserver
