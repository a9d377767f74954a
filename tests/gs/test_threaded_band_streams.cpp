// The whole threaded path against the plain software backend on random
// streams (render-to-texture, layout changes, uploads, copies, clears, reads),
// with band heights that spread every frame over all the workers. With the
// default height of 32 rows a frame of 150 rows has five bands, so with 16
// workers eleven of them never draw; with bands of 2 rows every worker owns
// rows of every frame, and a draw's rows go to many workers at once.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gs/threaded_backend.h"
#include "gs_command_stream.h"

namespace {

struct Setting {
  uint32_t workers;
  const char* bandRows;  // VELK_GS_BANDA, a power of two here
};

TEST(GsThreadedBandStreams, EqualsThePlainBackendWithNarrowAndMiddleBands) {
  const Setting settings[] = {{2, "2"}, {4, "2"}, {16, "2"}, {4, "8"}, {16, "8"}, {3, "4"}};
  GsStreamOptions options;
  if (kGsUnderThreadSanitizer) options.operations = 60;
  const uint64_t seeds = kGsUnderThreadSanitizer ? 1 : 3;
  for (const Setting& s : settings) {
    setenv("VELK_GS_BANDA", s.bandRows, 1);
    for (uint64_t seed = 1; seed <= seeds; ++seed) {
      SCOPED_TRACE(testing::Message() << s.workers << " workers, bands of " << s.bandRows << " rows, seed " << seed);
      const uint64_t streamSeed = seed * 977 + s.workers * 13 + uint64_t(std::atoi(s.bandRows));
      const std::vector<GsStreamOp> stream = makeGsCommandStream(streamSeed, options);
      // VRAM 0 for the plain backend, 1 for the threaded one; answers alike.
      GsTestVram vram[2];
      for (size_t i = 0; i < kGsVramBytes; ++i) vram[0].bytes[i] = uint8_t(((i * 2654435761u) >> 13) ^ seed);
      vram[1].bytes = vram[0].bytes;
      std::vector<uint32_t> answers[2];
      GSCpuBackend plain;
      plain.Initialize(vram[0].data(), kGsVramBytes);
      applyGsCommandStream(plain, stream, answers[0]);
      {
        testing::internal::CaptureStderr();
        GSThreadedBackend threaded(s.workers);
        // The band renderer says what it was made with.
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("[gs:bandas] " + std::to_string(s.workers) + " hilos, bandas de " + s.bandRows + " filas"),
                  std::string::npos)
            << said;
        threaded.Initialize(vram[1].data(), kGsVramBytes);
        applyGsCommandStream(threaded, stream, answers[1]);
      }
      ASSERT_EQ(answers[0], answers[1]);
      ASSERT_TRUE(vram[0].bytes == vram[1].bytes);
    }
  }
  unsetenv("VELK_GS_BANDA");
}

}  // namespace
