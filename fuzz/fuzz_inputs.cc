#include "fuzz/fuzz_inputs.h"

#include <map>
#include <optional>
#include <string_view>

#include "fileserver/hash_dictionary.h"
#include "fileserver/key_file.h"
#include "fileserver/session_feed.h"
#include "fileserver/session_protocol.h"

namespace fuzz_inputs {
namespace {

std::string_view Bytes(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The records of one load as the format defines them, first name wins.
void ReferenceLoad(std::string_view data, std::map<std::string, int32_t, std::less<>>& names) {
  size_t offset = 0;
  while (offset < data.size()) {
    const size_t n = static_cast<unsigned char>(data[offset]);
    if (data.size() - offset < 1 + n + 4) break;
    const auto* v = reinterpret_cast<const unsigned char*>(data.data() + offset + 1 + n);
    const uint32_t value =
        uint32_t{v[0]} | uint32_t{v[1]} << 8 | uint32_t{v[2]} << 16 | uint32_t{v[3]} << 24;
    names.emplace(std::string(data.substr(offset + 1, n)), static_cast<int32_t>(value));
    offset += 1 + n + 4;
  }
}

}  // namespace

std::string CheckSessionFrames(const uint8_t* data, size_t size) {
  const std::string sent = fileserver::DriveSessionProtocol(data, size);
  // Whatever a verified connection sends starts with the greeting; an
  // unverified one sends nothing but policy answers.
  if (sent.empty()) return {};
  const std::string_view greeting(fileserver::kGreeting, sizeof fileserver::kGreeting);
  const std::string_view policy(fileserver::kPolicyAnswer, fileserver::kPolicyAnswerSize);
  std::string_view rest(sent);
  while (rest.substr(0, policy.size()) == policy) rest.remove_prefix(policy.size());
  if (rest.empty()) return {};
  if (rest.substr(0, greeting.size()) != greeting)
    return "sent bytes start with neither greeting nor policy";
  rest.remove_prefix(greeting.size());
  // Then only whole reply frames.
  while (!rest.empty()) {
    if (rest.size() < fileserver::kFrameHeaderSize ||
        fileserver::LoadU32(rest.data()) != fileserver::kFrameMagic) {
      return "a reply does not start with the frame magic";
    }
    const uint32_t length = fileserver::LoadU32(rest.data() + 4);
    if (length == 0 || rest.size() - fileserver::kFrameHeaderSize < length)
      return "a reply frame is empty or cut short";
    rest.remove_prefix(fileserver::kFrameHeaderSize + length);
  }
  return {};
}

std::string CheckHashDictionary(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  const std::string_view all = Bytes(data + 1, size - 1);
  const size_t split = all.empty() ? 0 : data[0] % (all.size() + 1);
  const std::string_view first = all.substr(0, split);
  const std::string_view second = all.substr(split);

  fileserver::HashDictionary dictionary;
  std::map<std::string, int32_t, std::less<>> expected;
  const size_t added_first = dictionary.AddRecords(first);
  ReferenceLoad(first, expected);
  if (added_first != expected.size()) return "first load added a wrong number of names";
  const size_t added_second = dictionary.AddRecords(second);
  ReferenceLoad(second, expected);
  if (added_first + added_second != expected.size())
    return "second load added a wrong number of names";
  if (dictionary.Size() != expected.size()) return "size differs from the records";
  for (const auto& [name, value] : expected) {
    const std::optional<int32_t> found = dictionary.Find(name);
    if (!found) return "a loaded name is missing";
    if (*found != value) return "a name has another record's value";
  }
  // Names that were never loaded stay absent.
  for (const auto& [name, value] : expected) {
    std::string other = name + "~";
    if (!expected.contains(other) && dictionary.Find(other)) return "an absent name was found";
  }
  return {};
}

std::string CheckKeyFile(const uint8_t* data, size_t size) {
  const std::optional<fileserver::KeyFileValues> values =
      fileserver::ParseKeyFile(Bytes(data, size));
  if (!values) return {};
  // What the publisher writes for these values reads back the same.
  const std::optional<fileserver::KeyFileValues> again =
      fileserver::ParseKeyFile(fileserver::FormatKeyFile(*values));
  if (!again) return "a formatted key file does not parse";
  if (again->movie != values->movie || again->dictionary != values->dictionary)
    return "a formatted key file reads back other values";
  return {};
}

}  // namespace fuzz_inputs
