// The operating system's random bytes, and the wiping of secrets. The kernel's
// generator is the only random source of network play: nonces and generated
// passwords come from it and from nothing else.

#include "netplay/netplay.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace velk::netplay {

bool systemRandomBytes(uint8_t* buffer, uint64_t length) {
  if (length > 0xFFFF'FFFFull) return false;
  uint64_t filled = 0;
  while (filled < length) {
    // getrandom hands out at most 32 MiB per call and may be cut short by a
    // signal; it blocks only until the pool is first seeded at boot.
    const ssize_t got = getrandom(buffer + filled, static_cast<size_t>(length - filled), 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<uint64_t>(got);
  }
  return true;
}

void secureWipe(void* bytes, size_t length) {
  // explicit_bzero is never removed by the optimiser, unlike a plain memset
  // of a buffer that is not read again.
  if (length > 0) explicit_bzero(bytes, length);
}

void wipeSecret(std::string& secret) {
  // Within the capacity: no reallocation, so the bytes written are the
  // text's own.
  secret.resize(secret.capacity());
  secureWipe(secret.data(), secret.size());
  secret.clear();
}

}  // namespace velk::netplay
