/*
 * Builds a zip archive in memory by giving minizip I/O callbacks that read, write, seek and tell
 * on one growable byte vector instead of a file. The constructor opens the archive through these
 * callbacks, with the Buffer as the opaque pointer. Each Add opens an entry, writes its bytes in
 * chunks and closes it. Finish writes the central directory through zipClose and moves the vector
 * out. Any failed step sets the shared failed flag, after which Add refuses and Finish returns
 * nullopt.
 */
#include "config/zip_writer.h"

#include <minizip/ioapi.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "zklib/os/file.h"

namespace config {
namespace {

struct Buffer {
  std::vector<uint8_t> bytes;
  uint64_t position = 0;
};

// Returning opaque, the Buffer, makes minizip pass it as `stream` to every other callback; the
// file name is ignored.
voidpf ZCALLBACK BufOpen(voidpf opaque, const void* /*filename*/, int /*mode*/) {
  return opaque;  // the one Buffer
}

uLong ZCALLBACK BufRead(voidpf, voidpf stream, void* buf, uLong size) {
  auto* b = static_cast<Buffer*>(stream);
  if (b->position >= b->bytes.size()) return 0;
  uint64_t n = std::min<uint64_t>(size, b->bytes.size() - b->position);
  std::memcpy(buf, b->bytes.data() + b->position, static_cast<size_t>(n));
  b->position += n;
  return static_cast<uLong>(n);
}

// The vector grows only when a write ends past its end, so a write after a seek back overwrites in
// place. A failed allocation returns 0 bytes written, which minizip sees as a failed write.
uLong ZCALLBACK BufWrite(voidpf, voidpf stream, const void* buf, uLong size) {
  auto* b = static_cast<Buffer*>(stream);
  try {
    uint64_t end = b->position + size;
    if (end > b->bytes.size()) b->bytes.resize(static_cast<size_t>(end));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (size > 0) std::memcpy(b->bytes.data() + b->position, buf, size);
  b->position += size;
  return size;
}

ZPOS64_T ZCALLBACK BufTell(voidpf, voidpf stream) { return static_cast<Buffer*>(stream)->position; }

// A target past the current end is refused with -1 instead of growing the buffer. End-relative
// seeks count from the vector's size: with 100 bytes, SEEK_END plus 0 gives position 100.
long ZCALLBACK BufSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* b = static_cast<Buffer*>(stream);
  uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET   ? 0
                  : origin == ZLIB_FILEFUNC_SEEK_CUR ? b->position
                                                     : b->bytes.size();
  uint64_t target = base + offset;
  if (target > b->bytes.size()) return -1;
  b->position = target;
  return 0;
}

int ZCALLBACK BufClose(voidpf, voidpf) { return 0; }
int ZCALLBACK BufError(voidpf, voidpf) { return 0; }

}  // namespace

struct ZipWriter::State {
  Buffer buffer;
  zipFile zip = nullptr;
  bool failed = false;
};

ZipWriter::ZipWriter() : state_(std::make_unique<State>()) {
  zlib_filefunc64_def funcs{};
  funcs.zopen64_file = BufOpen;
  funcs.zread_file = BufRead;
  funcs.zwrite_file = BufWrite;
  funcs.ztell64_file = BufTell;
  funcs.zseek64_file = BufSeek;
  funcs.zclose_file = BufClose;
  funcs.zerror_file = BufError;
  funcs.opaque = &state_->buffer;
  // APPEND_STATUS_CREATE starts an empty archive; the name only reaches BufOpen, which ignores it.
  state_->zip = zipOpen2_64("memory", APPEND_STATUS_CREATE, nullptr, &funcs);
  if (state_->zip == nullptr) state_->failed = true;
}

ZipWriter::~ZipWriter() {
  // An archive that Finish never closed is closed here, and its bytes are discarded with the
  // state.
  if (state_->zip != nullptr) zipClose(state_->zip, nullptr);
}

bool ZipWriter::Add(std::string_view name, std::string_view text, bool deflate,
                    std::time_t mtime) {
  return Add(name,
             std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
             deflate, mtime);
}

bool ZipWriter::Add(std::string_view name, std::span<const uint8_t> data, bool deflate,
                    std::time_t mtime) {
  if (state_->failed || state_->zip == nullptr) return false;
  zip_fileinfo info{};
  // A nonzero mtime is split into local-time fields, with the year stored in full; 0 gives the
  // fixed date 1980-01-01 00:00.
  if (mtime != 0) {
    std::tm tm{};
    zklib::os::LocalTime(mtime, &tm);
    info.tmz_date.tm_sec = static_cast<uInt>(tm.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(tm.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(tm.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(tm.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(tm.tm_mon);
    info.tmz_date.tm_year = static_cast<uInt>(tm.tm_year + 1900);
  } else {
    info.tmz_date.tm_mday = 1;
    info.tmz_date.tm_year = 1980;
  }
  std::string c_name(name);
  // Only entries of 0xFFFFFFFF bytes or more ask for zip64 headers.
  bool zip64 = data.size() >= 0xFFFFFFFFu;
  int rc = zipOpenNewFileInZip64(state_->zip, c_name.c_str(), &info, nullptr, 0, nullptr, 0,
                                 nullptr, deflate ? Z_DEFLATED : 0,
                                 deflate ? Z_BEST_COMPRESSION : 0, zip64 ? 1 : 0);
  if (rc == ZIP_OK) {
    size_t done = 0;
    while (rc == ZIP_OK && done < data.size()) {
      // zipWriteInFileInZip takes an unsigned length, so the data goes in pieces of at most 1 GiB;
      // 2.5 GiB is written as 1, 1 and 0.5 GiB.
      size_t chunk = std::min<size_t>(data.size() - done, 1u << 30);
      rc = zipWriteInFileInZip(state_->zip, data.data() + done, static_cast<unsigned>(chunk));
      done += chunk;
    }
    // The entry is closed even after a failed write, and the first error is the one kept.
    int close_rc = zipCloseFileInZip(state_->zip);
    if (rc == ZIP_OK) rc = close_rc;
  }
  if (rc != ZIP_OK) state_->failed = true;
  return rc == ZIP_OK;
}

std::optional<std::vector<uint8_t>> ZipWriter::Finish() {
  if (state_->zip == nullptr) return std::nullopt;
  int rc = zipClose(state_->zip, nullptr);
  // Clearing zip keeps the destructor from closing the archive again and makes a second Finish
  // return nullopt.
  state_->zip = nullptr;
  if (rc != ZIP_OK || state_->failed) return std::nullopt;
  return std::move(state_->buffer.bytes);
}

}  // namespace config
