// The hashing against FIPS 180-4 and RFC 4231/7914 vectors and against tables
// made with Python's hashlib and hmac (OpenSSL underneath) over patterned
// inputs that cross the padding and block boundaries.

#include "netplay/netplay.h"
#include "test_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace velk::netplay {
namespace {

using test::fromHex;
using test::pattern;
using test::toHex;

// Takes the length from the string, so the terminating null is not hashed and the empty string is
// hashed as zero bytes.
std::string hexOf(const std::string& text) {
  return toHex(sha256(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

TEST(Sha256, PublishedVectors) {
  EXPECT_EQ(hexOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hexOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hexOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// An input length and the lower-case hex expected for it. The SHA-256 table uses it for the
// message's length, the HMAC table for the key's.
struct LengthCase {
  size_t length;
  const char* digest;
};

// hashlib.sha256 of pattern(length).
const LengthCase kLengths[] = {
    {0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {1, "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d"},
    {55, "8af594de0e003fdee5c8bb088216c824349b4137070f559574f4a4bddd27b714"},
    {56, "db81bc2bfd43620591df192139062da77d4c376f1888ea3d2190bd07c8d901f9"},
    {63, "bd535b38bf0d0d1a09d370b7e34b2696cea3767801a45d5611a4aaa6954e8527"},
    {64, "292be91abe8c0909fe3d26575af5755eee74d23816dc68c3ba41765136967654"},
    {65, "ba65aedf7884642499a59ae124894611d986cf429e69f569488048af3a99e25a"},
    {127, "770cba7b80c7615a327db5812ccd3f80895d801b587448fcd0b2c1a10f5c88a3"},
    {128, "cb5311e1d7aa8e11d6af7081f3ffc3e4efa008c7483a1a791fe170bf37546ba7"},
    {1000, "59425e4412e296fc74736673ce067027f384203f59c0d2c3e6be7b13347b3ffc"},
};

// SHA-256 padding adds one marker byte and an 8-byte bit count. 55 bytes are thus the most that
// fit one 64-byte block (55 + 1 + 8 = 64), and 56 bytes already need a second one. The lengths
// around 64 and 128 do the same for whole blocks.
TEST(Sha256, PaddingBoundariesOneShotAndPiecewise) {
  for (const LengthCase& c : kLengths) {
    const auto input = pattern(c.length);
    EXPECT_EQ(toHex(sha256(input.data(), input.size())), c.digest) << c.length;
    // The same bytes fed in uneven pieces, so that buffered bytes and whole
    // blocks taken from the caller's memory meet at every offset.
    for (size_t piece : {size_t{1}, size_t{3}, size_t{63}, size_t{64}, size_t{65}}) {
      Sha256State state;
      sha256Init(state);
      // For length 0 the body never runs, so sha256Finish straight after sha256Init must give the
      // digest of the empty message.
      for (size_t at = 0; at < input.size(); at += piece) {
        // The last piece is cut to what is left: 65 bytes in pieces of 63 go in as 63 and then 2.
        // Without the cut the read would run past the input.
        sha256Update(state, input.data() + at, std::min(piece, input.size() - at));
      }
      EXPECT_EQ(toHex(sha256Finish(state)), c.digest) << c.length << " in pieces of " << piece;
    }
  }
}

TEST(HmacSha256, Rfc4231Case2) {
  const std::string key = "Jefe", message = "what do ya want for nothing?";
  EXPECT_EQ(toHex(hmacSha256(reinterpret_cast<const uint8_t*>(key.data()), key.size(),
                             reinterpret_cast<const uint8_t*>(message.data()), message.size())),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

// hmac.new(pattern(keyLength, 3), pattern(100, 9), sha256): keys of 64 bytes
// are used as they are, longer ones are hashed first.
TEST(HmacSha256, KeyLengthsAroundTheBlock) {
  const LengthCase kKeys[] = {
      {0, "e35091f284eea34fb31b4baeceb630819db4a3757b8e0e2fac70ef2ad31b4b53"},
      {20, "f6cf4423e9b066c824bc74ac5ea5f961deed69fdfa2768bec83acb47112242f1"},
      {63, "513c902d355667dec6fdd75f5c0fb27cf045f68a5c08f49b1fce0bb55f756f69"},
      {64, "5e7339ac9542853a813d7bb490c32f01fe2fbc0d2115d34ce031f53addb7bfa5"},
      {65, "21f2b50ddaeee3448227449fc6aa99d47feed71ec401ee5779f9be0cef4719a8"},
      {131, "1da0c4ca46a8f096dccd4498ba6d9bca60671136c430092ae3a201d491dd6281"},
  };
  // The message stays the same for every case, so only the key's length changes how the MAC is
  // reached.
  const auto message = pattern(100, 9);
  for (const LengthCase& c : kKeys) {
    const auto key = pattern(c.length, 3);
    EXPECT_EQ(toHex(hmacSha256(key.data(), key.size(), message.data(), message.size())), c.digest) << c.length;
  }
}

// There is no field for the derived length: it follows from the number of hex digits in output.
struct Pbkdf2Case {
  const char* password;
  const char* salt;
  uint32_t iterations;
  const char* output;
};

TEST(Pbkdf2HmacSha256, PublishedAndOracleVectors) {
  // hashlib.pbkdf2_hmac("sha256", ...); the first three are the published ones.
  const Pbkdf2Case kCases[] = {
      {"password", "salt", 1, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
      {"password", "salt", 2, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
      {"password", "salt", 4096, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
      {"password", "salt", 1, "120916c86b4c4e3db71dc16a8b8b60a2592ef1753d034eda3298c21427f166014b"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
  };
  for (const Pbkdf2Case& c : kCases) {
    const std::string password = c.password, salt = c.salt;
    // Two hex digits make one byte, so the table asks for 32, 33 and 40 bytes. PBKDF2 derives 32
    // bytes per block here, so 33 needs a second block cut to its first byte, while the first 32
    // bytes stay those of the 32-byte case.
    std::vector<uint8_t> out(std::string(c.output).size() / 2);
    pbkdf2HmacSha256(reinterpret_cast<const uint8_t*>(password.data()), password.size(),
                     reinterpret_cast<const uint8_t*>(salt.data()), salt.size(), c.iterations, out.data(), out.size());
    // The size tells apart the two cases that share a password and one iteration.
    EXPECT_EQ(toHex(out), c.output) << c.password << " " << c.iterations << " " << out.size();
  }
}

TEST(Pbkdf2HmacSha256, ZeroIterationsCountAsOne) {
  const uint8_t password[] = {'p', 'w'}, salt[] = {'s'};
  uint8_t zero[32], one[32];
  pbkdf2HmacSha256(password, 2, salt, 1, 0, zero, 32);
  pbkdf2HmacSha256(password, 2, salt, 1, 1, one, 32);
  // The arrays go through vectors and hex because EXPECT_EQ on the bare arrays would compare their
  // addresses, not their bytes.
  EXPECT_EQ(toHex(std::vector<uint8_t>(zero, zero + 32)), toHex(std::vector<uint8_t>(one, one + 32)));
}

TEST(ConstantTimeEqual, LastByteAndEmpty) {
  const auto a = pattern(32);
  auto b = a;
  EXPECT_TRUE(constantTimeEqual(a.data(), b.data(), 32));
  // Only the lowest bit of the last byte changes, so a comparison that stopped short of byte 31
  // would still report equality.
  b[31] ^= 1;
  EXPECT_FALSE(constantTimeEqual(a.data(), b.data(), 32));
  // The buffers still differ here, so this holds only if length 0 compares nothing.
  EXPECT_TRUE(constantTimeEqual(a.data(), b.data(), 0));
}

TEST(SystemRandomBytes, FillsAndRefusesLengthsBeyond32Bits) {
  uint8_t buffer[64] = {};
  // The buffer starts zeroed, so a call that reported success without writing would leave 64 zeros
  // and fail the count below.
  ASSERT_TRUE(systemRandomBytes(buffer, sizeof buffer));
  int zeros = 0;
  for (uint8_t b : buffer) zeros += b == 0;
  EXPECT_LT(zeros, 16);  // 64 zero-or-not bytes from a real generator: ~0.25 expected
  // The length is 2^32, one more than 32 bits can hold, while the buffer has 64 bytes: the refusal
  // has to come before anything is written.
  EXPECT_FALSE(systemRandomBytes(buffer, 0x1'0000'0000ull));
  EXPECT_TRUE(systemRandomBytes(buffer, 0));
}

}  // namespace
}  // namespace velk::netplay
