// The one printf engine of the library: walks a format directive by
// directive, takes each argument from the guest (argument slots and the
// stack, or a guest va_list, in the PS2 toolchain's layout) and renders every
// conversion with the host's snprintf from a format text rebuilt out of the
// parsed directive. The engine has no length limit and keeps no state.

#include "ps2_stubs.h"
#include "stub_support.h"

#include "core/r5900_context.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

namespace ps2_stubs {
namespace {

// Widths and precisions above the size of guest RAM could never be stored by
// the guest anyway; the bound keeps one directive from asking the host for
// gigabytes.
constexpr int64_t kMaxFieldSize = 0x400'0000;

// Argument source over the slots of the handler conventions.
struct SlotSource {
  GuestArgCursor& cursor;
  uint32_t wordAt(int32_t slot) {
    if (slot < 8) return cursor.ctx->gpr[kRegA0 + slot].u32[0];
    uint32_t value = 0;
    const uint32_t address = cursor.stackBase + 4u * static_cast<uint32_t>(slot - 8);
    if (!readGuestWord(cursor.rdram, cursor.runtime, address, value)) return 0;
    return value;
  }
  uint32_t nextWord() { return wordAt(cursor.nextSlot++); }
  uint64_t nextDoubleWord() {
    if (cursor.nextSlot & 1) ++cursor.nextSlot;  // 64-bit values start at an even slot
    const uint64_t low = wordAt(cursor.nextSlot);
    const uint64_t high = wordAt(cursor.nextSlot + 1);
    cursor.nextSlot += 2;
    return (high << 32) | low;
  }
};

// Argument source over a guest va_list: 4-byte words, 64-bit values 8-aligned.
struct VaSource {
  GuestVaCursor& cursor;
  uint32_t wordAt(uint32_t address) {
    uint32_t value = 0;
    if (!readGuestWord(cursor.rdram, cursor.runtime, address, value)) return 0;
    return value;
  }
  uint32_t nextWord() {
    const uint32_t value = wordAt(cursor.address);
    cursor.address += 4;
    return value;
  }
  uint64_t nextDoubleWord() {
    cursor.address = (cursor.address + 7u) & ~7u;
    const uint64_t low = wordAt(cursor.address);
    const uint64_t high = wordAt(cursor.address + 4);
    cursor.address += 8;
    return (high << 32) | low;
  }
};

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
std::string formatGuestConversion(const Directive& d, const char* lengthText, char conversion) {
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

int64_t clampField(int64_t value) {
  if (value > kMaxFieldSize) return kMaxFieldSize;
  if (value < -kMaxFieldSize) return -kMaxFieldSize;
  return value;
}

template <class Source>
std::string& formatWith(std::string& out, const char* format, Source source, const GuestStringReader& reader) {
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
        // string runs to its NUL (at most the whole of RAM).
        const size_t limit = d.hasPrecision && d.precision >= 0 ? static_cast<size_t>(d.precision) : kGuestRamBytes;
        const std::string text =
            address == 0 ? std::string("(null)") : readGuestCString(reader.rdram, reader.runtime, address, limit);
        if (!render(out, formatGuestConversion(d, "", 's'), text.c_str())) out += text;
        break;
      }
      case 'p': {
        const uint64_t value = source.nextWord();
        if (!render(out, formatGuestConversion(d, "", 'p'), reinterpret_cast<void*>(static_cast<uintptr_t>(value))))
          out += "0x" + hexText(value);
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

}  // namespace

std::string& formatGuestPrintf(std::string& out, uint8_t*, const char* format, GuestArgCursor& cursor,
                               const GuestStringReader& reader) {
  return formatWith(out, format, SlotSource{cursor}, reader);
}

std::string& formatGuestVprintf(std::string& out, uint8_t*, const char* format, GuestVaCursor& cursor,
                                const GuestStringReader& reader) {
  return formatWith(out, format, VaSource{cursor}, reader);
}

}  // namespace ps2_stubs
