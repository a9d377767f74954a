// Colour-blind correction ("daltonismo"): the colour a dichromat loses, by
// the severity-1.0 simulation matrices of Machado, Oliveira and Fernandes
// (2009), is added back with 0.7 of the red error shifted into green and
// into blue. Applied to the gamma-encoded picture, without linearising.

#include "present.h"

#include <algorithm>
#include <cctype>

namespace velk {
namespace {

constexpr const char* kModeNames[] = {"no", "protanopia", "deuteranopia", "tritanopia"};

constexpr ColorMatrix kIdentity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

constexpr ColorMatrix kSimulation[3] = {
    {{{0.152286f, 1.052583f, -0.204868f}, {0.114503f, 0.786281f, 0.099216f}, {-0.003882f, -0.048116f, 1.051998f}}},
    {{{0.367322f, 0.860646f, -0.227968f}, {0.280085f, 0.672501f, 0.047413f}, {-0.011820f, 0.042940f, 0.968881f}}},
    {{{1.255528f, -0.076749f, -0.178779f}, {-0.078411f, 0.930809f, 0.147602f}, {0.004733f, 0.691367f, 0.303900f}}},
};

// Where the lost colour goes: red's error into green and blue, green's and
// blue's back to themselves.
constexpr ColorMatrix kRedistribution{{{0, 0, 0}, {0.7f, 1, 0}, {0.7f, 0, 1}}};

// Any thread writes (the options menu), the main thread reads every frame.
std::atomic<int32_t> g_colorBlindMode{0};

}  // namespace

bool parseColorBlindMode(std::string_view text, int32_t& mode) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (int32_t code = 0; code < 4; ++code) {
    if (lower == kModeNames[code]) {
      mode = code;
      return true;
    }
  }
  return false;
}

int32_t colorBlindModeFromEnv(const EnvironmentLookup& lookup) {
  int32_t mode = 0;
  if (const char* text = lookup("VELK_DALTONISMO")) parseColorBlindMode(text, mode);
  return mode;
}

const char* colorBlindModeName(int32_t mode) { return mode >= 0 && mode < 4 ? kModeNames[mode] : kModeNames[0]; }

void setColorBlindMode(int32_t mode) { g_colorBlindMode.store(mode, std::memory_order_relaxed); }
int32_t colorBlindMode() { return g_colorBlindMode.load(std::memory_order_relaxed); }

ColorMatrix colorBlindSimulationMatrix(int32_t mode) {
  return mode >= 1 && mode <= 3 ? kSimulation[mode - 1] : kIdentity;
}

ColorMatrix colorBlindMatrix(int32_t mode) {
  if (mode < 1 || mode > 3) return kIdentity;
  const ColorMatrix& s = kSimulation[mode - 1];
  ColorMatrix lost{};  // I - S
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) lost[r][c] = (r == c ? 1.0f : 0.0f) - s[r][c];
  ColorMatrix result = kIdentity;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) result[r][c] += kRedistribution[r][k] * lost[k][c];
  return result;
}

ColorRgb applyColorMatrix(const ColorMatrix& matrix, const ColorRgb& colour) {
  ColorRgb out{};
  for (int r = 0; r < 3; ++r) {
    const float value = matrix[r][0] * colour[0] + matrix[r][1] * colour[1] + matrix[r][2] * colour[2];
    out[r] = std::clamp(value, 0.0f, 1.0f);
  }
  return out;
}

}  // namespace velk
