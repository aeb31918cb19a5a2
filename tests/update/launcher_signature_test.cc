// Ed25519 through whichever crypto library the build has (libsodium, or
// libgcrypt for Windows): both must give RFC 8032's answers and refuse the
// same keys and signatures.

#include "update/launcher_signature.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "zklib/os/file.h"

namespace {

using update::PublicKey;
using update::SecretKey;
using update::Signature;

// Parses hex into an N-byte array that starts zeroed. A parse failure is recorded as a non-fatal
// failure with the input text attached, and the test keeps running with the array as it stands.
template <size_t N>
std::array<uint8_t, N> FromHex(const std::string& hex) {
  std::array<uint8_t, N> bytes{};
  EXPECT_TRUE(update::ParseHexBytes(hex, bytes)) << hex;
  return bytes;
}

// Sizes the vector at two hex digits per byte, so an empty string gives an empty message; that is
// how the first vector's empty message is built.
std::vector<uint8_t> BytesFromHex(const std::string& hex) {
  std::vector<uint8_t> bytes(hex.size() / 2);
  EXPECT_TRUE(update::ParseHexBytes(hex, bytes)) << hex;
  return bytes;
}

// RFC 8032, section 7.1, tests 1 to 3.
struct Vector {
  // Only 32 bytes of private key; KnownAnswers appends the public key to form the 64-byte secret
  // key the signing calls take.
  const char* seed;
  const char* public_key;
  const char* message;
  const char* signature;
};
const Vector kVectors[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b"
     "4"
     "6bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11"
     "d"
     "8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc"
     "6"
     "594a7c15e9716ed28dc027beceea1ec40a"},
};

// For each vector, this derives the public key and checks it is accepted. It signs, compares with
// the expected signature and verifies it. Then three altered inputs must each fail: a longer
// message, a flipped bit and a short signature.
TEST(LauncherSignature, KnownAnswers) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.public_key);
    const PublicKey public_key = FromHex<32>(v.public_key);
    // Seed hex followed by public key hex gives 128 digits, that is 64 bytes, in the
    // seed-then-public-key layout SecretKey holds.
    const SecretKey secret_key = FromHex<64>(std::string(v.seed) + v.public_key);
    const std::vector<uint8_t> message = BytesFromHex(v.message);
    const Signature expected = FromHex<64>(v.signature);

    EXPECT_EQ(update::PublicKeyOf(secret_key), public_key);
    EXPECT_TRUE(update::IsEd25519PublicKey(public_key));
    Signature signature{};
    ASSERT_TRUE(update::SignDetached(message, secret_key, signature));
    // Comparing the hex texts rather than the arrays makes a mismatch print as readable hex.
    EXPECT_EQ(update::ToHex(signature), update::ToHex(expected));
    EXPECT_TRUE(update::VerifyDetached(message, expected, public_key));

    // Appending one zero byte changes the message while keeping the signature, so verification
    // must fail.
    std::vector<uint8_t> longer = message;
    longer.push_back(0);
    EXPECT_FALSE(update::VerifyDetached(longer, expected, public_key));
    // Byte 5 lies in the first half of the 64-byte signature, and XOR with 0x10 flips a single
    // bit.
    Signature flipped = expected;
    flipped[5] ^= 0x10;
    EXPECT_FALSE(update::VerifyDetached(message, flipped, public_key));
    // A 63-byte span is one byte short of a signature and must be refused, not verified.
    EXPECT_FALSE(update::VerifyDetached(message, std::span(expected).first(63), public_key));
  }
}

// Two fresh pairs must differ. The secret key must give back its public key, and that key's hex
// must pass the update-key check with no problem reported.
TEST(LauncherSignature, GeneratedPairsSignAndVerify) {
  PublicKey public_a{}, public_b{};
  SecretKey secret_a{}, secret_b{};
  ASSERT_TRUE(update::GenerateKeyPair(public_a, secret_a));
  ASSERT_TRUE(update::GenerateKeyPair(public_b, secret_b));
  EXPECT_NE(public_a, public_b);
  EXPECT_EQ(update::PublicKeyOf(secret_a), public_a);
  EXPECT_EQ(update::UpdateKeyProblem(update::ToHex(public_a)), nullptr);

  // A message of 100000 equal bytes; a signature made with key A must fail under key B.
  const std::vector<uint8_t> message(100000, 0x5a);
  Signature signature{};
  ASSERT_TRUE(update::SignDetached(message, secret_a, signature));
  EXPECT_TRUE(update::VerifyDetached(message, signature, public_a));
  EXPECT_FALSE(update::VerifyDetached(message, signature, public_b));

  // Wiping must leave all 64 secret-key bytes zero, which the comparison with a value-initialised
  // SecretKey checks.
  update::WipeSecretKey(secret_a);
  EXPECT_EQ(secret_a, SecretKey{});
}

// A downloaded launcher is checked where it lies, whatever its folder's name
// (UTF-8 here; wide on Windows), and every way it can fail has its answer.
TEST(LauncherSignature, ChecksADownloadedFileByItsPath) {
  PublicKey key{};
  SecretKey secret{};
  ASSERT_TRUE(update::GenerateKeyPair(key, secret));
  std::vector<uint8_t> program(300000);
  // Byte i is i*31 cut to 8 bits, for example i=9 gives 279, stored as 23. The contents are not
  // uniform, so a one-bit change later is a real change.
  for (size_t i = 0; i < program.size(); ++i) program[i] = static_cast<uint8_t>(i * 31);
  Signature signature{};
  ASSERT_TRUE(update::SignDetached(program, secret, signature));

  test_support::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir / "新版启动器";
  // The file is opened with O_TRUNC, so rewriting with fewer bytes (even none) leaves no stale
  // tail. The ASSERTs inside this lambda return only from the lambda, not from the test.
  auto write = [&](const std::vector<uint8_t>& bytes) {
    const int fd = zklib::os::OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(zklib::os::WriteFile(fd, bytes.data(), bytes.size()),
              static_cast<int64_t>(bytes.size()));
    zklib::os::CloseFile(fd);
  };
  write(program);
  EXPECT_EQ(update::VerifyFileSignature(path, signature, key), update::SignatureCheck::kValid);
  // A 63-byte signature is reported as kNoSignature, apart from a signature that fails to verify.
  EXPECT_EQ(update::VerifyFileSignature(path, std::span(signature).first(63), key),
            update::SignatureCheck::kNoSignature);
  // A path that does not exist gives kUnreadable, before any signature check.
  EXPECT_EQ(update::VerifyFileSignature(dir / "missing", signature, key),
            update::SignatureCheck::kUnreadable);
  // Flipping the lowest bit of one byte deep in the 300000-byte file must turn the result into
  // kBadSignature.
  program[123456] ^= 1;
  write(program);
  EXPECT_EQ(update::VerifyFileSignature(path, signature, key),
            update::SignatureCheck::kBadSignature);
  // An empty file is still read and checked, so the answer is kBadSignature, not kUnreadable.
  write({});
  EXPECT_EQ(update::VerifyFileSignature(path, signature, key),
            update::SignatureCheck::kBadSignature);
}

// Keys no signature can be checked with, and a signature whose s is not
// reduced (RFC 8032 test 1's with the group order added to s).
TEST(LauncherSignature, RefusesUnusableKeysAndUnreducedSignatures) {
  // Each key must be refused twice: as bytes by IsEd25519PublicKey, and as hex text by
  // UpdateKeyProblem with the same fixed message.
  const struct {
    const char* name;
    const char* key;
  } kRefused[] = {
      {"neutral element", "0100000000000000000000000000000000000000000000000000000000000000"},
      {"point of order 4", "0000000000000000000000000000000000000000000000000000000000000000"},
      {"y not below the prime", "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
      {"outside the prime-order subgroup",
       "16a567fe7d4ef5482ab4012c369bf8c5f11e8d0c2559dcda50fde59708f8aee5"},
  };
  for (const auto& k : kRefused) {
    SCOPED_TRACE(k.name);
    EXPECT_FALSE(update::IsEd25519PublicKey(FromHex<32>(k.key)));
    EXPECT_STREQ(update::UpdateKeyProblem(k.key), "updatePublicKey is not an Ed25519 public key");
  }

  // The first vector is used because its message is empty, which is why the final verification
  // passes {} as the message.
  const Vector& v = kVectors[0];
  Signature unreduced = FromHex<64>(v.signature);
  static const uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                     0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                     0,    0,    0,    0,    0,    0,    0,    0,
                                     0,    0,    0,    0,    0,    0,    0,    0x10};
  // Adds kOrder to bytes 32..63, the s half of the signature, as little-endian numbers byte by
  // byte with carry. For example, 0xF0 + 0x20 stores 0x10 and carries 1 into the next byte.
  unsigned carry = 0;
  for (size_t i = 0; i < 32; ++i) {
    const unsigned sum = unreduced[32 + i] + kOrder[i] + carry;
    unreduced[32 + i] = static_cast<uint8_t>(sum);
    carry = sum >> 8;
  }
  // A zero final carry means the sum fitted in 32 bytes, so the bytes really hold s plus kOrder
  // and not a wrapped value.
  ASSERT_EQ(carry, 0u);
  // Adding kOrder leaves the value equal modulo it. A verifier that reduced s itself would accept
  // this signature; this one must refuse it.
  EXPECT_FALSE(update::VerifyDetached({}, unreduced, FromHex<32>(v.public_key)));
}

}  // namespace
