/*
 * String helpers: two malloc-backed string holders, plus UTF-8 and UTF-16 conversion and cutting.
 * CAnsiString and CWideString keep a realloc'd buffer and its capacity in bytes. Realloc(0) frees
 * the buffer and leaves it null. A failed realloc leaves the old buffer, so an Assign that cannot
 * grow keeps the previous text. CWideString::ToAnsi converts through Utf16ToUtf8. CutUtf8 shortens
 * UTF-8 text to a byte limit, and TrimIncompleteUtf8 drops a partial character at the end; neither
 * splits a character.
 */
#include "zklib/string/strings.h"

#include <cstdlib>
#include <cstring>

namespace zklib::string {

char* CAnsiString::Realloc(size_t bytes) {
  if (bytes == 0) {
    std::free(buffer_);
    buffer_ = nullptr;
    capacity_ = 0;
    return nullptr;
  }
  // realloc of a null buffer acts as malloc, so the first Assign needs no special case.
  void* grown = std::realloc(buffer_, bytes);
  if (!grown) return nullptr;
  buffer_ = static_cast<char*>(grown);
  capacity_ = bytes;
  return buffer_;
}

void CAnsiString::Assign(const char* text) {
  if (!text) {
    Realloc(0);
    return;
  }
  Assign(std::string_view(text));
}

void CAnsiString::Assign(std::string_view text) {
  // One extra byte holds the terminator. An empty view still allocates it and stores just the
  // terminator, whereas a null pointer frees the buffer.
  if (!Realloc(text.size() + 1)) return;
  std::memcpy(buffer_, text.data(), text.size());
  buffer_[text.size()] = '\0';
}

CWideString::CWideString(const char16_t* text) {
  if (text) Assign(std::u16string_view(text));
}

CWideString::CWideString(std::u16string_view text) {
  Assign(text);
}

void CWideString::Assign(std::u16string_view text) {
  // Capacity is counted in bytes: "ab" needs (2+1)*2 = 6.
  if (!Realloc((text.size() + 1) * sizeof(char16_t))) return;
  std::memcpy(buffer_, text.data(), text.size() * sizeof(char16_t));
  buffer_[text.size()] = u'\0';
}

char16_t* CWideString::Realloc(size_t bytes) {
  if (bytes == 0) {
    std::free(buffer_);
    buffer_ = nullptr;
    capacity_ = 0;
    return nullptr;
  }
  void* grown = std::realloc(buffer_, bytes);
  if (!grown) return nullptr;
  buffer_ = static_cast<char16_t*>(grown);
  capacity_ = bytes;
  return buffer_;
}

void CWideString::ToAnsi(CAnsiString& out) const {
  // A null or empty buffer gives an empty string; invalid UTF-16 leaves the output null instead.
  if (!buffer_ || buffer_[0] == u'\0') {
    out.Assign("");
    return;
  }
  std::string converted;
  if (!Utf16ToUtf8(View(), converted)) {
    out.Realloc(0);
    return;
  }
  out.Assign(converted);
}

bool Utf16ToUtf8(std::u16string_view in, std::string& out) {
  out.clear();
  // Each UTF-16 unit becomes at most 3 bytes; a surrogate pair takes two units and four bytes.
  out.reserve(in.size() * 3);
  for (size_t i = 0; i < in.size(); ++i) {
    uint32_t c = in[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= in.size() || in[i + 1] < 0xDC00 || in[i + 1] > 0xDFFF) return false;
      // A high surrogate needs a low one right after it: D83D DE00 gives 0x10000 + (0x3D << 10) +
      // 0x200 = 0x1F600. A lone low surrogate fails.
      c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return true;
}

bool Utf8ToUtf16(std::string_view in, std::u16string& out) {
  out.clear();
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    const auto b = static_cast<unsigned char>(in[i]);
    uint32_t c;
    size_t extra;
    if (b < 0x80) {
      c = b, extra = 0;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F, extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F, extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07, extra = 3;
    } else {
      return false;
    }
    // The lead byte and all its continuation bytes must lie inside the input.
    if (i + extra >= in.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto cont = static_cast<unsigned char>(in[i + k]);
      if ((cont & 0xC0) != 0x80) return false;
      c = (c << 6) | (cont & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Overlong forms are refused (C0 80 decodes to 0, below 0x80), as are values past U+10FFFF and
    // encoded surrogates.
    if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    if (c >= 0x10000) {
      c -= 0x10000;
      // U+1F600 less 0x10000 is 0xF600, whose top ten bits give D83D and low ten bits DE00.
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += extra + 1;
  }
  return true;
}

std::string_view CutUtf8(std::string_view text, size_t max_bytes) {
  // max_bytes indexes the first byte dropped. For "aé" (61 C3 A9) cut to 2, text[2] is the
  // continuation byte A9, so end moves back to 1 and the result is "a".
  if (text.size() <= max_bytes) return text;
  size_t end = max_bytes;
  // Step back over continuation bytes to the start of the cut character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string_view TrimIncompleteUtf8(std::string_view text) {
  size_t end = text.size();
  size_t continuation = 0;
  // Counts at most three trailing continuation bytes, the most one character can have.
  while (continuation < 3 && continuation < end &&
         (static_cast<unsigned char>(text[end - 1 - continuation]) & 0xC0) == 0x80)
    ++continuation;
  // Empty text, or text made only of continuation bytes, is returned unchanged.
  if (continuation == end) return text;
  const auto lead = static_cast<unsigned char>(text[end - 1 - continuation]);
  size_t needed = 1;
  if ((lead & 0xE0) == 0xC0)
    needed = 2;
  else if ((lead & 0xF0) == 0xE0)
    needed = 3;
  else if ((lead & 0xF8) == 0xF0)
    needed = 4;
  // The last character is dropped when its lead asks for more bytes than follow: C3 alone needs 2
  // but has 1. ASCII and unrecognised leads count as needing 1.
  if (needed > continuation + 1) return text.substr(0, end - 1 - continuation);
  return text;
}

// Replaces the five XML special characters, so the result can stand in element content or a quoted
// attribute.
std::string EscapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace zklib::string
