/*
 * Implements launcher-keygen and launcher-sign. Both Run functions parse --name value pairs with
 * ParsePairs and return 2 with the usage text on bad arguments. Keygen generates a key pair and
 * writes the secret and public files through WriteNewFile. Sign reads the secret key and the
 * program with ReadWhole, optionally compares the program's packed updatePublicKey (read by
 * PackedUpdateKey) with the key's public half, and then writes the 64-byte detached signature.
 */
#include "tools/launcher-sign/sign_tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "config/launcher_config.h"
#include "update/launcher_signature.h"

namespace launcher_sign {

namespace {

constexpr char kKeygenUsage[] =
    "usage: launcher-keygen --public FILE --secret FILE\n"
    "  Makes the key pair that signs published launchers. Keep the secret\n"
    "  file private; put the printed updatePublicKey line into cg.txt.\n";
constexpr char kSignUsage[] =
    "usage: launcher-sign --secret FILE --file PROGRAM [--output PROGRAM.sig] [--no-key-check]\n"
    "  Writes the detached signature to publish beside the program. PROGRAM\n"
    "  must be a packed launcher whose updatePublicKey is the public half of\n"
    "  the secret key, since launchers with that key accept only such\n"
    "  signatures. --no-key-check signs anyway (an unpacked program, or a\n"
    "  release that brings a new key and is signed with the old one).\n";

// The updatePublicKey of the packed launcher at `path`, read the way the
// launcher reads it at start-up (the message box it would show is named).
// nullopt with `error` set when the package or its settings do not load.
std::optional<std::string> PackedUpdateKey(const std::string& path, std::string& error) {
  LauncherConfig config;
  // Each step runs only if the one before succeeded, so `loaded` carries the first failure on to
  // the message-box lookup.
  config::Result loaded = config.OpenPackage(path);
  if (loaded) loaded = config.LoadSettingsEntry();
  if (loaded) loaded = config.LoadConfig();
  if (loaded) return config.settings().updatePublicKey;
  error = "the launcher would not start";
  const config::ErrorMessage box = config::MessageFor(loaded.error());
  // An error whose message box has no text adds nothing here; LoadError's detail is still appended
  // when it is non-empty.
  if (!box.text.empty()) {
    error += " (message box \"" + std::string(box.caption) + ": " + std::string(box.text) + "\")";
  }
  if (!config.LoadError().empty()) error += ": " + config.LoadError();
  return std::nullopt;
}

// --name value pairs; false with `error` set on anything else.
bool ParsePairs(int argc, const char* const* argv,
                std::initializer_list<std::pair<std::string_view, std::string*>> names, bool& help,
                std::string& error) {
  // Starts at 1 to skip the program name. A repeated option keeps its last value, and --help only
  // sets the flag, so the arguments after it are still checked.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      help = true;
      continue;
    }
    bool known = false;
    for (const auto& [name, value] : names) {
      if (arg != name) continue;
      // A known name given as the last argument, such as a bare `--secret`, has no value to take.
      if (i + 1 >= argc) {
        error = std::string(arg) + " needs a value";
        return false;
      }
      *value = argv[++i];
      known = true;
    }
    if (!known) {
      error = "unknown argument " + std::string(arg);
      return false;
    }
  }
  return true;
}

// Creates `path` (never replacing a file) with `mode` and writes `text`.
bool WriteNewFile(const std::string& path, std::string_view text, mode_t mode, std::string& error) {
  // O_EXCL makes creation fail when the path already exists, so an existing key file is never
  // overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  // The umask may have taken bits away; never leave more than asked for.
  bool ok = ::fchmod(fd, mode) == 0;
  size_t done = 0;
  // write may accept only part of the text, so the loop runs until everything is written. It
  // retries on EINTR and treats a write of 0 bytes as a failure.
  while (ok && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // fsync and close are evaluated before `&& ok`, so they still run after a failed write and the
  // descriptor is closed in every case.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  // The partly written file is removed, so a later run can create it again.
  if (!ok) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    ::unlink(path.c_str());
  }
  return ok;
}

std::optional<std::vector<uint8_t>> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // An empty file gives an empty vector, not nullopt.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

int RunKeygen(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  std::string public_path, secret_path, error;
  bool help = false;
  // --help skips the required-option check, but an unknown argument still fails with status 2.
  if (!ParsePairs(argc, argv, {{"--public", &public_path}, {"--secret", &secret_path}}, help,
                  error) ||
      (!help && (public_path.empty() || secret_path.empty()))) {
    err << "launcher-keygen: " << (error.empty() ? "--public and --secret are required" : error)
        << "\n"
        << kKeygenUsage;
    return 2;
  }
  if (help) {
    out << kKeygenUsage;
    return 0;
  }
  update::PublicKey public_key{};
  update::SecretKey secret_key{};
  if (!update::GenerateKeyPair(public_key, secret_key)) {
    err << "launcher-keygen: the crypto library cannot start\n";
    return 1;
  }
  // The key array is wiped as soon as its hex text exists; the text itself is zeroed after both
  // writes.
  std::string secret_hex = update::ToHex(secret_key) + "\n";
  update::WipeSecretKey(secret_key);
  const std::string public_hex = update::ToHex(public_key);
  // The secret file is written first. If the public file then cannot be created (for example,
  // because it already exists), the new secret file is deleted so no half pair is left behind. An
  // already existing secret file makes the first write fail and is left untouched.
  const bool ok = WriteNewFile(secret_path, secret_hex, 0600, error) &&
                  (WriteNewFile(public_path, public_hex + "\n", 0644, error) ||
                   (::unlink(secret_path.c_str()), false));
  std::fill(secret_hex.begin(), secret_hex.end(), '\0');
  if (!ok) {
    err << "launcher-keygen: " << error << "\n";
    return 1;
  }
  out << "updatePublicKey=" << public_hex << "\n";
  return 0;
}

int RunSign(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  std::string secret_path, program_path, output_path, error;
  bool help = false;
  bool check_key = true;
  std::vector<const char*> args;  // without --no-key-check
  // Removes --no-key-check from any position after the program name and rebuilds argv over `args`,
  // which must outlive ParsePairs. Example: prog --no-key-check --secret k --file p becomes prog
  // --secret k --file p with argc 5.
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::string_view(argv[i]) == "--no-key-check")
      check_key = false;
    else
      args.push_back(argv[i]);
  }
  argc = static_cast<int>(args.size());
  argv = args.data();
  if (!ParsePairs(
          argc, argv,
          {{"--secret", &secret_path}, {"--file", &program_path}, {"--output", &output_path}}, help,
          error) ||
      (!help && (secret_path.empty() || program_path.empty()))) {
    err << "launcher-sign: " << (error.empty() ? "--secret and --file are required" : error) << "\n"
        << kSignUsage;
    return 2;
  }
  if (help) {
    out << kSignUsage;
    return 0;
  }
  // The default lies beside the program: launcher.exe gives launcher.exe.sig.
  if (output_path.empty()) output_path = program_path + ".sig";

  auto secret_text = ReadWhole(secret_path);
  update::SecretKey secret_key{};
  const bool key_ok =
      secret_text &&
      update::ParseHexBytes(
          std::string_view(reinterpret_cast<const char*>(secret_text->data()), secret_text->size()),
          secret_key);
  // The file text is zeroed whether or not it parsed as a key.
  if (secret_text) std::fill(secret_text->begin(), secret_text->end(), 0);
  if (!key_ok) {
    err << "launcher-sign: " << secret_path
        << " is no secret key (128 hexadecimal digits from launcher-keygen)\n";
    return 1;
  }
  const update::PublicKey public_key = update::PublicKeyOf(secret_key);
  // Refusals are checked in this order: a package that does not load, a key that UpdateKeyProblem
  // or ParsePublicKeyHex rejects, and then a key that differs from this secret key's public half.
  if (check_key) {
    const std::optional<std::string> packed = PackedUpdateKey(program_path, error);
    const char* problem = packed ? update::UpdateKeyProblem(*packed) : nullptr;
    const std::optional<update::PublicKey> packed_key =
        packed && !problem ? update::ParsePublicKeyHex(*packed) : std::nullopt;
    std::string refusal;
    if (!packed)
      refusal = program_path + " is not a packed launcher: " + error;
    else if (!packed_key)
      refusal = program_path + ": " + problem;
    else if (*packed_key != public_key)
      refusal = "the secret key does not match " + program_path +
                "'s updatePublicKey, so launchers with that key would refuse this update\n" +
                "  updatePublicKey in the package: " + update::ToHex(*packed_key) + "\n" +
                "  public half of " + secret_path + ": " + update::ToHex(public_key);
    if (!refusal.empty()) {
      update::WipeSecretKey(secret_key);
      err << "launcher-sign: " << refusal
          << "\nlauncher-sign: nothing signed (--no-key-check signs anyway)\n";
      return 1;
    }
  }
  const auto program = ReadWhole(program_path);
  update::Signature signature{};
  // Signing is tried only when the program was read. The key is wiped right after, before either
  // failure is reported.
  bool ok = program && update::SignDetached(*program, secret_key, signature);
  update::WipeSecretKey(secret_key);
  if (!program) {
    err << "launcher-sign: cannot read " << program_path << "\n";
    return 1;
  }
  if (!ok) {
    err << "launcher-sign: signing failed\n";
    return 1;
  }
  // The signature is public: replacing an older one is what republishing
  // means.
  std::ofstream file(output_path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(signature.data()), signature.size());
  // Closing flushes the data first, so a failed flush shows up in the stream state checked next.
  file.close();
  if (!file) {
    err << "launcher-sign: cannot write " << output_path << "\n";
    return 1;
  }
  out << "signed " << program_path << " (" << program->size() << " bytes) -> " << output_path
      << "\nupdatePublicKey=" << update::ToHex(public_key) << "\n";
  return 0;
}

}  // namespace launcher_sign
