// opciones.ini of any text, read as start-up reads it and written back as the
// options menu saves it: every option gets a value its own row accepts, and
// the file written from those values reads back to the same values (a save
// never changes a setting the player did not touch).
#include "fuzz_support.h"
#include "options/options.h"

using namespace velk;

namespace {

// The first line where two texts part, for the report.
std::string firstDifference(const std::string& a, const std::string& b) {
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const size_t line = a.rfind('\n', at == 0 ? 0 : at - 1);
  const size_t from = line == std::string::npos ? 0 : line + 1;
  return "first:  " + a.substr(from, a.find('\n', at) - from) + "\nsecond: " + b.substr(from, b.find('\n', at) - from);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the mode; the rest is the file.
  const bool developmentMode = (data[0] & 1) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const ParsedOptions parsed = parseOptionsText(text, "opciones.ini", developmentMode);
  for (const OptionSpec& spec : optionTable()) {
    const auto found = parsed.values.find(spec.key);
    FUZZ_CHECK(found != parsed.values.end(), spec.key);
    FUZZ_CHECK(validateOptionValue(spec, found->second), spec.key + " = " + found->second);
  }
  const std::string written = writeOptionsText(text, parsed.values, developmentMode);
  const ParsedOptions again = parseOptionsText(written, "opciones.ini", developmentMode);
  FUZZ_CHECK(again.values == parsed.values, written);
  // Writing is settled after one round: the same values give the same file.
  const std::string rewritten = writeOptionsText(written, again.values, developmentMode);
  FUZZ_CHECK(rewritten == written, firstDifference(written, rewritten));
  return 0;
}
