// Slow paths of guest loads and stores. Translated code calls them for
// addresses outside plain RAM; a failed access (any std::exception from the
// memory model) becomes a guest address error: AdEL for loads, which then
// yield 0, AdES for stores, which write nothing. Other exception types, the
// kernel's dispatcher transfer among them, pass through untouched.

#include "ps2_runtime.h"
#include "r5900_context.h"

#include <cstring>
#include <exception>

namespace {

template <class Access>
auto loadOrFault(PS2Runtime* runtime, R5900Context* ctx, Access access) -> decltype(access()) {
  try {
    return access();
  } catch (const std::exception&) {
    raiseGuestException(runtime, ctx, kExcAddressLoad);
    return 0;
  }
}

template <class Access>
void storeOrFault(PS2Runtime* runtime, R5900Context* ctx, Access access) {
  try {
    access();
  } catch (const std::exception&) {
    raiseGuestException(runtime, ctx, kExcAddressStore);
  }
}

}  // namespace

uint8_t guestLoad8(PS2Runtime* runtime, uint8_t*, R5900Context* ctx, uint32_t address) {
  return loadOrFault(runtime, ctx, [&] { return runtime->memory.read8(address); });
}

uint16_t guestLoad16(PS2Runtime* runtime, uint8_t*, R5900Context* ctx, uint32_t address) {
  return loadOrFault(runtime, ctx, [&] { return runtime->memory.read16(address); });
}

uint32_t guestLoad32(PS2Runtime* runtime, uint8_t*, R5900Context* ctx, uint32_t address) {
  return loadOrFault(runtime, ctx, [&] { return runtime->memory.read32(address); });
}

uint64_t guestLoad64(PS2Runtime* runtime, uint8_t*, R5900Context* ctx, uint32_t address) {
  return loadOrFault(runtime, ctx, [&] { return runtime->memory.read64(address); });
}

GuestQuad* guestLoad128(PS2Runtime* runtime, GuestQuad* result, uint8_t*, R5900Context* ctx, uint32_t address) {
  try {
    runtime->memory.read128(address, *result);
  } catch (const std::exception&) {
    std::memset(result, 0, sizeof *result);
    raiseGuestException(runtime, ctx, kExcAddressLoad);
  }
  return result;
}

void guestStore8(PS2Runtime* runtime, uint8_t*, R5900Context* ctx, uint32_t address, uint8_t value) {
  storeOrFault(runtime, ctx, [&] { runtime->memory.write8(address, value); });
}

void guestStore16(PS2Runtime* runtime, uint8_t*, R5900Context* ctx, uint32_t address, uint16_t value) {
  storeOrFault(runtime, ctx, [&] { runtime->memory.write16(address, value); });
}

void guestStore32(PS2Runtime* runtime, uint8_t* rdram, R5900Context* ctx, uint32_t address, uint32_t value) {
  storeOrFault(runtime, ctx, [&] {
    runtime->memory.write32(address, value);
    runtime->deliverPendingInterrupts(rdram);
  });
}

void guestStore64(PS2Runtime* runtime, uint8_t*, R5900Context* ctx, uint32_t address, uint64_t value) {
  storeOrFault(runtime, ctx, [&] { runtime->memory.write64(address, value); });
}

void guestStore128(PS2Runtime* runtime, uint8_t*, R5900Context* ctx, uint32_t address, const GuestQuad* value) {
  GuestQuad copy;
  std::memcpy(&copy, value, sizeof copy);
  storeOrFault(runtime, ctx, [&] { runtime->memory.write128(address, copy); });
}
