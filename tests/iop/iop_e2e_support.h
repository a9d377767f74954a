// The IOP unit's end-to-end tests: a kit program run on the kernel harness
// with the SIF handlers installed beside the kernel's and the library's.
#pragma once

#include "e2e_support.h"

#include "core/neighbour_services.h"
#include "iop/iop.h"
#include "iop/sif_ee.h"

#include <functional>
#include <string>

inline E2eRun runIopProgram(const std::string& elf, const std::function<void(PS2Runtime&)>& prepare = {}) {
  static const bool installed = (velk::iop::installSifHandlers(), true);
  (void)installed;
  velk::iop::sif::resetSifRpcState();  // each program starts the RPC library afresh
  resetSifRegisters();                 // and the SIF registers as after a boot
  return runE2eProgram(elf, 64, prepare);
}
