// Guest stacks: a downward bump allocator from 0x200'0000 to the floor above
// the loaded image. Stacks are never given back.

#include "ps2_runtime.h"

#include <cstdio>
#include <cstdlib>

// Hands out guest stacks from the top of the stack area downwards, moving stackTop to the bottom
// of each new stack under stackMutex, and returns an initial stack pointer 16 bytes below the
// stack's upper end.
uint32_t PS2Runtime::allocateGuestStack(uint32_t size, uint32_t alignment) {
  if (size == 0) return 0;
  if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment < 16) alignment = 16;
  const uint32_t rounded = size > 0xFFFF'FFF0u ? 0xFFFF'FFFFu : (size + 15) & ~15u;
  std::lock_guard<std::mutex> lock(stackMutex);
  uint32_t top = (stackTop > kStackAreaTop ? kStackAreaTop : stackTop) & ~15u;
  // Must precede the subtraction, which would otherwise wrap; the saturated size of an oversized
  // request fails here too.
  if (rounded >= top) return 0;
  const uint32_t bottom = (top - rounded) & ~(alignment - 1);
  if (bottom < stackFloor || bottom >= top) return 0;
  stackTop = bottom;
  static const bool trace = std::getenv("VELK_MEMORIA_TRAZA") != nullptr;
  if (trace)
    std::fprintf(stderr, "[memoria] pila de 0x%x en 0x%x-0x%x (usado al final de la RAM: 0x%x)\n", rounded, bottom, top,
                 kStackAreaTop - bottom);
  return top - 16;
}

uint32_t PS2Runtime::guestStackFloor() {
  std::lock_guard<std::mutex> lock(stackMutex);
  return stackFloor;
}

uint32_t PS2Runtime::guestStackTop() {
  std::lock_guard<std::mutex> lock(stackMutex);
  return stackTop;
}
