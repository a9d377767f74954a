#pragma once
// The one printf engine: walks a format directive by directive, takes each
// argument from a source the caller gives (argument registers and the stack,
// or a va_list, in the caller's processor convention) and renders every
// conversion with the host's snprintf from a format text rebuilt out of the
// parsed directive. It has no length limit and keeps no state. The EE's C
// library (guest_printf.cpp) and the IOP's printf family use it.
//
// Source: uint32_t nextWord(); uint64_t nextDoubleWord() (a 64-bit value, low
// word first). StringReader: std::string (uint32_t address, size_t limit),
// limit kNoStringLimit when the directive has no precision.

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace ps2_stubs::printf_engine {

inline constexpr size_t kNoStringLimit = ~size_t{0};

// Widths and precisions above the size of guest RAM could never be stored by
// the guest anyway; the bound keeps one directive from asking the host for
// gigabytes.
inline constexpr int64_t kMaxFieldSize = 0x400'0000;

enum LengthCode { kLenNone, kLenH, kLenHH, kLenL, kLenLL, kLenJ, kLenZ, kLenT, kLenBigL };

struct Directive {
  std::string flags;
  bool hasWidth = false;
  int64_t width = 0;
  bool hasPrecision = false;
  int64_t precision = -1;
  LengthCode length = kLenNone;
};

// The host format text of one directive (the engine's formatGuestConversion).
inline std::string formatGuestConversion(const Directive& d, const char* lengthText, char conversion) {
  std::string hostFormat = "%";
  if (d.hasWidth && d.width < 0 && d.flags.find('-') == std::string::npos) hostFormat += '-';
  hostFormat += d.flags;
  if (d.hasWidth) hostFormat += std::to_string(d.width < 0 ? -d.width : d.width);
  if (d.hasPrecision) hostFormat += "." + std::to_string(d.precision < 0 ? 0 : d.precision);
  hostFormat += lengthText;
  hostFormat += conversion;
  return hostFormat;
}

// Renders one conversion by measuring first; false when the host reports an
// error (the caller then appends its fallback).
template <class T>
bool render(std::string& out, const std::string& hostFormat, T value) {
  const int length = std::snprintf(nullptr, 0, hostFormat.c_str(), value);
  if (length < 0) return false;
  const size_t start = out.size();
  out.resize(start + static_cast<size_t>(length) + 1);
  std::snprintf(out.data() + start, static_cast<size_t>(length) + 1, hostFormat.c_str(), value);
  out.resize(start + static_cast<size_t>(length));
  return true;
}

inline int64_t clampField(int64_t value) {
  if (value > kMaxFieldSize) return kMaxFieldSize;
  if (value < -kMaxFieldSize) return -kMaxFieldSize;
  return value;
}

template <class Source, class StringReader>
std::string& formatPrintf(std::string& out, const char* format, Source source, const StringReader& readString) {
  out.clear();
  if (!format) return out;
  const size_t formatLength = std::strlen(format);
  out.reserve(formatLength + 32);
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      out.push_back(*p++);
      continue;
    }
    if (p[1] == '%') {
      out.push_back('%');
      p += 2;
      continue;
    }
    const char* start = p++;
    Directive d;
    while (*p && std::strchr("-+ #0", *p)) d.flags.push_back(*p++);
    if (*p == '*') {
      d.hasWidth = true;
      d.width = clampField(static_cast<int32_t>(source.nextWord()));
      ++p;
    } else if (*p >= '0' && *p <= '9') {
      d.hasWidth = true;
      while (*p >= '0' && *p <= '9') d.width = clampField(d.width * 10 + (*p++ - '0'));
    }
    if (*p == '.') {
      d.hasPrecision = true;
      d.precision = 0;
      ++p;
      if (*p == '*') {
        d.precision = clampField(static_cast<int32_t>(source.nextWord()));
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') d.precision = clampField(d.precision * 10 + (*p++ - '0'));
      }
      if (d.precision < 0) d.precision = -1;
    }
    if (p[0] == 'h' && p[1] == 'h') { d.length = kLenHH; p += 2; }
    else if (p[0] == 'l' && p[1] == 'l') { d.length = kLenLL; p += 2; }
    else if (*p == 'h') { d.length = kLenH; ++p; }
    else if (*p == 'l') { d.length = kLenL; ++p; }
    else if (*p == 'j') { d.length = kLenJ; ++p; }
    else if (*p == 'z') { d.length = kLenZ; ++p; }
    else if (*p == 't') { d.length = kLenT; ++p; }
    else if (*p == 'L') { d.length = kLenBigL; ++p; }
    if (!*p) {
      out.append(start);  // unfinished directive: copied as written
      return out;
    }
    const char conversion = *p++;
    const bool wide = d.length == kLenLL || d.length == kLenJ;
    switch (conversion) {
      case 'a': case 'A': case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': {
        const uint64_t bits = source.nextDoubleWord();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        bool ok = d.length == kLenBigL
                      ? render(out, formatGuestConversion(d, "L", conversion), static_cast<long double>(value))
                      : render(out, formatGuestConversion(d, "", conversion), value);
        if (!ok) render(out, "%f", value);
        break;
      }
      case 'd': case 'i': {
        const long long value = wide ? static_cast<long long>(source.nextDoubleWord())
                                     : static_cast<long long>(static_cast<int32_t>(source.nextWord()));
        if (!render(out, formatGuestConversion(d, "ll", conversion), value)) out += std::to_string(value);
        break;
      }
      case 'o': case 'u': case 'x': case 'X': {
        const unsigned long long value = wide ? source.nextDoubleWord() : source.nextWord();
        if (!render(out, formatGuestConversion(d, "ll", conversion), value)) {
          const char* plain = conversion == 'o' ? "%llo" : conversion == 'u' ? "%llu" : conversion == 'x' ? "%llx" : "%llX";
          render(out, plain, value);
        }
        break;
      }
      case 'c': {
        const int value = static_cast<int>(source.nextWord() & 0xFF);
        if (!render(out, formatGuestConversion(d, "", 'c'), value)) out.push_back(static_cast<char>(value));
        break;
      }
      case 's': {
        const uint32_t address = source.nextWord();
        // A precision bounds the read as it bounds C's own %s; otherwise the
        // string runs to its NUL (the reader bounds it by its memory).
        const size_t limit = d.hasPrecision && d.precision >= 0 ? static_cast<size_t>(d.precision) : kNoStringLimit;
        const std::string text = address == 0 ? std::string("(null)") : readString(address, limit);
        if (!render(out, formatGuestConversion(d, "", 's'), text.c_str())) out += text;
        break;
      }
      case 'p': {
        const uint64_t value = source.nextWord();
        if (!render(out, formatGuestConversion(d, "", 'p'), reinterpret_cast<void*>(static_cast<uintptr_t>(value))))
          render(out, "0x%llx", static_cast<unsigned long long>(value));
        break;
      }
      case 'n':
        source.nextWord();  // consumed; nothing is stored in guest memory
        break;
      default:
        out.append(start, static_cast<size_t>(p - start));
        break;
    }
  }
  return out;
}

}  // namespace ps2_stubs::printf_engine
