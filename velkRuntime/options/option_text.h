#pragma once
// The text rules every settings text follows: white space is C-locale
// isspace, case is folded with C-locale tolower (all keys and values are ASCII).

#include <cctype>
#include <string>
#include <string_view>

namespace velk::option_text {

inline std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

inline std::string lowered(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

inline std::string trimmedLowered(std::string_view text) { return lowered(trim(text)); }

}  // namespace velk::option_text
