#pragma once
// A single-precision value and its raw bits. The FPU registers, the VU
// registers and the COP2 control words hold IEEE single bits; the arithmetic
// on them runs on host floats, so every unit, the translated code and the
// tests convert with these two.

#include <bit>
#include <cstdint>

constexpr float asFloat(uint32_t bits) { return std::bit_cast<float>(bits); }
constexpr uint32_t asBits(float value) { return std::bit_cast<uint32_t>(value); }
