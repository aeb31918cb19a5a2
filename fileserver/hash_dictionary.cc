/*
 * Loads dictionary records into an open-addressing table whose slots point into the loaded buffers
 * instead of copying names. LoadFile reads a whole file and AddRecords copies caller data; both
 * end in AddOwnedRecords, which walks the length-prefixed records and inserts each through Insert,
 * Probe and Reserve. A buffer is kept in buffers_ only when a name from it was inserted, because
 * only then do slots point into it.
 */
#include "fileserver/hash_dictionary.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#include "zklib/log.h"
#include "zklib/os/file.h"
#include "zklib/stream/stream.h"
#include "zklib/tick.h"

namespace fileserver {
namespace {

// Far above any real dictionary (100 000 names take about 3 MB); a larger
// file is refused rather than allocated.
constexpr int64_t kMaxDictionaryFile = int64_t{1} << 30;

constexpr size_t kValueBytes = 4;

// Little-endian: bytes 01 00 00 80 give 0x80000001, read as -2147483647.
int32_t ReadValue(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  const uint32_t value =
      uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  return static_cast<int32_t>(value);
}

}  // namespace

bool HashDictionary::LoadFile(const std::string& path) {
  if (zklib::os::GetPathKind(path) == zklib::os::PathKind::kMissing) return false;

  zklib::stream::CFileStream stream(path, zklib::stream::kOpenRead | zklib::stream::kShareRead);
  if (stream.Handle() == -1) return false;
  const int64_t size = stream.GetSize();
  if (size < 0 || size > kMaxDictionaryFile) return false;
  const uint64_t start = zklib::GetTick64();

  // nothrow: a buffer that cannot be had is a failed load, not a crash.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(size)]);
  if (!buffer) return false;
  size_t read = 0;
  while (read < static_cast<size_t>(size)) {
    // Read takes an int32_t count, so each call asks for at most 1 GiB.
    const auto want = static_cast<int32_t>(std::min<size_t>(size - read, 1 << 30));
    const int32_t got = stream.Read(buffer.get() + read, want);
    if (got < 0) return false;
    if (got == 0) break;  // the file shrank: parse what is there
    read += static_cast<size_t>(got);
  }

  // Only the bytes actually read are parsed, which is fewer than size when the file shrank.
  AddOwnedRecords(std::move(buffer), read);
  zklib::LogMessage(zklib::kLogError, "%d ms", static_cast<int>(zklib::GetTick64() - start));
  return true;
}

size_t HashDictionary::AddRecords(std::string_view data) {
  auto buffer = std::make_unique_for_overwrite<char[]>(data.size());
  if (!data.empty()) std::memcpy(buffer.get(), data.data(), data.size());
  return AddOwnedRecords(std::move(buffer), data.size());
}

size_t HashDictionary::AddOwnedRecords(std::unique_ptr<char[]> buffer, size_t size) {
  // A record is at least 5 bytes; typical names make it about 30.
  Reserve(count_ + size / 24);
  const char* data = buffer.get();
  size_t added = 0;
  size_t offset = 0;
  while (offset < size) {
    // The length byte is read unsigned, so names up to 255 bytes work; bytes 03 'a' 'b' 'c' and
    // four value bytes form one 8-byte record.
    const size_t n = static_cast<unsigned char>(data[offset]);
    if (size - offset < 1 + n + kValueBytes) break;  // truncated last record
    if (Insert(std::string_view(data + offset + 1, n), ReadValue(data + offset + 1 + n))) ++added;
    offset += 1 + n + kValueBytes;
  }
  // A buffer that added no name is freed as `buffer` leaves scope.
  if (added > 0) buffers_.push_back(std::move(buffer));
  return added;
}

// The 8-bit length sits below the hash's top 24 bits, so Reserve can recover a name's length from
// its slot alone.
uint32_t HashDictionary::SlotKey(std::string_view name, size_t hash) {
  return static_cast<uint32_t>(hash >> (sizeof(size_t) * 8 - 24)) << 8 |
         static_cast<uint32_t>(name.size());
}

size_t HashDictionary::Probe(std::string_view name, size_t hash) const {
  const size_t mask = slots_.size() - 1;
  const uint32_t key = SlotKey(name, hash);
  // Linear probing from hash & mask; the loop ends because Reserve keeps the table at most half
  // full. Comparing the stored key first skips memcmp for most other names, and equal keys mean
  // equal lengths, so memcmp reads within both names.
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (!slot.name) return i;
    if (slot.hash_and_length == key && std::memcmp(slot.name, name.data(), name.size()) == 0) {
      return i;
    }
  }
}

bool HashDictionary::Insert(std::string_view name, int32_t value) {
  // Reserving before probing matters: growing rehashes every slot, which would move the one found.
  Reserve(count_ + 1);
  const size_t hash = std::hash<std::string_view>{}(name);
  Slot& slot = slots_[Probe(name, hash)];
  if (slot.name) return false;  // the first record of a name wins
  // An empty name still needs a non-null pointer to mark the slot used.
  slot.name = name.data() ? name.data() : "";
  slot.hash_and_length = SlotKey(name, hash);
  slot.value = value;
  ++count_;
  return true;
}

void HashDictionary::Reserve(size_t count) {
  // Doubles from 16 until the table has at least twice count slots; count 20 needs 40, giving 64.
  if (count * 2 <= slots_.size()) return;
  size_t capacity = 16;
  while (capacity < count * 2) capacity *= 2;
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(capacity, Slot{});
  for (const Slot& slot : old) {
    if (!slot.name) continue;
    // Each old name is rehashed and placed through Probe; names are unique, so each lands in an
    // empty slot.
    const std::string_view name(slot.name, slot.hash_and_length & 0xff);
    slots_[Probe(name, std::hash<std::string_view>{}(name))] = slot;
  }
}

std::optional<int32_t> HashDictionary::Find(std::string_view name) const {
  // An empty table has no slot to probe, and no stored name is longer than kMaxDictionaryName.
  if (slots_.empty() || name.size() > kMaxDictionaryName) return std::nullopt;
  const Slot& slot = slots_[Probe(name, std::hash<std::string_view>{}(name))];
  if (!slot.name) return std::nullopt;
  return slot.value;
}

void HashDictionary::Clear() {
  slots_ = {};
  buffers_.clear();
  count_ = 0;
}

bool HashDictionary::AppendRecord(std::string& out, std::string_view name, int32_t value) {
  if (name.size() > kMaxDictionaryName) return false;
  const auto v = static_cast<uint32_t>(value);
  out.push_back(static_cast<char>(name.size()));
  out.append(name);
  // Value written little-endian, matching ReadValue.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(v >> shift & 0xff));
  return true;
}

}  // namespace fileserver
