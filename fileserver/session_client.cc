#include "fileserver/session_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "fileserver/check_value.h"
#include "fileserver/resource_manager.h"
#include "fileserver/resource_path.h"
#include "fileserver/session_server.h"
#include "zklib/log.h"
#include "zklib/scramble.h"
#include "zklib/string/strings.h"
#include "zklib/tick.h"

namespace fileserver {

using zklib::GetTick64;
using zklib::LogMessage;
using zklib::inet::socket::CDataPacket;
using zklib::inet::socket::FileRange;
using zklib::inet::socket::TcpConnection;

namespace {

// Cached files are read in chunks of this size straight into the reply.
constexpr size_t kReadChunk = 65536;

uint32_t Tick32() {
  return static_cast<uint32_t>(GetTick64());
}

// The text of a string field read into `buffer`, or nullopt when it holds
// a NUL byte (the declared length covers more bytes than the text shows).
// `before` is the reader's remaining byte count before the field.
std::optional<std::string_view> FieldText(const char* buffer, size_t size, uint32_t declared,
                                          size_t before) {
  const size_t available = before >= 2 ? before - 2 : 0;
  const size_t kept = std::min<size_t>({declared, size - 1, available});
  const std::string_view text(buffer);
  if (text.size() != kept) return std::nullopt;
  return text;
}

// Reads a string field of at most `size` - 1 bytes.
std::optional<std::string_view> ReadText(PacketReader& reader, char* buffer, size_t size) {
  const size_t before = reader.Remaining();
  const uint32_t declared = reader.ReadString(buffer, size);
  return FieldText(buffer, size, declared, before);
}

// Whether UTF-8 `text` with a terminator fits in `units` UTF-16 units.
bool FitsUnits(std::string_view text, size_t units) {
  std::u16string wide;
  return zklib::string::Utf8ToUtf16(text, wide) && wide.size() + 1 <= units;
}

}  // namespace

CSessionClient::CSessionClient(TcpConnection& connection, CSessionServer* server, uint32_t id)
    : id_(id),
      server_(server),
      session_(connection,
               {nullptr, [this] { OnVerified(); },
                [this](uint8_t command, PacketReader& reader) { OnPacket(command, reader); }}) {}

CSessionClient::~CSessionClient() = default;

void CSessionClient::SetLocalDirectory(std::string_view path) {
  local_directory_.assign(path);
  if (!local_directory_.empty() && local_directory_.back() != '/') local_directory_.push_back('/');
}

void CSessionClient::SetResourceAddress(std::string_view text) {
  resource_address_.assign(text);
  if (!resource_address_.empty() && resource_address_.back() != '/')
    resource_address_.push_back('/');
}

void CSessionClient::OnVerified() {
  LogMessage(zklib::kLogInfo, "连接新的客户端,localddr=%s", local_directory_.c_str());
  CDataPacket* packet = session_.Connection().Output().GetPacket();
  packet->Write(kGreeting, sizeof kGreeting);
  session_.Codec().QueueOutgoing(packet);
}

void CSessionClient::OnPacket(uint8_t command, PacketReader& reader) {
  if (command == kCommandSetAddresses) {
    HandleSetAddresses(reader);
  } else if (command == kCommandGetFile) {
    HandleGetFile(reader);
  }
}

void CSessionClient::HandleSetAddresses(PacketReader& reader) {
  char directory[kAddressBufferSize];
  const std::optional<std::string_view> dir_text = ReadText(reader, directory, sizeof directory);
  if (!dir_text || !FitsUnits(*dir_text, kMaxAddressUnits)) {
    LogMessage(zklib::kLogInfo, "地址设置error");
    return;
  }
  // Only a directory of the server's own cache may be chosen: the game
  // must not make the server read or write files anywhere else.
  const std::string cache_root = server_ ? server_->GetDefaultLocalDirectory() : std::string();
  if (IsDirectoryInside(*dir_text, cache_root)) {
    LogMessage(zklib::kLogInfo, "本地地址设置为%s", directory);
    SetLocalDirectory(*dir_text);
  } else {
    LogMessage(zklib::kLogInfo, "地址设置error");
  }

  char address[kAddressBufferSize];
  const std::optional<std::string_view> address_text = ReadText(reader, address, sizeof address);
  if (!address_text || !FitsUnits(*address_text, kMaxAddressUnits) ||
      !IsWebAddress(*address_text)) {
    LogMessage(zklib::kLogError, "资源地址设置error");
    return;
  }
  LogMessage(zklib::kLogInfo, "资源地址设置为%s", address);
  SetResourceAddress(*address_text);
}

void CSessionClient::HandleGetFile(PacketReader& reader) {
  const uint32_t echo1 = reader.ReadU32();
  const uint32_t echo2 = reader.ReadU32();
  const uint32_t echo3 = reader.ReadU32();
  // The tag is opaque; it is echoed as far as the client can read it back.
  char tag_buffer[kRequestTextBufferSize];
  reader.ReadString(tag_buffer, sizeof tag_buffer);
  const std::string_view tag(tag_buffer);
  // The whole name is read (a string field holds at most 65535 bytes), so
  // that one too long is refused as it came, never cut.
  std::string name_buffer(std::min<size_t>(reader.Remaining(), 65535) + 1, '\0');
  const std::optional<std::string_view> name_text =
      ReadText(reader, name_buffer.data(), name_buffer.size());
  const std::string_view name(name_buffer.c_str());

  std::string address = resource_address_;
  address.append(name);

  // Names that could reach outside the cache are never opened, fetched or
  // stored.
  const bool safe = name_text && name.size() <= kMaxNameBytes && IsSafeResourceName(name);
  std::optional<std::string> local_path;
  if (safe && !local_directory_.empty()) local_path = JoinResourcePath(local_directory_, name);
  if (!safe || (!local_directory_.empty() && !local_path)) {
    LogMessage(zklib::kLogError, "refused file name %s", name_buffer.c_str());
    QueueFileReply(kFileStatusFailed, nullptr, 0, address, tag, echo1, echo2, echo3);
    return;
  }

  if (local_path && server_) {
    // Downloaded and checked, but not in the cache yet.
    if (const std::vector<uint8_t>* body = server_->FindFinishedDownload(*local_path, name)) {
      QueueFileReply(kFileStatusOk, body->data(), body->size(), address, tag, echo1, echo2, echo3);
      return;
    }
  }
  if (local_path && SendCachedFile(name, *local_path, tag, echo1, echo2, echo3)) return;

  LogMessage(zklib::kLogInfo, "gets file %s,tick=%u", name_buffer.c_str(), Tick32());
  // Without a directory the file is fetched but has nowhere to be stored.
  const std::string save_path = local_path.value_or(std::string());
  if (server_) {
    server_->RequestRemoteFile(address, save_path, name, id_, tag, echo1, echo2, echo3);
  } else {
    SendFileReply(kFileStatusFailed, save_path, address, nullptr, 0, tag, echo1, echo2, echo3);
  }
}

bool CSessionClient::SendCachedFile(std::string_view name, const std::string& path,
                                    std::string_view tag, uint32_t echo1, uint32_t echo2,
                                    uint32_t echo3) {
  if (!server_) return false;
  ResourceManager& manager = server_->Resources();
  // A name the dictionary does not know can never be confirmed: fetch it.
  const std::optional<int32_t> expected = manager.FindCheckValue(name);
  if (!expected) return false;
  const CheckKind kind = manager.ClassifyResourcePath(path);

  CheckedFiles& checked = server_->checked_files();
  const uint64_t now_ms = GetTick64();
  struct stat info;
  const CheckedFiles::tagChecked* known = nullptr;
  // A file checked before is usually still open: one stat of the path then
  // tells whether it is still the same file.
  std::shared_ptr<const CheckedFiles::SharedFile> kept;
  if (kind == CheckKind::kCrc && checked.Contains(path)) {
    if (::stat(path.c_str(), &info) == 0) {
      known = checked.Find(path, info, *expected, now_ms);
      if (known) kept = known->file;
    } else {
      checked.Forget(path);  // gone: its descriptor would hold the space
    }
  }
  // A small checked file kept whole is answered from memory; the stat above
  // showed it unchanged.
  if (known && known->whole && S_ISREG(info.st_mode)) {
    QueueFileReply(kFileStatusOk, known->prefix.data(), known->prefix.size(), {}, tag, echo1, echo2,
                   echo3);
    return true;
  }
  // Otherwise the file is opened here (and closed on every way out).
  FileRange opened;
  if (!kept) {
    opened = FileRange(::open(path.c_str(), O_RDONLY | O_CLOEXEC), 0, 0);
    if (opened.Fd() == -1) return false;
    if (::fstat(opened.Fd(), &info) != 0) return false;
    known = kind == CheckKind::kCrc ? checked.Find(path, info, *expected, now_ms) : nullptr;
    if (known && S_ISREG(info.st_mode)) {
      // Checked before and unchanged: kept open for the next hits.
      kept = std::make_shared<const CheckedFiles::SharedFile>(opened.Release());
      checked.KeepOpen(path, kept, now_ms);
    }
  }
  if (!S_ISREG(info.st_mode)) return false;
  const int64_t size = info.st_size;
  if (size < 0 || static_cast<uint64_t>(size) > kMaxCachedFileSize) return false;
  // Values that do not depend on the content are settled before reading.
  if (kind == CheckKind::kSize && static_cast<int32_t>(static_cast<uint32_t>(size)) != *expected)
    return false;
  if (kind == CheckKind::kZero && *expected != 0) return false;
  // The whole file, sent by the kernel or read below (never moving the
  // shared descriptor's position).
  FileRange file =
      kept ? FileRange(std::move(kept), 0, size) : FileRange(opened.Release(), 0, size);

  const std::string* known_prefix = known ? &known->prefix : nullptr;
  // Confirmed without reading: a CRC that passed for this very file, or a
  // value that was the size.
  const bool confirmed = kind != CheckKind::kCrc || known_prefix;

  CDataPacket* packet = session_.Codec().BeginFrame(kCommandGetFile);
  PutU32(packet, echo1);
  PutU32(packet, echo2);
  PutU32(packet, echo3);
  PutString(packet, tag);
  PutU8(packet, kFileStatusOk);
  PutU32(packet, static_cast<uint32_t>(size));
  const size_t content_start = packet->Size();

  // Large confirmed files leave by sendfile behind their first bytes, which
  // the cache keeps scrambled; small ones cost fewer calls read whole. A
  // WebSocket wraps every byte in its own frames, so it gets them read.
  if (confirmed && static_cast<uint64_t>(size) >= kSendFileMinBytes &&
      !session_.Codec().IsWebSocket() &&
      session_.Connection().Output().QueuedFiles() < kMaxQueuedFiles) {
    const size_t prefix = std::min(static_cast<size_t>(size), zklib::kScrambledPrefix);
    if (known_prefix) {
      PutBytes(packet, known_prefix->data(), known_prefix->size());
    } else {
      char* bytes = packet->Claim(prefix);
      if (::pread(file.Fd(), bytes, prefix, 0) != static_cast<ssize_t>(prefix)) {
        packet->Empty();
        session_.Connection().Output().QueuePacket(packet);
        return false;
      }
      zklib::ScrambleBuffer(bytes, prefix);
      packet->Commit(prefix);
    }
    file.Advance(static_cast<int64_t>(prefix));
    packet->AttachFile(std::move(file));
    session_.Codec().EndFrame(packet);
    return true;
  }

  // One pass: each chunk is read straight into the reply, restored (first
  // chunk) and enters the check value; the reply is dropped when the value
  // or the length does not come out right, so the size field always
  // matches the data that follow it.
  const bool checking = !confirmed;
  const int64_t started_ns = checking ? CheckedFiles::NowNs() : 0;
  if (checking) checked.CountCheck();
  packet->Reserve(static_cast<size_t>(size));
  const auto total = static_cast<uint64_t>(size);
  uint64_t done = 0;
  uint32_t crc = 0;
  while (done < total) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kReadChunk, total - done));
    char* chunk = packet->Claim(want);
    size_t have = 0;
    while (have < want) {
      const ssize_t got =
          ::pread(file.Fd(), chunk + have, want - have, static_cast<off_t>(done + have));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      have += static_cast<size_t>(got);
    }
    if (have == 0) break;
    // Whole first chunk (or the whole file): the prefix is restored at once.
    if (done == 0) zklib::ScrambleBuffer(chunk, std::min(have, zklib::kScrambledPrefix));
    if (checking) crc = Crc32(crc, chunk, have);
    packet->Commit(have);
    done += have;
    if (have < want) break;
  }
  bool good = done == total;
  if (good && checking) good = static_cast<int32_t>(crc) == *expected;
  if (checking) {
    struct stat after;
    if (good && ::fstat(file.Fd(), &after) == 0) {
      // A small file is offered whole, to be answered from memory; a larger
      // one stays open for the next hits (when the check is remembered at
      // all).
      const size_t kept = static_cast<uint64_t>(size) < kSendFileMinBytes
                              ? static_cast<size_t>(size)
                              : std::min(static_cast<size_t>(size), zklib::kScrambledPrefix);
      checked.NotePassed(path, info, after, started_ns, *expected,
                         std::string_view(packet->Data() + content_start, kept),
                         std::make_shared<const CheckedFiles::SharedFile>(file.Release()), now_ms);
    } else {
      checked.Forget(path);
    }
  }
  if (!good) {
    packet->Empty();
    // An empty packet goes back to the free list.
    session_.Connection().Output().QueuePacket(packet);
    return false;
  }
  session_.Codec().EndFrame(packet);
  return true;
}

void CSessionClient::SendFileReply(uint8_t status, std::string_view local_path,
                                   std::string_view address, const void* body, size_t length,
                                   std::string_view tag, uint32_t echo1, uint32_t echo2,
                                   uint32_t echo3) {
  const std::string path(local_path);
  LogMessage(zklib::kLogInfo, "get file from remote %s,tick=%u,usetime=%d", path.c_str(), Tick32(),
             0);
  QueueFileReply(status, body, length, address, tag, echo1, echo2, echo3);
}

void CSessionClient::QueueFileReply(uint8_t status, const void* body, size_t length,
                                    std::string_view address, std::string_view tag, uint32_t echo1,
                                    uint32_t echo2, uint32_t echo3) {
  // The size field has 32 bits; a body it cannot describe is reported as a
  // failure rather than sent with a wrong size.
  if (length > kMaxCachedFileSize) {
    status = kFileStatusFailed;
    length = 0;
  }
  CDataPacket* packet = session_.Codec().BeginFrame(kCommandGetFile);
  PutU32(packet, echo1);
  PutU32(packet, echo2);
  PutU32(packet, echo3);
  PutString(packet, tag);
  PutU8(packet, status);
  PutU32(packet, static_cast<uint32_t>(length));
  if (status == kFileStatusOk) {
    if (length > 0) PutBytes(packet, body, length);
  } else {
    PutString(packet, address);
  }
  session_.Codec().EndFrame(packet);
}

}  // namespace fileserver
