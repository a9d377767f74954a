#pragma once
// The standard reflected CRC-32 (polynomial 0xEDB88320, initial value all
// ones, result complemented), as gzip and PNG use it.

#include <cstdint>
#include <span>

uint32_t crc32OfBytes(std::span<const uint8_t> bytes);
