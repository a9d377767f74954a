#pragma once
// Hex texts, patterned byte runs and a picture comparison for the network
// play tests.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace velk::netplay::test {

inline std::vector<uint8_t> fromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

template <typename Bytes>
std::string toHex(const Bytes& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

// (i * 7 + seed) mod 251: the same runs the Python tables were made from.
inline std::vector<uint8_t> pattern(size_t length, int seed = 0) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t((i * 7 + size_t(seed)) % 251);
  return bytes;
}

// How close two RGBA pictures are, in dB: the peak signal-to-noise ratio
// over the colour bytes both hold (alpha does not travel).
inline double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double error = 0;
  size_t count = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d = double(a[i]) - double(b[i]);
    error += d * d;
    ++count;
  }
  return 10 * std::log10(255.0 * 255.0 / (error / double(count)));
}

}  // namespace velk::netplay::test
