// The development runner of a translated program: `<program> <prog.elf>`
// loads the ELF the program was translated from as a bare ELF, runs it from
// its entry point on a game thread until it exits, and ends with the guest's
// exit code. The real program's main (app/) replaces this runner.
#include "core/ps2_runtime.h"
#include "core/registrar.h"
#include "kernel_standin.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <program.elf>\n", argv[0]);
    return 2;
  }
  registerTranslatedGuestFunctions();
  const TranslatedProgramInfo& info = translatedProgramInfo();
  try {
    auto runtime = std::make_unique<PS2Runtime>();
    if (!runtime->memory.initialize()) {
      std::fprintf(stderr, "cannot allocate guest memory\n");
      return 1;
    }
    if (!runtime->loadElfFile(argv[1])) return 1;
    R5900Context& ctx = runtime->mainContext;
    if (ctx.pc != info.entry)
      std::fprintf(stderr, "warning: %s was translated from %s (entry 0x%x), this ELF enters at 0x%x\n", argv[0],
                   info.sourceName, info.entry, ctx.pc);
    if (ctx.gpr[kRegSp].u32[0] == 0) ctx.gpr[kRegSp].u64[0] = kStackAreaTop - 0x10;
    velk::standin::runGuestOnGameThread(*runtime, ctx);
    const int32_t code = velk::standin::guestExitCode();
    std::printf("[run] guest exited with code %d\n", code);
    return code < 0 ? 1 : (code & 0xFF);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
