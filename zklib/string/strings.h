#pragma once
// Minimal heap string holders: CWideString (UTF-16) and CAnsiString (8-bit
// text in the system code page, UTF-8 here). Each holds one NUL-terminated
// heap buffer or none.

#include <cstddef>
#include <string>
#include <string_view>

namespace zklib::string {

class CAnsiString {
 public:
  CAnsiString() = default;
  explicit CAnsiString(const char* text) { Assign(text); }
  virtual ~CAnsiString() { Realloc(0); }
  CAnsiString(const CAnsiString&) = delete;
  CAnsiString& operator=(const CAnsiString&) = delete;

  // Resizes the buffer to `bytes` (contents kept up to the new size);
  // 0 frees it. Returns the buffer or nullptr.
  virtual char* Realloc(size_t bytes);

  // Copies `text` with its terminator; null leaves no buffer.
  void Assign(const char* text);
  void Assign(std::string_view text);

  // The buffer, or nullptr when there is none.
  const char* Data() const { return buffer_; }
  char* Data() { return buffer_; }
  size_t Capacity() const { return capacity_; }
  std::string_view View() const { return buffer_ ? std::string_view(buffer_) : std::string_view(); }

 private:
  char* buffer_ = nullptr;
  size_t capacity_ = 0;
};

class CWideString {
 public:
  CWideString() = default;
  // Copies `text` with its terminator; null leaves no buffer.
  explicit CWideString(const char16_t* text);
  explicit CWideString(std::u16string_view text);
  virtual ~CWideString() { Realloc(0); }
  CWideString(const CWideString&) = delete;
  CWideString& operator=(const CWideString&) = delete;

  // `bytes` is a size in bytes, as for CAnsiString; 0 frees the buffer.
  virtual char16_t* Realloc(size_t bytes);

  const char16_t* Data() const { return buffer_; }
  std::u16string_view View() const {
    return buffer_ ? std::u16string_view(buffer_) : std::u16string_view();
  }

  // Converts to 8-bit text (UTF-8). Empty or missing text gives an empty
  // string; a failed conversion (an unpaired surrogate) leaves no buffer.
  // The output is sized to the converted text: UTF-8 needs up to three bytes
  // per UTF-16 unit, so the two-per-unit rule of the code-page API would cut.
  void ToAnsi(CAnsiString& out) const;

 private:
  void Assign(std::u16string_view text);

  char16_t* buffer_ = nullptr;
  size_t capacity_ = 0;
};

// UTF-8 <-> UTF-16 helpers shared by the system. Conversions of invalid input
// fail (return false) rather than guess.
bool Utf16ToUtf8(std::u16string_view in, std::string& out);
bool Utf8ToUtf16(std::string_view in, std::u16string& out);

// Longest prefix of `text` of at most `max_bytes` bytes that does not end in
// the middle of a UTF-8 character.
std::string_view CutUtf8(std::string_view text, size_t max_bytes);

// `text` without an incomplete UTF-8 character at its end (as left by a
// byte-counting truncation such as snprintf's).
std::string_view TrimIncompleteUtf8(std::string_view text);

// `text` with &, <, >, " and ' written as entities: safe in XML and HTML
// element text and quoted attribute values.
std::string EscapeXml(std::string_view text);

}  // namespace zklib::string
