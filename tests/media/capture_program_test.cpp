// The real program on the demo disc with VELK_SALIDA_WAV: ended by SIGTERM
// (as Ctrl-C or a session's end would), it leaves a complete WAV file of what
// the host stream played, its sizes patched to the frames written.

#include "demo_program.h"
#include "support/temp_folder.h"

#include <velkRuntime/media/wav_file.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

}  // namespace

TEST(CaptureProgram, SigtermLeavesACompleteCapture) {
  const test_support::TempFolder folder("vexra-captura-");
  const fs::path& dir = folder.path();
  ASSERT_FALSE(dir.empty());
  const fs::path capture = dir / "salida.wav";
  std::string log;
  {
    demo_test::DemoProgram demo(dir, {"VELK_SALIDA_WAV=" + capture.string(), "VELK_LOG=0",
                                      "VEXRA_CIERRE_TRAS_PASADAS=1000000"});  // a bound; SIGTERM ends the run
    // Once the demo draws and the capture has been patched once (a second
    // of callbacks), the stream has been playing for a while.
    ASSERT_TRUE(demo.waitForLine("demo: dibujando")) << demo.log();
    ASSERT_TRUE(demo_test::waitFor([&] { return fs::exists(capture) && fs::file_size(capture) > 44; })) << demo.log();
    EXPECT_EQ(demo.stop(), 0) << "SIGTERM ends the run as closing the window does\n" << demo.log();
    log = demo.log();
  }

  std::ifstream in(capture, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GE(bytes.size(), 44u) << log;
  EXPECT_EQ(le32(bytes, 4), bytes.size() - 8) << "RIFF size patched at the end";
  EXPECT_EQ(le32(bytes, 40), bytes.size() - 44) << "data size patched at the end";
  velk::media::WavSound sound;
  ASSERT_TRUE(velk::media::readWavFile(bytes.data(), bytes.size(), sound));
  EXPECT_EQ(sound.sampleRate, 48'000u);
  EXPECT_EQ(sound.channels, 2);
  EXPECT_GT(sound.frames(), 0u) << log;
  EXPECT_EQ(sound.frames() % 1024, 0u) << "whole callbacks";
}
