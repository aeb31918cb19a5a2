#pragma once
// Where an executable's own bytes end, and so where an appended
// configuration package starts.
//
//  - PE ("MZ" at offset 0), exactly the Part's rule: u32 at 0x3C = PE header
//    offset P; u16 section count N at P+6; section table at P+248; the last
//    section header (index N-1, 40 bytes each) holds the raw data size at +16
//    and the raw data offset at +20; end = offset + size.
//  - ELF (32- and 64-bit, either byte order): end = the larger of the end of
//    the section header table (e_shoff + e_shnum * e_shentsize, when
//    e_shoff != 0) and the end of the furthest segment content
//    (max p_offset + p_filesz over the program headers).
//  - Anything else: no image end (the caller treats the package as empty).
//
// Every header read is checked against `size`: a header that lies outside
// the file yields nullopt. The returned end may exceed `size` when the
// headers claim more data than the file holds (the package length is then
// negative, i.e. "nothing appended").

#include <cstddef>
#include <cstdint>
#include <optional>

namespace config {

enum class ImageFormat { kUnknown, kPe, kElf32, kElf64 };

ImageFormat DetectImageFormat(const uint8_t* data, size_t size);

// End of the executable image in `data[0, size)`, or nullopt when the format
// is unknown or its headers cannot be read inside the file.
std::optional<uint64_t> FindImageEnd(const uint8_t* data, size_t size);

// Bytes appended after the image: size - image end when positive, else 0
// (also 0 when FindImageEnd fails).
struct PackageLocation {
  uint64_t offset = 0;  // start of the package (image end; size when none)
  uint64_t length = 0;  // 0 = nothing appended
};
PackageLocation LocatePackage(const uint8_t* data, size_t size);

}  // namespace config
