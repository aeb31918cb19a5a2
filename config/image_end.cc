/*
 * Finds where an executable's own bytes end by reading its headers, so that LocatePackage can
 * treat everything after that point as the appended package. DetectImageFormat picks PE or ELF
 * from the leading magic bytes, and FindImageEnd passes the buffer to the matching reader. Each
 * reader reads through Reader, whose reads are bounds-checked and give nullopt outside the buffer.
 * LocatePackage turns a failed or too-large end into an empty package placed at the file's size.
 */
#include "config/image_end.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace config {
namespace {

// Bounds-checked little/big-endian readers over [data, data + size).
class Reader {
 public:
  Reader(const uint8_t* data, size_t size, bool big_endian)
      : data_(data), size_(size), big_(big_endian) {}

  // Testing count against size_ - offset only after offset <= size_ holds means offset + count is
  // never formed and cannot wrap; e.g. size 100, offset 98, count 4 fails.
  bool Has(uint64_t offset, uint64_t count) const {
    return offset <= size_ && count <= size_ - offset;
  }
  std::optional<uint64_t> U(uint64_t offset, unsigned bytes) const {
    if (!Has(offset, bytes)) return std::nullopt;
    uint64_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) {
      // Big-endian takes the bytes in order, while little-endian starts from the last byte so that
      // byte 0 ends up least significant; e.g. bytes 01 02 read little-endian give 0x0201.
      unsigned idx = big_ ? i : bytes - 1 - i;
      v = (v << 8) | data_[offset + idx];
    }
    return v;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  bool big_;
};

std::optional<uint64_t> PeImageEnd(const uint8_t* data, size_t size) {
  Reader r(data, size, false);
  auto pe = r.U(0x3C, 4);
  if (!pe) return std::nullopt;
  auto sections = r.U(*pe + 6, 2);
  if (!sections || *sections == 0) return std::nullopt;
  // The section table is taken at P + 248 with 40-byte headers; e.g. P = 0x80 with 3 sections puts
  // the last header at 128 + 248 + 80 = 456 (0x1C8).
  uint64_t last = *pe + 248 + (*sections - 1) * 40;
  auto raw_size = r.U(last + 16, 4);
  auto raw_offset = r.U(last + 20, 4);
  if (!raw_size || !raw_offset) return std::nullopt;
  return *raw_offset + *raw_size;
}

std::optional<uint64_t> ElfImageEnd(const uint8_t* data, size_t size, bool is64) {
  if (size < 6) return std::nullopt;
  bool big = data[5] == 2;  // EI_DATA: 1 little, 2 big
  if (data[5] != 1 && data[5] != 2) return std::nullopt;
  Reader r(data, size, big);
  std::optional<uint64_t> phoff, shoff, phentsize, phnum, shentsize, shnum;
  if (is64) {
    phoff = r.U(0x20, 8);
    shoff = r.U(0x28, 8);
    phentsize = r.U(0x36, 2);
    phnum = r.U(0x38, 2);
    shentsize = r.U(0x3A, 2);
    shnum = r.U(0x3C, 2);
  } else {
    phoff = r.U(0x1C, 4);
    shoff = r.U(0x20, 4);
    phentsize = r.U(0x2A, 2);
    phnum = r.U(0x2C, 2);
    shentsize = r.U(0x2E, 2);
    shnum = r.U(0x30, 2);
  }
  if (!phoff || !shoff || !phentsize || !phnum || !shentsize || !shnum) return std::nullopt;

  // The ELF header itself is part of the image.
  uint64_t end = is64 ? 64 : 52;
  if (*shoff != 0) {
    // All values are at most 2^64/2^16 apart: compute without overflow.
    uint64_t table = *shnum * *shentsize;  // <= 2^32
    if (*shoff > UINT64_MAX - table) return std::nullopt;
    end = std::max(end, *shoff + table);
  }
  if (*phnum != 0) {
    unsigned need = is64 ? 56 : 32;
    if (*phentsize < need) return std::nullopt;
    for (uint64_t i = 0; i < *phnum; ++i) {
      uint64_t ph = *phoff + i * *phentsize;
      if (ph < *phoff) return std::nullopt;  // wrapped
      std::optional<uint64_t> off, filesz;
      if (is64) {
        off = r.U(ph + 8, 8);
        filesz = r.U(ph + 32, 8);
      } else {
        off = r.U(ph + 4, 4);
        filesz = r.U(ph + 16, 4);
      }
      if (!off || !filesz) return std::nullopt;
      // A segment whose end would pass 2^64 fails the whole read, rather than letting a wrapped
      // small value into max.
      if (*off > UINT64_MAX - *filesz) return std::nullopt;
      end = std::max(end, *off + *filesz);
    }
    // The program header table lies inside the image too.
    end = std::max(end, *phoff + *phnum * *phentsize);
  }
  return end;
}

}  // namespace

ImageFormat DetectImageFormat(const uint8_t* data, size_t size) {
  if (data == nullptr) return ImageFormat::kUnknown;
  // Only the two MZ bytes are checked here; a short or odd file still fails later inside
  // PeImageEnd's bounded reads.
  if (size >= 2 && data[0] == 'M' && data[1] == 'Z') return ImageFormat::kPe;
  if (size >= 5 && std::memcmp(data, "\x7f" "ELF", 4) == 0) {
    if (data[4] == 1) return ImageFormat::kElf32;
    if (data[4] == 2) return ImageFormat::kElf64;
  }
  return ImageFormat::kUnknown;
}

std::optional<uint64_t> FindImageEnd(const uint8_t* data, size_t size) {
  switch (DetectImageFormat(data, size)) {
    case ImageFormat::kPe: return PeImageEnd(data, size);
    case ImageFormat::kElf32: return ElfImageEnd(data, size, false);
    case ImageFormat::kElf64: return ElfImageEnd(data, size, true);
    case ImageFormat::kUnknown: break;
  }
  return std::nullopt;
}

PackageLocation LocatePackage(const uint8_t* data, size_t size) {
  PackageLocation loc{size, 0};
  auto end = FindImageEnd(data, size);
  // An end equal to or beyond size keeps the defaults offset = size, length 0, so the caller sees
  // nothing appended; e.g. size 1000 with end 900 gives offset 900 and length 100.
  if (end && *end < size) {
    loc.offset = *end;
    loc.length = size - *end;
  }
  return loc;
}

}  // namespace config
