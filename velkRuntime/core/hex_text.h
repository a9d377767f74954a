#pragma once
// Numbers in the messages: lower-case hexadecimal without leading zeros or a
// prefix (the message writes its own "0x"). Only unsigned values are taken, so
// that a negative word never shows sign-extended by accident: a caller with a
// signed value casts it to the width it means.

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

template <typename Unsigned>
std::string hexText(Unsigned value) {
  static_assert(std::is_unsigned_v<Unsigned>, "cast a signed value to the unsigned width it is shown in");
  char text[24];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}
