// Stand-in for the EE kernel until the kernel unit replaces this file: a
// kernel with no guest threads, no current context and nowhere to deliver
// interrupts (they are dropped).

#include "neighbour_services.h"
#include "ps2_runtime.h"

class EeKernel {
 public:
  explicit EeKernel(PS2Runtime* runtime) : m_runtime(runtime) {}

 private:
  [[maybe_unused]] PS2Runtime* m_runtime;
};

template <>
void NeighbourDelete<EeKernel>::operator()(EeKernel* object) const noexcept {
  delete object;
}

Owned<EeKernel> makeEeKernel(PS2Runtime* runtime) { return Owned<EeKernel>(new EeKernel(runtime)); }
void eeWakeDispatcher(EeKernel&) {}
R5900Context* eeCurrentContext(EeKernel&) { return nullptr; }
void eeRaiseInterrupt(EeKernel&, uint32_t, uint32_t) {}
void raiseDmacInterrupt(EeKernel&, uint32_t) {}

void eeKernelReset(EeKernel&, uint8_t*, const R5900Context&) {}
void eeDispatchLoop(EeKernel&) {}
