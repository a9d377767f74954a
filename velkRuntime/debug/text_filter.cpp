// The log filter: comma-separated terms, a leading "-" excludes, blanks
// around a term are ignored, matching ignores case.
#include "diagnostics.h"

#include <algorithm>
#include <cctype>

namespace velk::debug {
namespace {

// The casts matter: tolower is undefined for negative values, which a plain char can hold for
// non-ASCII bytes.
bool containsIgnoringCase(std::string_view text, std::string_view term) {
  return std::search(text.begin(), text.end(), term.begin(), term.end(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         }) != text.end();
}

}  // namespace

// Replaces the earlier terms. " rpc, -vsync,-" includes "rpc" and excludes "vsync"; the lone "-"
// is dropped, as an empty term would match nearly every line.
void TextFilter::set(std::string_view text) {
  m_text.assign(text);
  m_include.clear();
  m_exclude.clear();
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view term = text.substr(start, end - start);
    while (!term.empty() && term.front() == ' ') term.remove_prefix(1);
    while (!term.empty() && term.back() == ' ') term.remove_suffix(1);
    if (!term.empty()) {
      if (term.front() == '-') {
        if (term.size() > 1) m_exclude.emplace_back(term.substr(1));
      } else {
        m_include.emplace_back(term);
      }
    }
    start = end + 1;
  }
}

// Exclusions are tried first and win over any inclusion. With no inclusions, whatever is not
// excluded passes, so an empty filter lets every line through.
bool TextFilter::passes(std::string_view line) const {
  for (const std::string& term : m_exclude)
    if (containsIgnoringCase(line, term)) return false;
  if (m_include.empty()) return true;
  for (const std::string& term : m_include)
    if (containsIgnoringCase(line, term)) return true;
  return false;
}

}  // namespace velk::debug
