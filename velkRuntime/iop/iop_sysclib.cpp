// The sysclib library: the C string and memory functions, over IOP memory
// one bus access at a time (so they reach whatever the bus maps at an
// address), with sprintf and vsprintf expanding their formats and setjmp and
// longjmp saving and restoring the callee-saved registers. String scans stop
// after 1 MB; a length the guest gives stops at the size of IOP RAM (no
// range the IOP could mean is longer, and a garbage length must not make the
// host loop 2^32 times or allocate 4 GiB).
#include "iop_bus.h"
#include "iop_kernel_libraries.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace velk::iop {
namespace {

constexpr uint32_t kScanBound = 0x10'0000;
// Limit for the short strings: byte sets, the text searched for and the text of a number. The
// strings being scanned have kScanBound.
constexpr uint32_t kSetMaximum = 4096;

// The IOP's jmp_buf: ra, sp, fp (s8), s0-s7, gp as little-endian words.
constexpr unsigned kJmpRegisters[12] = {kIopRa, kIopSp, 30, 16, 17, 18, 19, 20, 21, 22, 23, kIopGp};

// C passes a character as an int, of which only the low 8 bits count: 0x141 is treated as 0x41.
uint8_t lowByte(uint32_t value) { return static_cast<uint8_t>(value); }

}  // namespace

// Bytes compare as unsigned, and the answer is their difference as a two's complement word: 0x80
// against 0x7F gives 1, 0x01 against 0x02 gives 0xFFFFFFFF. A length of 0 compares equal.
uint32_t IopSysclib::compareBytes(uint32_t a, uint32_t b, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t x = bus.read8(a + i), y = bus.read8(b + i);
    if (x != y) return static_cast<uint32_t>(int32_t(x) - int32_t(y));
  }
  return 0;
}

// A null limit appends the whole source. Otherwise at most *limit bytes are taken and a terminator
// is added beyond them: "ab" plus "cdef" with limit 2 writes c and d at offsets 2 and 3 and the 0
// at offset 4.
void IopSysclib::appendString(uint32_t destination, uint32_t source, const uint32_t* limit) {
  uint32_t end = destination;
  for (uint32_t i = 0; i < kScanBound && bus.read8(end) != 0; ++i) ++end;
  for (uint32_t i = 0;; ++i) {
    // Tested before the read, so the source is not touched past the limit.
    if ((limit && i >= *limit) || i >= kScanBound) {
      bus.write8(end + i, 0);
      return;
    }
    const uint8_t byte = bus.read8(source + i);
    bus.write8(end + i, byte);
    if (byte == 0) return;
  }
}

// The arguments are copied out first because v0 is a reference into the same registers. n is a2
// cut to the size of RAM and means something only for calls with a length there. An index not
// listed returns false with v0 unchanged.
bool IopSysclib::dispatch(uint16_t index, IopCpuContext& c) {
  const uint32_t a0 = c.gpr[kIopA0], a1 = c.gpr[kIopA1], a2 = c.gpr[kIopA2];
  const uint32_t n = std::min(a2, kIopRamBytes);
  uint32_t& v0 = c.gpr[kIopV0];
  auto setOf = [&](uint32_t address) {
    std::vector<bool> set(256, false);
    // char may be signed on the host, so the cast keeps a byte such as 0xE9 from becoming a
    // negative index.
    for (char ch : bus.readString(address, kSetMaximum)) set[static_cast<uint8_t>(ch)] = true;
    return set;
  };
  // strchr/index and strrchr/rindex: the terminator itself matches byte 0.
  auto findByte = [&](bool last) {
    const uint8_t wanted = lowByte(a1);
    uint32_t match = 0;
    for (uint32_t i = 0; i < kScanBound; ++i) {
      const uint8_t byte = bus.read8(a0 + i);
      // Compared before the end test, which is what lets a search for 0 find the terminator. In
      // "abca" the first 'a' gives a0 and the last one a0 + 3, because with last set the scan runs
      // on and overwrites match.
      if (byte == wanted) {
        match = a0 + i;
        if (!last) break;
      }
      if (byte == 0) break;
    }
    return match;
  };
  auto compareStrings = [&](uint32_t bound) {
    for (uint32_t i = 0; i < bound; ++i) {
      const uint8_t x = bus.read8(a0 + i), y = bus.read8(a1 + i);
      // The difference is tested before the end, so a shorter string ends the loop here: "ab"
      // against "abc" gives 0 - 0x63 = -99. The end test is reached only with equal bytes, so
      // checking x covers both strings.
      if (x != y) return static_cast<uint32_t>(int32_t(x) - int32_t(y));
      if (x == 0) break;
    }
    return 0u;
  };
  switch (index) {
    case 4:  // setjmp
      // Takes 48 bytes at a0. The saved ra is what sends a later longjmp back to the caller of
      // setjmp.
      for (unsigned i = 0; i < 12; ++i) bus.write32(a0 + 4 * i, c.gpr[kJmpRegisters[i]]);
      v0 = 0;
      return true;
    case 5:  // longjmp: the registers come back and the call returns from setjmp again
      for (unsigned i = 0; i < 12; ++i) c.gpr[kJmpRegisters[i]] = bus.read32(a0 + 4 * i);
      // 0 is the answer of the direct setjmp call, so a longjmp with value 0 has to return 1 for
      // the guest to tell them apart.
      v0 = a1 ? a1 : 1;
      return true;
    // Works on ASCII alone, whatever the host's locale: 0x61 becomes 0x41, and a byte outside a-z
    // comes back without its upper 24 bits.
    case 6: v0 = (lowByte(a0) >= 'a' && lowByte(a0) <= 'z') ? lowByte(a0) - 32u : lowByte(a0); return true;
    case 7: v0 = (lowByte(a0) >= 'A' && lowByte(a0) <= 'Z') ? lowByte(a0) + 32u : lowByte(a0); return true;
    case 8:
    case 9:
    case 18:
    case 35:
    case 37:
    case 43: v0 = 0; return true;
    case 10:
      v0 = 0;
      for (uint32_t i = 0; i < n; ++i)
        if (bus.read8(a0 + i) == lowByte(a1)) {
          v0 = a0 + i;
          break;
        }
      return true;
    case 11:
    case 15: v0 = compareBytes(a0, a1, n); return true;
    case 12:
      for (uint32_t i = 0; i < n; ++i) bus.write8(a0 + i, bus.read8(a1 + i));
      v0 = a0;
      return true;
    case 13: {
      // The whole source is read before the first write, so overlapping ranges come out right.
      // Moving 4 bytes up by one address with a forward byte loop would repeat the first byte
      // instead.
      std::vector<uint8_t> bytes(n);
      for (uint32_t i = 0; i < n; ++i) bytes[i] = bus.read8(a1 + i);
      bus.copyIn(a0, bytes.data(), n);
      v0 = a0;
      return true;
    }
    case 14:
      for (uint32_t i = 0; i < n; ++i) bus.write8(a0 + i, lowByte(a1));
      v0 = a0;
      return true;
    case 16:
      // The operands are the other way round from index 12: a0 is the source and a1 the
      // destination.
      for (uint32_t i = 0; i < n; ++i) bus.write8(a1 + i, bus.read8(a0 + i));
      v0 = 0;
      return true;
    case 17:
      // The length is in a1 here, so n, which comes from a2, cannot be used and the same cut is
      // made again.
      for (uint32_t i = 0; i < std::min(a1, kIopRamBytes); ++i) bus.write8(a0 + i, 0);
      v0 = 0;
      return true;
    case 19:    // sprintf(buffer, format, ...)
    case 42: {  // vsprintf(buffer, format, va_list)
      // sprintf's variable arguments start at argument 2, after buffer and format; vsprintf reads
      // them from the memory at a2. The text is complete before the first write, so an argument
      // string that lies in the buffer is still read whole.
      const std::string text =
          formatIopText(bus, a1, index == 19 ? IopFormatArguments{&c, 2, 0} : IopFormatArguments{nullptr, 0, a2});
      for (uint32_t i = 0; i < text.size(); ++i) bus.write8(a0 + i, static_cast<uint8_t>(text[i]));
      bus.write8(a0 + static_cast<uint32_t>(text.size()), 0);
      v0 = static_cast<uint32_t>(text.size());
      return true;
    }
    case 20: appendString(a0, a1, nullptr); v0 = a0; return true;
    case 21:
    case 25: v0 = findByte(false); return true;
    case 22: v0 = compareStrings(kScanBound); return true;
    case 23:
      for (uint32_t i = 0;; ++i) {
        // Past the bound a 0 is supplied instead of a read, which both ends the copy and
        // terminates it.
        const uint8_t byte = i < kScanBound ? bus.read8(a1 + i) : 0;
        bus.write8(a0 + i, byte);
        if (byte == 0) break;
      }
      v0 = a0;
      return true;
    case 24:
    case 31:
    case 33: {  // strcspn, strpbrk, strspn
      const std::vector<bool> set = setOf(a1);
      uint32_t i = 0;
      for (; i < kScanBound; ++i) {
        const uint8_t byte = bus.read8(a0 + i);
        if (byte == 0) break;
        // For "abc12" and the digits as the set, strcspn gives 3 and strpbrk a0 + 3. strspn stops
        // on the first byte outside its set, so with the set "abc" it gives 3 as well.
        if (index == 33 ? !set[byte] : set[byte]) break;
      }
      // Separates a stop on a set byte from a stop at the terminator or the bound, for which
      // strpbrk has to answer 0.
      const bool stoppedOnSetByte = i < kScanBound && bus.read8(a0 + i) != 0;
      if (index == 31) v0 = stoppedOnSetByte ? a0 + i : 0;
      else v0 = i;
      return true;
    }
    case 26:
    case 32: v0 = findByte(true); return true;
    case 27: v0 = static_cast<uint32_t>(bus.readString(a0, kScanBound).size()); return true;
    case 28: appendString(a0, a1, &n); v0 = a0; return true;
    case 29: v0 = compareStrings(n); return true;
    case 30: {
      // After the terminator the rest of the n bytes is filled with zeros and the source is no
      // longer read: "ab" with n = 5 writes a, b, 0, 0, 0. With n = 2 no terminator is written, as
      // in C's strncpy.
      bool ended = false;
      for (uint32_t i = 0; i < n; ++i) {
        const uint8_t byte = ended ? 0 : bus.read8(a1 + i);
        if (byte == 0) ended = true;
        bus.write8(a0 + i, byte);
      }
      v0 = a0;
      return true;
    }
    case 34: {
      const std::string needle = bus.readString(a1, kSetMaximum);
      const std::string haystack = bus.readString(a0, kScanBound);
      // An empty needle is found at offset 0, so the answer is then a0, as C requires.
      const size_t at = haystack.find(needle);
      v0 = at == std::string::npos ? 0 : a0 + static_cast<uint32_t>(at);
      return true;
    }
    case 36:
    case 38: {  // strtol, strtoul: 32-bit results, saturating
      const std::string text = bus.readString(a0, kSetMaximum);
      char* end = nullptr;
      errno = 0;
      if (index == 36) {
        // Parsed in 64 bits and then cut to 32: 4294967295 gives 0x7FFFFFFF. Text too long even
        // for 64 bits comes back as the host type's limit and is cut the same way.
        long long value = std::strtoll(text.c_str(), &end, static_cast<int>(a2));
        if (value > INT32_MAX) value = INT32_MAX;
        if (value < INT32_MIN) value = INT32_MIN;
        v0 = static_cast<uint32_t>(static_cast<int32_t>(value));
      } else {
        // A minus counts only as the first character after white space, so "5-3" is not negative.
        const bool negative = text.find('-') != std::string::npos &&
                              text.find_first_not_of(" \t\n\v\f\r") == text.find('-');
        unsigned long long value = std::strtoull(text.c_str(), &end, static_cast<int>(a2));
        if (errno == ERANGE) {
          v0 = UINT32_MAX;
        } else if (negative) {
          // strtoul of "-x" is the negation of x in the result's own width.
          const unsigned long long magnitude = 0ull - value;
          // For "-5" the host returns 2^64 - 5. Undoing that gives the magnitude 5, and negating
          // in 32 bits gives 0xFFFFFFFB. Without this step the huge 64-bit value would be taken
          // for an overflow.
          v0 = magnitude > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(0u - static_cast<uint32_t>(magnitude));
        } else {
          v0 = value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
        }
      }
      // Turns the host's end pointer back into a guest address: for "42abc" at 0x1000 it writes
      // 0x1002. When nothing could be parsed it is a0 itself.
      if (a1) bus.write32(a1, a0 + static_cast<uint32_t>(end ? end - text.c_str() : 0));
      return true;
    }
    case 40:
      // Copies whole words, so the length is rounded up: n = 5 moves 2 words, 8 bytes.
      for (uint32_t i = 0; i < (n + 3) / 4; ++i) bus.write32(a0 + 4 * i, bus.read32(a1 + 4 * i));
      v0 = a0;
      return true;
    case 41:
      // Stores all 32 bits of a1 in each word, where index 14 repeats its low byte.
      for (uint32_t i = 0; i < (n + 3) / 4; ++i) bus.write32(a0 + 4 * i, a1);
      v0 = a0;
      return true;
    default: return false;
  }
}

}  // namespace velk::iop
