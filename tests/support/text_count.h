// How often a piece of text stands in a log or an output, in the two ways the
// tests count: every place it starts (overlapping places too), or only places
// that share no character. They differ for a piece that can overlap itself:
// "aa" stands twice in "aaa" by the first count and once by the second, and a
// line pattern "\nx\n" twice in "\nx\nx\n" and once.
#pragma once

#include <cstddef>
#include <string_view>

namespace test_support {

// Every place `piece` starts in `text`, overlapping places included. An empty
// piece counts 0.
constexpr size_t occurrences(std::string_view text, std::string_view piece) {
  if (piece.empty()) return 0;
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

// The places of `piece` in `text` read from the start, each search going on
// after the end of the last place found, so no two places overlap. An empty
// piece counts 0.
constexpr size_t separateOccurrences(std::string_view text, std::string_view piece) {
  if (piece.empty()) return 0;
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + piece.size())) ++count;
  return count;
}

static_assert(occurrences("aaa", "aa") == 2 && separateOccurrences("aaa", "aa") == 1);
static_assert(occurrences("\nx\nx\n", "\nx\n") == 2 && separateOccurrences("\nx\nx\n", "\nx\n") == 1);
static_assert(occurrences("a-b-a", "a") == 2 && separateOccurrences("a-b-a", "a") == 2);
static_assert(occurrences("abc", "") == 0 && separateOccurrences("abc", "") == 0);

}  // namespace test_support
