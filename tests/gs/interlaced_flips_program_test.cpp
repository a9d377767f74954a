// The interlaced flip kit program, translated and run on the EE kernel: its
// DISPFB writes reach the GS through guest memory, which notifies the GS of
// each one that moves a frame buffer (once it has stored the new value, so a
// notification's request carries the display as its write left it),
// and the GS asks the threaded backend for a scan-out of each display change
// it does not filter out. With the circuit anti-blur on
// (VEXRA_GS_ANTIDESENFOQUE unset) no scan-out is asked for at the write that
// finds the circuits on two buffers one line apart, half-way through a flip
// (though never twice in a row); with VEXRA_GS_ANTIDESENFOQUE=0 (ctest runs
// the program both ways) every write asks for one. The same setting decides
// what the scan-out shows of the finished pair: circuit 2 read at circuit
// 1's line, or at its own.

#include "e2e_support.h"

#include <velkRuntime/core/neighbour_services.h>
#include <velkRuntime/core/ps2_memory.h>
#include <velkRuntime/gs/gs.h>
#include <velkRuntime/gs/gs_gif_worker.h>
#include <velkRuntime/gs/threaded_backend.h>

#include <cstdlib>
#include <cstring>

namespace {

GSThreadedBackend* g_backend = nullptr;
uint64_t g_requestsBefore = 0;

uint64_t scanOutRequests(const GSThreadedBackend& backend) {
  const GSThreadedBackend::Counters c = backend.counters();
  return c.scanOutsExecuted + c.scanOutsSkipped;
}

TEST(GsInterlacedFlipsProgram, NoScanOutIsAskedForAHalfSetFlip) {
  const char* setting = std::getenv("VEXRA_GS_ANTIDESENFOQUE");
  const bool antiBlur = !(setting && std::strcmp(setting, "0") == 0);
  const E2eRun run = runE2eProgram(TRANSLATED_ELF, 64, [](PS2Runtime& runtime) {
    // Guest memory and the GIF path bound to the GS, as the run loop binds them.
    ASSERT_TRUE(runtime.syncCoreSubsystems());
    auto backend = std::make_unique<GSThreadedBackend>(1);
    g_backend = backend.get();
    runtime.gs->setRasterBackend(std::move(backend));
    // The display the program starts from: both circuits on buffer 0, line 0.
    GsPrivilegedRegisters& registers = runtime.memory.gsPrivilegedRegisters();
    registers.slots[kGsSlotDispfb1].store(10ull << 9);
    registers.slots[kGsSlotDispfb2].store(10ull << 9);
    // The presenter's first picture: the request display changes reuse.
    runtime.gs->presentGsFrame();
    g_backend->Synchronize(1);
    g_requestsBefore = scanOutRequests(*g_backend);
  });
  ASSERT_EQ(run.results[1], 0x600D) << run.result.error;
  ASSERT_EQ(run.results[0], 9);
  GS& gs = *run.runtime->gs;
  gs.gifWorker().stop();  // every display change queued reaches the backend
  ASSERT_EQ(gs.rasterBackend(), g_backend);
  g_backend->Synchronize(0);  // and every scan-out's copy is finished
  // The writes that leave a half-set flip: 1, 3, 5 and 8; 6 leaves one right
  // after a skip.
  EXPECT_EQ(scanOutRequests(*g_backend) - g_requestsBefore, antiBlur ? 5u : 9u)
      << (antiBlur ? "anti-blur on" : "anti-blur off");

  // The last scan-out asked for, at write 9: the pair on buffer 210, whose
  // rows 0 and 1 are red 200 and 100 over black. Circuit 1 blends over
  // circuit 2 at ALP 0x80: read at circuit 1's line, circuit 2 gives the same
  // rows (200 and 100); at its own line, one lower, rows 1 and 2: 100 + (200 -
  // 100) * 128 / 255 = 150 and 0 + 100 * 128 / 255 = 50.
  GsDisplayFrame frame;
  g_backend->latestFrame(&frame);
  ASSERT_EQ(frame.width, 640u);
  ASSERT_EQ(frame.height, 448u);
  EXPECT_EQ(frame.displayFbp, 210u);
  for (const uint32_t x : {0u, 320u, 639u}) {
    EXPECT_EQ(frame.pixels[4 * x], antiBlur ? 200 : 150) << "row 0, column " << x;
    EXPECT_EQ(frame.pixels[4 * (640 + x)], antiBlur ? 100 : 50) << "row 1, column " << x;
  }
}

}  // namespace
