// SIF commands and DMA between a translated EE program and an IOP module of
// our own (tests/iop/irx/sifpeer.c): the EE's command reaches the module's
// handler with its extra data already in IOP memory; the module's thread,
// woken by another command, sends DMA and commands back on the IOP's own
// time, and the EE's handlers see each command after every write the module
// made before it, the later of two writes to one buffer winning; the module
// does the same inside an EE call. Run with the IOP on the game thread and
// on its own host thread, where every write and command the module makes is
// queued until the EE's next barrier: the same answers in both.
#include "iop_e2e_support.h"
#include "sifpeer_expectations.h"

namespace fs = std::filesystem;

namespace {

TEST(IopE2eIrxSif, CommandsAndDmaBothWays) {
  const IopTestFolders folders("vexra-irx-sif-");
  const fs::path& root = folders.path();
  ASSERT_FALSE(root.empty());
  fs::copy_file(SIFPEER_IRX, root / "host" / "sifpeer.irx");

  ::testing::internal::CaptureStderr();
  const E2eRun run = runIopProgramIn(TRANSLATED_ELF, root);
  const std::string err = ::testing::internal::GetCapturedStderr();
  expectSifPeerResults(run.results, err);
}

}  // namespace
