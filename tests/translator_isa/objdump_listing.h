// Reading `objdump -d` listings and comparing them with our disassembly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "r5900_isa.h"

namespace velk::translator::isa::test {

struct ListingLine {
  uint32_t address = 0;
  uint32_t word = 0;
  std::string text;  // normalised: single spaces, "ADDR <sym>" targets as "0xADDR"
};

// Parses every instruction line ("  addr:\tword \ttext") of an objdump listing.
std::vector<ListingLine> parseListing(const std::string& listing);
std::string readFile(const std::string& path);
// Whitespace runs to one space, trimmed.
std::string normalise(const std::string& text);

enum class Verdict {
  Agree,              // same text, or both say "no instruction"
  EeOnlyField,        // sqrt.s: the EE takes the operand from ft (see .cpp)
  NotAnEeInstruction, // objdump decodes an instruction the EE does not have
  Disagree,
};

Verdict compare(const ListingLine& line, const Instruction& ours);

struct Tally {
  size_t compared = 0, agreed = 0, invalidBoth = 0, eeOnlyField = 0, notEe = 0, disagreed = 0;
  std::vector<std::string> failures;  // first few disagreements, for the report
  std::vector<unsigned> opCounts = std::vector<unsigned>(kOpCount, 0);
};

// Decodes and compares every line of a listing.
Tally compareListing(const std::vector<ListingLine>& lines);

}  // namespace velk::translator::isa::test
