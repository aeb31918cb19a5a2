#include "config/memory_zip.h"

#include <minizip/ioapi.h>
#include <minizip/unzip.h>
#include <zlib.h>
#ifdef LAUNCHER_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace config {
namespace {

// The archive's bytes and a read position; one per minizip "file".
struct MemoryStream {
  const uint8_t* data;
  uint64_t length;
  uint64_t position;
  // Set when a read came up short. minizip reads header fields byte by byte
  // and takes a short read as success unless the error callback says
  // otherwise, so a truncated archive must report an error here.
  bool short_read;
};

struct MemorySource {
  const uint8_t* data;
  uint64_t length;
};

voidpf ZCALLBACK MemOpen(voidpf opaque, const void* /*filename*/, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  auto* source = static_cast<MemorySource*>(opaque);
  return new (std::nothrow) MemoryStream{source->data, source->length, 0, false};
}

uLong ZCALLBACK MemRead(voidpf /*opaque*/, voidpf stream, void* buf, uLong size) {
  auto* s = static_cast<MemoryStream*>(stream);
  uint64_t available = s->position < s->length ? s->length - s->position : 0;
  uint64_t n = size < available ? size : available;
  s->short_read = n < size;
  if (n == 0) return 0;
  std::memcpy(buf, s->data + s->position, static_cast<size_t>(n));
  s->position += n;
  return static_cast<uLong>(n);
}

uLong ZCALLBACK MemWrite(voidpf, voidpf, const void*, uLong) {
  return 0;
}

ZPOS64_T ZCALLBACK MemTell(voidpf /*opaque*/, voidpf stream) {
  return static_cast<MemoryStream*>(stream)->position;
}

long ZCALLBACK MemSeek(voidpf /*opaque*/, voidpf stream, ZPOS64_T offset, int origin) {
  auto* s = static_cast<MemoryStream*>(stream);
  uint64_t base;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      base = 0;
      break;
    case ZLIB_FILEFUNC_SEEK_CUR:
      base = s->position;
      break;
    case ZLIB_FILEFUNC_SEEK_END:
      base = s->length;
      break;
    default:
      return -1;
  }
  // minizip only seeks forward from SET/CUR and backward from END with a
  // negative offset passed as a wrapped unsigned value: treat the sum modulo
  // 2^64, then refuse anything outside [0, length].
  uint64_t target = base + offset;
  if (target > s->length) return -1;
  s->position = target;
  return 0;
}

int ZCALLBACK MemClose(voidpf /*opaque*/, voidpf stream) {
  delete static_cast<MemoryStream*>(stream);
  return 0;
}

int ZCALLBACK MemError(voidpf /*opaque*/, voidpf stream) {
  return static_cast<MemoryStream*>(stream)->short_read ? 1 : 0;
}

uint32_t CheckValue(std::span<const uint8_t> bytes) {
#ifdef LAUNCHER_HAVE_LIBDEFLATE
  return libdeflate_crc32(0, bytes.data(), bytes.size());
#else
  return static_cast<uint32_t>(crc32_z(0, bytes.data(), bytes.size()));
#endif
}

// Inflates raw deflate data that must give exactly out.size() bytes, in one
// call: the whole entry lies in memory (libdeflate's inflate is several
// times quicker than zlib's; the player's WebAssembly is 14 MB).
bool Inflate(std::span<const uint8_t> in, std::span<uint8_t> out) {
#ifdef LAUNCHER_HAVE_LIBDEFLATE
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  if (inflater == nullptr) return false;
  // Without an "actual size" out parameter, success means exactly filled;
  // a stream that would give more fails (the stored size lies).
  const libdeflate_result result = libdeflate_deflate_decompress(inflater, in.data(), in.size(),
                                                                 out.data(), out.size(), nullptr);
  libdeflate_free_decompressor(inflater);
  return result == LIBDEFLATE_SUCCESS;
#else
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
  uint8_t spare = 0;  // room for one byte more than claimed, to notice it
  bool ok = true;
  size_t in_done = 0, out_done = 0;
  int rc = Z_OK;
  while (ok && rc != Z_STREAM_END) {
    const bool out_full = out_done == out.size();
    stream.next_in = const_cast<Bytef*>(in.data() + in_done);
    stream.avail_in = static_cast<uInt>(std::min<size_t>(in.size() - in_done, 1u << 30));
    stream.next_out = out_full ? &spare : out.data() + out_done;
    stream.avail_out =
        out_full ? 1 : static_cast<uInt>(std::min<size_t>(out.size() - out_done, 1u << 30));
    const uInt in_before = stream.avail_in, out_before = stream.avail_out;
    rc = inflate(&stream, Z_NO_FLUSH);
    in_done += in_before - stream.avail_in;
    const size_t produced = out_before - stream.avail_out;
    if (out_full && produced > 0) ok = false;
    if (!out_full) out_done += produced;
    if (rc != Z_OK && rc != Z_STREAM_END) ok = false;
    if (rc == Z_OK && produced == 0 && in_before == stream.avail_in) ok = false;  // no progress
  }
  inflateEnd(&stream);
  return ok && out_done == out.size();
#endif
}

}  // namespace

struct MemoryZip::EntryData {
  std::span<const uint8_t> data;  // as kept in the archive
  uint64_t size = 0;              // uncompressed
  uint32_t check_value = 0;
  bool stored = false;
};

MemoryZip::~MemoryZip() {
  Close();
}

MemoryZip::MemoryZip(MemoryZip&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      data_(std::exchange(other.data_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      has_current_(std::exchange(other.has_current_, false)) {}

MemoryZip& MemoryZip::operator=(MemoryZip&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
    data_ = std::exchange(other.data_, nullptr);
    length_ = std::exchange(other.length_, 0);
    has_current_ = std::exchange(other.has_current_, false);
  }
  return *this;
}

bool MemoryZip::Open(const void* data, size_t length) {
  Close();
  if (data == nullptr || length == 0) return false;
  // The source descriptor is only read inside MemOpen, which unzOpen2_64
  // calls before returning, so a stack object is enough.
  MemorySource source{static_cast<const uint8_t*>(data), length};
  zlib_filefunc64_def funcs{};
  funcs.zopen64_file = MemOpen;
  funcs.zread_file = MemRead;
  funcs.zwrite_file = MemWrite;
  funcs.ztell64_file = MemTell;
  funcs.zseek64_file = MemSeek;
  funcs.zclose_file = MemClose;
  funcs.zerror_file = MemError;
  funcs.opaque = &source;
  handle_ = unzOpen2_64("memory", &funcs);
  data_ = handle_ != nullptr ? source.data : nullptr;
  length_ = handle_ != nullptr ? length : 0;
  return handle_ != nullptr;
}

void MemoryZip::Close() {
  if (handle_ != nullptr) {
    unzClose(static_cast<unzFile>(handle_));
    handle_ = nullptr;
  }
  data_ = nullptr;
  length_ = 0;
  has_current_ = false;
}

std::optional<uint64_t> MemoryZip::Locate(std::string_view name, bool case_sensitive) {
  has_current_ = false;
  if (handle_ == nullptr) return std::nullopt;
  // minizip takes a C string: a name with an embedded NUL cannot match.
  std::string c_name(name);
  if (c_name.size() != std::strlen(c_name.c_str())) return std::nullopt;
  unzFile zip = static_cast<unzFile>(handle_);
  // minizip refuses to search once a walk has stopped on a damaged
  // directory entry (an earlier miss or EntryNames()); start from the first
  // entry so a lookup never depends on the ones before it.
  if (unzGoToFirstFile(zip) != UNZ_OK) return std::nullopt;
  // 1 = case-sensitive, 2 = case-insensitive (0 would mean "the OS's way").
  if (unzLocateFile(zip, c_name.c_str(), case_sensitive ? 1 : 2) != UNZ_OK) return std::nullopt;
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    return std::nullopt;
  }
  has_current_ = true;
  return info.uncompressed_size;
}

std::optional<MemoryZip::EntryData> MemoryZip::CurrentData() {
  if (handle_ == nullptr || !has_current_) return std::nullopt;
  unzFile zip = static_cast<unzFile>(handle_);
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    return std::nullopt;
  }
  // Encrypted entries are never readable: no password is ever given.
  if ((info.flag & 1) != 0) return std::nullopt;
  if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) return std::nullopt;
  // Opened raw, minizip checks the local header against the directory and
  // says where the data starts; the data itself is taken from memory.
  int method = 0, level = 0;
  if (unzOpenCurrentFile2(zip, &method, &level, /*raw=*/1) != UNZ_OK) return std::nullopt;
  const uint64_t start = unzGetCurrentFileZStreamPos64(zip);
  unzCloseCurrentFile(zip);
  // The sizes are the archive's claim: the data must lie in the archive.
  if (start > length_ || info.compressed_size > length_ - start) return std::nullopt;
  EntryData entry;
  entry.data = {data_ + start, static_cast<size_t>(info.compressed_size)};
  entry.size = info.uncompressed_size;
  entry.check_value = static_cast<uint32_t>(info.crc);
  entry.stored = info.compression_method == 0;
  if (entry.stored && entry.size != entry.data.size()) return std::nullopt;
  return entry;
}

std::optional<std::vector<uint8_t>> MemoryZip::ExtractCurrent() {
  const std::optional<EntryData> entry = CurrentData();
  if (!entry || entry->size > kMaxEntrySize) return std::nullopt;
  // The buffer is allocated before any data is read, so a size no bytes of
  // this archive can give (deflate expands at most 1032:1) is refused first
  // instead of costing up to kMaxEntrySize of memory.
  if (!entry->stored && entry->size > (entry->data.size() + 1) * 1032) return std::nullopt;
  std::vector<uint8_t> buffer;
  try {
    buffer.resize(static_cast<size_t>(entry->size));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  if (entry->stored) {
    if (!entry->data.empty()) std::memcpy(buffer.data(), entry->data.data(), entry->data.size());
  } else if (!Inflate(entry->data, buffer)) {
    return std::nullopt;
  }
  if (CheckValue(buffer) != entry->check_value) return std::nullopt;
  return buffer;
}

std::optional<std::span<const uint8_t>> MemoryZip::StoredCurrent() {
  const std::optional<EntryData> entry = CurrentData();
  if (!entry || !entry->stored || CheckValue(entry->data) != entry->check_value) {
    return std::nullopt;
  }
  return entry->data;
}

std::optional<std::vector<uint8_t>> MemoryZip::Read(std::string_view name, bool case_sensitive) {
  if (!Locate(name, case_sensitive)) return std::nullopt;
  return ExtractCurrent();
}

std::vector<std::string> MemoryZip::EntryNames() {
  std::vector<std::string> names;
  has_current_ = false;
  if (handle_ == nullptr) return names;
  unzFile zip = static_cast<unzFile>(handle_);
  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    std::vector<char> name(static_cast<size_t>(info.size_filename) + 1, '\0');
    if (unzGetCurrentFileInfo64(zip, &info, name.data(), static_cast<uLong>(name.size()), nullptr,
                                0, nullptr, 0) != UNZ_OK) {
      break;
    }
    names.emplace_back(name.data(), name.size() - 1);
  }
  return names;
}

}  // namespace config
