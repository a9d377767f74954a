// Deci2Call: the debugger channel of development kits. A retail console has
// no DECI2 host, so the call returns at once and v0 keeps what it held.
#include "ee_kernel.h"

namespace ps2_syscalls {

void Deci2Call(uint8_t* /*rdram*/, R5900Context* /*ctx*/, PS2Runtime* /*runtime*/) {}

}  // namespace ps2_syscalls
