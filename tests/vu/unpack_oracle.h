#pragma once
// An UNPACK oracle for the tests, written from the rules alone (element
// sizes, V2/V3/V4/V4-5 layouts, the write cycle, the mask table and the
// modes), vector by vector and byte by byte, sharing nothing with the
// runtime's generic path or its routines.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace unpackoracle {

struct Registers {
  uint32_t cycle = 0;  // CL bits 0-7, WL bits 8-15
  uint32_t mode = 0;
  uint32_t mask = 0;
  uint32_t row[4] = {};
  uint32_t column[4] = {};
  uint32_t tops = 0;
};

// Applies the UNPACK whose code word sits at `codeAt` in `stream` (its data
// follows the word; bytes past the stream read as 0) to `memory` of
// `quadwords` quadwords (1,024 for VU1, whose addresses wrap; 256 for VU0,
// whose targets past the end are dropped). Returns the stream bytes consumed
// after the word.
uint32_t unpack(const std::vector<uint8_t>& stream, size_t codeAt, Registers& regs, std::vector<uint8_t>& memory,
                uint32_t quadwords);

}  // namespace unpackoracle
