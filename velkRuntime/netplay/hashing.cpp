// SHA-256 (FIPS 180-4), HMAC-SHA256 (RFC 2104) and PBKDF2-HMAC-SHA256
// (RFC 8018), written here so that both ends of a network game compute the
// same bytes without a cryptographic library. Blocks are loaded big-endian;
// bytes already buffered are compressed before whole blocks are taken
// straight from the caller's memory.

#include "netplay/netplay.h"

#include <cstring>

namespace velk::netplay {
namespace {

// clang-format off
constexpr uint32_t kRound[64] = {
  0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
  0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
  0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
  0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
  0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
  0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
  0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
  0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};
constexpr uint32_t kInitial[8] = {
  0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};
// clang-format on

inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Mixes one 64-byte block into hash in place. The block is only read, so sha256Update can point it
// straight at the caller's memory.
void compress(uint32_t hash[8], const uint8_t* block) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) {
    // The casts come before the shifts because a uint8_t would be promoted to signed int, which a
    // byte of 0x80 or more shifted by 24 doesn't fit. Bytes 61 62 63 80 load as 0x61626380.
    w[i] = (uint32_t(block[4 * i]) << 24) | (uint32_t(block[4 * i + 1]) << 16) | (uint32_t(block[4 * i + 2]) << 8) |
           uint32_t(block[4 * i + 3]);
  }
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    // Each word needs those 2, 7, 15 and 16 places back, so the loop must run upwards: w[16] uses
    // w[14], w[9], w[1] and w[0]. Sums wrap modulo 2^32, as the algorithm requires.
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = hash[0], b = hash[1], c = hash[2], d = hash[3], e = hash[4], f = hash[5], g = hash[6], h = hash[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
    const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The shift runs from h down to a so that each variable takes its neighbour's old value. t1
    // and t2 are computed first because they need the old values as well.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // The result is added to the previous hash, not stored over it; this is what chains the blocks
  // together.
  hash[0] += a;
  hash[1] += b;
  hash[2] += c;
  hash[3] += d;
  hash[4] += e;
  hash[5] += f;
  hash[6] += g;
  hash[7] += h;
}

}  // namespace

// Needed before the first update, and again after sha256Finish, which wipes the state. The block
// needs no clearing, since only its first "buffered" bytes are ever read.
void sha256Init(Sha256State& state) {
  std::memcpy(state.words, kInitial, sizeof kInitial);
  state.buffered = 0;
  state.total = 0;
}

// On return fewer than 64 bytes are buffered. With 60 buffered and 100 new ones, 4 complete the
// block, 64 are compressed from the caller's memory and 32 stay buffered.
void sha256Update(Sha256State& state, const uint8_t* bytes, size_t length) {
  state.total += length;
  if (state.buffered > 0) {
    const size_t take = std::min(length, size_t{64} - state.buffered);
    std::memcpy(state.block + state.buffered, bytes, take);
    state.buffered += take;
    bytes += take;
    length -= take;
    // Still not full means that the input is used up. Going on would reach the last line, which
    // would set buffered to the remaining length of 0 and lose these bytes.
    if (state.buffered < 64) return;
    compress(state.words, state.block);
    state.buffered = 0;
  }
  for (; length >= 64; bytes += 64, length -= 64) compress(state.words, bytes);
  if (length > 0) std::memcpy(state.block, bytes, length);
  state.buffered = length;
}

Digest sha256Finish(Sha256State& state) {
  // The padding below is written directly into the block, so total still counts message bytes
  // only.
  const uint64_t bits = state.total * 8;
  // There is always room, as buffered is at most 63 here.
  state.block[state.buffered++] = 0x80;
  // The length field takes bytes 56 to 63. A 55-byte message has 56 buffered after the marker and
  // fits; a 56-byte one has 57 and needs an extra block.
  if (state.buffered > 56) {
    std::memset(state.block + state.buffered, 0, 64 - state.buffered);
    compress(state.words, state.block);
    state.buffered = 0;
  }
  std::memset(state.block + state.buffered, 0, 56 - state.buffered);
  // Big-endian: a 3-byte message has 24 bits, so byte 63 is 0x18 and the seven before it are zero.
  for (int i = 0; i < 8; ++i) state.block[56 + i] = uint8_t(bits >> (56 - 8 * i));
  compress(state.words, state.block);
  Digest digest;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = uint8_t(state.words[i] >> (24 - 8 * j));
  }
  secureWipe(&state, sizeof state);
  return digest;
}

Digest sha256(const uint8_t* bytes, size_t length) {
  Sha256State state;
  sha256Init(state);
  sha256Update(state, bytes, length);
  return sha256Finish(state);
}

void hmacSha256Init(HmacSha256State& state, const uint8_t* key, size_t keyLength) {
  uint8_t block[64] = {};
  // Keys over one block are replaced by their 32-byte digest; shorter ones, including an empty
  // key, are filled up with the zeros of the initialiser.
  if (keyLength > 64) {
    const Digest hashed = sha256(key, keyLength);
    std::memcpy(block, hashed.data(), hashed.size());
  } else if (keyLength > 0) {
    std::memcpy(block, key, keyLength);
  }
  uint8_t inner[64];
  for (int i = 0; i < 64; ++i) {
    inner[i] = block[i] ^ 0x36;
    state.outerPad[i] = block[i] ^ 0x5c;
  }
  sha256Init(state.inner);
  // The pad is exactly one block, so it is compressed at once and nothing stays buffered. Copies
  // of this state therefore skip that work, which pbkdf2HmacSha256 relies on.
  sha256Update(state.inner, inner, 64);
  secureWipe(block, sizeof block);
  secureWipe(inner, sizeof inner);
}

void hmacSha256Update(HmacSha256State& state, const uint8_t* bytes, size_t length) {
  sha256Update(state.inner, bytes, length);
}

// Wipes the state, so another MAC needs a new hmacSha256Init or a copy made earlier. The outer pad
// has to be absorbed before that wipe; the outer hash state is wiped by sha256Finish.
Digest hmacSha256Finish(HmacSha256State& state) {
  Digest innerDigest = sha256Finish(state.inner);
  Sha256State outer;
  sha256Init(outer);
  sha256Update(outer, state.outerPad, 64);
  sha256Update(outer, innerDigest.data(), innerDigest.size());
  secureWipe(&state, sizeof state);
  secureWipe(innerDigest.data(), innerDigest.size());
  return sha256Finish(outer);
}

Digest hmacSha256(const uint8_t* key, size_t keyLength, const uint8_t* message, size_t length) {
  HmacSha256State state;
  hmacSha256Init(state, key, keyLength);
  hmacSha256Update(state, message, length);
  return hmacSha256Finish(state);
}

void pbkdf2HmacSha256(const uint8_t* password, size_t passwordLength, const uint8_t* salt, size_t saltLength,
                      uint32_t iterations, uint8_t* out, size_t outLength) {
  // The password goes into the pads once; every HMAC below starts from a copy.
  HmacSha256State keyed;
  hmacSha256Init(keyed, password, passwordLength);
  // Counts from 1, one round per 32 bytes of output: 48 bytes would take a whole block for counter
  // 1 and 16 bytes of the block for counter 2. A length of 0 writes nothing.
  for (uint32_t counter = 1; outLength > 0; ++counter) {
    const uint8_t counterBytes[4] = {uint8_t(counter >> 24), uint8_t(counter >> 16), uint8_t(counter >> 8),
                                     uint8_t(counter)};
    HmacSha256State state = keyed;
    hmacSha256Update(state, salt, saltLength);
    hmacSha256Update(state, counterBytes, 4);
    Digest u = hmacSha256Finish(state);
    Digest t = u;
    // Starts at 1 because the HMAC over salt and counter is already the first iteration: 20000
    // iterations mean 19999 passes here.
    for (uint32_t i = 1; i < iterations; ++i) {
      // A new copy each time, since hmacSha256Finish has just wiped state.
      state = keyed;
      hmacSha256Update(state, u.data(), u.size());
      u = hmacSha256Finish(state);
      for (size_t k = 0; k < t.size(); ++k) t[k] ^= u[k];
    }
    const size_t take = std::min(outLength, t.size());
    std::memcpy(out, t.data(), take);
    out += take;
    outLength -= take;
    secureWipe(u.data(), u.size());
    secureWipe(t.data(), t.size());
  }
  secureWipe(&keyed, sizeof keyed);
}

bool constantTimeEqual(const uint8_t* a, const uint8_t* b, size_t length) {
  uint8_t difference = 0;
  // Collects differing bits without leaving early, so the time depends on the length alone. One
  // differing bit anywhere keeps the result nonzero; a length of 0 counts as equal.
  for (size_t i = 0; i < length; ++i) difference |= uint8_t(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace velk::netplay
