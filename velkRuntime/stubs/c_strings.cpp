// The C library's string functions over guest memory. Each string is read
// only inside the region that holds its start: a string without a NUL before
// the end of its region ends there. Copies store only inside the region that
// holds the destination. Results that point into a string are the caller's
// address plus the distance, as the guest's own library computes them, so
// they are right for scratchpad strings and keep their segment bits.

#include "ps2_stubs.h"
#include "stub_support.h"
#include "core/repeated_warning.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace ps2_stubs {
namespace {

// A guest string seen from the host, never past its region's end.
struct RegionString {
  uint8_t* host = nullptr;
  uint32_t length = 0;      // up to the NUL, or to the region's end
  uint32_t regionLeft = 0;  // bytes from the start to the region's end
  bool terminated = false;
  std::string text() const { return std::string(reinterpret_cast<const char*>(host), length); }
};

RegionString regionString(uint8_t* rdram, uint32_t address) {
  RegionString s;
  s.host = stubGuestPointer(rdram, address);
  if (!s.host) return s;
  s.regionLeft = guestRegionBytesLeft(address);
  const void* nul = std::memchr(s.host, 0, s.regionLeft);
  s.terminated = nul != nullptr;
  s.length = nul ? static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - s.host) : s.regionLeft;
  return s;
}

void printInvalid(const char* handler, const char* firstName, uint32_t first, bool firstValid, const char* secondName,
                  uint32_t second, bool secondValid) {
  VELK_WARN_LIMITED("strings", "%s error: Invalid address provided. %s: 0x%x (host ptr valid: %d), %s: 0x%x (host ptr valid: %d)\n",
               handler, firstName, first, firstValid ? 1 : 0, secondName, second, secondValid ? 1 : 0);
}

// Copies at most `limit` bytes of the source (up to its NUL), then pads with
// NULs up to `padTo` bytes, all bounded by the destination's region.
void copyString(uint8_t* to, uint32_t toLeft, const RegionString& from, uint64_t limit, uint64_t padTo) {
  const uint64_t copied = std::min<uint64_t>(from.length, limit);
  const uint64_t stored = std::min<uint64_t>(copied, toLeft);
  std::memmove(to, from.host, stored);
  if (padTo > stored) {
    const uint64_t pad = std::min<uint64_t>(padTo, toLeft) - stored;
    std::memset(to + stored, 0, pad);
  }
}

void stringCopy(const char* name, uint8_t* rdram, R5900Context* ctx, bool counted, bool append) {
  const uint32_t destination = argWord(ctx, 0);
  const uint32_t source = argWord(ctx, 1);
  const uint32_t count = argWord(ctx, 2);
  RegionString to = regionString(rdram, destination);
  RegionString from = regionString(rdram, source);
  ctx->gpr[kRegV0] = ctx->gpr[kRegA0];
  if (!to.host || !from.host) {
    printInvalid(name, "Dest", destination, to.host != nullptr, "Src", source, from.host != nullptr);
    return;
  }
  uint8_t* at = to.host;
  uint32_t left = to.regionLeft;
  if (append) {
    if (!to.terminated) return;  // no end to append at inside the region
    at += to.length;
    left -= to.length;
  }
  if (!counted) {
    copyString(at, left, from, from.length, static_cast<uint64_t>(from.length) + 1);
  } else if (append) {
    const uint64_t copied = std::min<uint64_t>(from.length, count);
    copyString(at, left, from, copied, copied + 1);  // strncat always ends with a NUL
  } else {
    copyString(at, left, from, count, count);  // strncpy pads to the count
  }
}

int32_t compareStrings(const char* name, uint8_t* rdram, R5900Context* ctx, bool counted) {
  const uint32_t first = argWord(ctx, 0);
  const uint32_t second = argWord(ctx, 1);
  const RegionString a = regionString(rdram, first);
  const RegionString b = regionString(rdram, second);
  if (!a.host || !b.host) {
    printInvalid(name, "Str1", first, a.host != nullptr, "Str2", second, b.host != nullptr);
    if (!a.host && !b.host) return 1;  // an invalid string never compares equal
    return (!a.host ? 1 : 0) - (!b.host ? 1 : 0);
  }
  const std::string left = a.text();
  const std::string right = b.text();
  return counted ? std::strncmp(left.c_str(), right.c_str(), argWord(ctx, 2)) : std::strcmp(left.c_str(), right.c_str());
}

}  // namespace

void strlen(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const RegionString s = regionString(rdram, argWord(ctx, 0));
  if (!s.host) {
    VELK_WARN_LIMITED("strlen", "strlen error: Invalid address provided: 0x%x\n", argWord(ctx, 0));
    setReturn(ctx, 0);
    return;
  }
  setReturnU32(ctx, s.length);
}

void strcpy(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { stringCopy("strcpy", rdram, ctx, false, false); }
void strncpy(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { stringCopy("strncpy", rdram, ctx, true, false); }
void strcat(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { stringCopy("strcat", rdram, ctx, false, true); }
void strncat(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { stringCopy("strncat", rdram, ctx, true, true); }

void strcmp(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { setReturn(ctx, compareStrings("strcmp", rdram, ctx, false)); }
void strncmp(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { setReturn(ctx, compareStrings("strncmp", rdram, ctx, true)); }

void strcasecmp(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const std::string a = readGuestCString(rdram, runtime, argWord(ctx, 0), 1024);
  const std::string b = readGuestCString(rdram, runtime, argWord(ctx, 1), 1024);
  const size_t shorter = std::min(a.size(), b.size());
  for (size_t i = 0; i < shorter; ++i) {
    const int x = std::tolower(static_cast<unsigned char>(a[i]));
    const int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) {
      setReturn(ctx, x - y);
      return;
    }
  }
  setReturn(ctx, static_cast<int32_t>(a.size()) - static_cast<int32_t>(b.size()));
}

namespace {

void findCharacter(const char* name, uint8_t* rdram, R5900Context* ctx, bool last) {
  const uint32_t address = argWord(ctx, 0);
  const uint8_t wanted = static_cast<uint8_t>(argWord(ctx, 1));
  const RegionString s = regionString(rdram, address);
  if (!s.host) {
    VELK_WARN_LIMITED("strings", "%s error: Invalid address provided: 0x%x\n", name, address);
    setReturn(ctx, 0);
    return;
  }
  if (wanted == 0) {
    setReturnU32(ctx, s.terminated ? address + s.length : 0);  // the terminating NUL
    return;
  }
  const void* hit = last ? ::memrchr(s.host, wanted, s.length) : std::memchr(s.host, wanted, s.length);
  setReturnU32(ctx, hit ? address + static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - s.host) : 0);
}

}  // namespace

void strchr(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { findCharacter("strchr", rdram, ctx, false); }
void strrchr(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { findCharacter("strrchr", rdram, ctx, true); }

void strstr(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t haystack = argWord(ctx, 0);
  const uint32_t needle = argWord(ctx, 1);
  const RegionString h = regionString(rdram, haystack);
  const RegionString n = regionString(rdram, needle);
  if (!h.host || !n.host) {
    printInvalid("strstr", "Haystack", haystack, h.host != nullptr, "Needle", needle, n.host != nullptr);
    setReturn(ctx, 0);
    return;
  }
  const std::string text = h.text();
  const size_t at = text.find(n.text());
  setReturnU32(ctx, at == std::string::npos ? 0 : haystack + static_cast<uint32_t>(at));
}

}  // namespace ps2_stubs
