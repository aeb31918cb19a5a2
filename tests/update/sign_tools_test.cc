/*
 * Runs the launcher signing tools in-process through their entry functions, with built argument
 * vectors and string streams in place of the console. Exit statuses are checked: 0 on success, 1
 * when the tool refuses its inputs, and 2 for a missing or unknown option. Key generation writes a
 * public key file and an owner-only secret key file and prints the public key as an
 * updatePublicKey line. The sign command is first refused on a plain file, then run with
 * --no-key-check to write a raw signature that update::VerifyDetached must accept. The order
 * matters: each sign call uses the key pair made by keygen earlier in the same test.
 */
#include "tools/launcher-sign/sign_tools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <vector>

#include "tests/update/update_test_util.h"
#include "update/launcher_signature.h"

namespace launcher_sign {
namespace {

using update_test::ReadText;
using update_test::TempDir;
using update_test::WriteText;

// Puts "tool" in front as argv[0]. The c_str pointers stay valid because args is owned by this
// call until the tool returns. Standard output goes to `out` when one is given, and error output
// is dropped.
int RunTool(int (*tool)(int, const char* const*, std::ostream&, std::ostream&),
            std::vector<std::string> args, std::string* out = nullptr) {
  std::vector<const char*> argv{"tool"};
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream o, e;
  const int status = tool(static_cast<int>(argv.size()), argv.data(), o, e);
  if (out) *out = o.str();
  return status;
}

TEST(SignTools, KeygenThenSignVerifiesWithThePrintedKey) {
  TempDir dir;
  std::string printed;
  ASSERT_EQ(RunTool(RunKeygen, {"--public", dir / "pub", "--secret", dir / "sec"}, &printed), 0);
  struct stat info {};
  // Masking st_mode with 0777 keeps only the permission bits, and 0600 is owner read and write.
  ASSERT_EQ(::stat((dir / "sec").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The first 64 characters are the 32-byte key in hex; anything after them, such as a line
  // ending, is ignored.
  const std::string public_hex = ReadText(dir / "pub").substr(0, 64);
  EXPECT_EQ(printed, "updatePublicKey=" + public_hex + "\n");
  // An existing key pair is never replaced.
  EXPECT_EQ(RunTool(RunKeygen, {"--public", dir / "pub2", "--secret", dir / "sec"}), 1);
  EXPECT_EQ(ReadText(dir / "pub").substr(0, 64), public_hex);

  const std::string program = "launcher build bytes";
  WriteText(dir / "game launcher", program);
  // Not a packed launcher: no updatePublicKey to compare with.
  EXPECT_EQ(RunTool(RunSign, {"--secret", dir / "sec", "--file", dir / "game launcher"}), 1);
  ASSERT_EQ(RunTool(RunSign,
                    {"--secret", dir / "sec", "--file", dir / "game launcher", "--no-key-check"}),
            0);
  // With no --output, the signature goes to the input path plus ".sig", as kSignatureSize raw
  // bytes.
  const std::string signature = ReadText(dir / "game launcher.sig");
  ASSERT_EQ(signature.size(), update::kSignatureSize);
  const auto key = update::ParsePublicKeyHex(public_hex);
  ASSERT_TRUE(key);
  // Views the string's bytes as a span without copying, so the string must outlive each call it is
  // passed to.
  auto bytes = [](const std::string& s) {
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  EXPECT_TRUE(update::VerifyDetached(bytes(program), bytes(signature), *key));
  EXPECT_FALSE(update::VerifyDetached(bytes(program + "x"), bytes(signature), *key));

  ASSERT_EQ(RunTool(RunSign, {"--secret", dir / "sec", "--file", dir / "game launcher", "--output",
                              dir / "out.sig", "--no-key-check"}),
            0);
  EXPECT_EQ(ReadText(dir / "out.sig"), signature);  // Ed25519 is deterministic
}

// A 4-character secret key file makes signing exit with 1. Leaving out --secret, or adding an
// unknown --bogus option, exits with 2.
TEST(SignTools, Refusals) {
  TempDir dir;
  WriteText(dir / "prog", "x");
  WriteText(dir / "notakey", "0123");
  EXPECT_EQ(RunTool(RunSign, {"--secret", dir / "notakey", "--file", dir / "prog"}), 1);
  EXPECT_EQ(RunTool(RunSign, {"--file", dir / "prog"}), 2);
  EXPECT_EQ(RunTool(RunKeygen, {"--public", dir / "p"}), 2);
  EXPECT_EQ(RunTool(RunKeygen, {"--public", dir / "p", "--secret", dir / "s", "--bogus", "1"}), 2);
}

}  // namespace
}  // namespace launcher_sign
