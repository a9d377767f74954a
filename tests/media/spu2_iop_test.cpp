// The SPU2 driven from the IOP: tests/media/irx/spu2_probe.c, built with
// tools/iop-cc, runs on the IOP machine behind a facade and programs the
// chip through its register window and IOP DMA channel 4 as a sound driver
// does. What the registers and interrupts answered comes back through its
// RPC server; what the chip played, from the SPU2's WAV dump (VELK_SPU2_WAV)
// of the engine running on its own thread.
#include "../iop/fake_host.h"
#include "tone_analysis.h"
#include "../support/temp_folder.h"
#include "../support/test_time.h"

#include "iop/iop_facade.h"
#include "iop/iop_machine.h"
#include "iop/iop_timers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include <velkRuntime/media/spu2.h>
#include <velkRuntime/media/wav_file.h>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kProbeAt = FakeIopHost::kBase + 0x4000;  // the module's image in EE memory
constexpr double kToneHz = 0x800 * 48'000.0 / (4096 * 28);
// 7 << 12 at a voice volume of 0x2000 (half), every other volume unity
// (0x3FFF and 0x7FFF are one step short of it).
constexpr int kLevel = (7 << 12) / 2;

std::vector<uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(Spu2FromTheIop, AModulesVoiceIsHeardAtItsPitchAndLevelAndTheRegistersAnswerIt) {
  const test_support::TempFolder folder("vexra-spu2-iop-");
  ASSERT_FALSE(folder.path().empty());
  const fs::path dump = folder.path() / "spu2.wav";
  ::setenv("VELK_SPU2_WAV", dump.c_str(), 1);

  FakeIopHost host;
  const std::vector<uint8_t> irx = readFile(SPU2_PROBE_IRX);
  ASSERT_FALSE(irx.empty());
  ASSERT_LE(irx.size() + 0x4000, host.ee.size());
  std::memcpy(host.at(kProbeAt, irx.size()), irx.data(), irx.size());

  std::vector<uint32_t> r(16, 0);
  {
    IopFacade iop(host);
    ASSERT_GT(iop.loadModuleBuffer(kProbeAt, nullptr, 0).moduleId, 0)
        << (host.logs.empty() ? "" : host.logs.back().second);
    auto ask = [&] {
      velk::iop::IopRpcRequest call;
      call.sid = 0x7A50;
      call.receiveAddress = FakeIopHost::kBase;
      call.receiveSize = 64;
      if (!iop.callRpc(call).handled) return false;
      for (int i = 0; i < 16; ++i) r[i] = host.word(FakeIopHost::kBase + 4 * i);
      return r[0] == 0x5B20'0000u + 16;
    };
    // The IOP in steps of an eighth of a frame; after each the engine
    // catches up with it, as it does in a run paced by the wall clock.
    Spu2& spu = iop.emulator().impl->bus.spu2();
    uint64_t target = 0;
    auto step = [&] {
      if (::testing::Test::HasFatalFailure()) return;
      iop.advance(velk::iop::kIopFrameCycles);
      target = spu.publishedIopCycle.load() / velk::media::kIopCyclesPerSample;
      for (int wait = 0; wait < vexra_test::scaledPasses(10'000) && spu.synthSampleTime.load() < target; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // A step the engine never caught up with would pace the rest wrongly.
      ASSERT_GE(spu.synthSampleTime.load(), target) << "the engine did not render up to the IOP's time";
    };
    // The probe needs 270 ms; then a tenth of a second more.
    for (int n = 0; n < 8 * 60 && !ask(); ++n) step();
    ASSERT_EQ(r[0], 0x5B20'0000u + 16) << "the probe finished";
    for (int n = 0; n < 8 * 6; ++n) step();
    ASSERT_GE(spu.synthSampleTime.load(), target) << "the engine rendered up to the IOP's time";
  }
  ::unsetenv("VELK_SPU2_WAV");

  EXPECT_EQ(r[1] & 0x80, 0x80u) << "STATX after a DMA";
  EXPECT_EQ(r[2], 0x6000u + 24) << "TSA advanced by the words moved";
  EXPECT_EQ(r[3], 1u) << "channel 4's completion interrupt";
  EXPECT_EQ(r[4], 0x2222'1111u) << "data-port words read back by DMA";
  EXPECT_EQ(r[5], 0x4444'3333u);
  EXPECT_EQ(r[6], 1u) << "the voice that fetched the block at IRQA raised the interrupt";
  EXPECT_EQ(r[7] & 0x4, 0x4u) << "core 0's IRQ status bit";
  EXPECT_GE(r[8], 0x7FF0u) << "the tone's envelope held at its top";
  EXPECT_LE(r[8], 0x7FFFu);
  EXPECT_EQ(r[9], 0x6000u) << "the tone's voice is in its looping block";
  EXPECT_EQ(r[10] & 3, 3u) << "both voices passed a loop end";
  EXPECT_EQ(r[11], 0u) << "a loop end without repeat ends the voice";

  // The first engine of the process writes the named file, a later one
  // (this case run again in the same process) a numbered one beside it: one
  // engine ran, so the folder holds one dump of either name.
  std::vector<fs::path> dumps;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder.path())) dumps.push_back(entry.path());
  ASSERT_EQ(dumps.size(), 1u);
  const std::string name = dumps[0].filename().string();
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(spu2(-[0-9]+)?\.wav)"))) << name;
  velk::media::WavSound sound;
  const std::vector<uint8_t> bytes = readFile(dumps[0]);
  fs::remove(dumps[0]);
  ASSERT_TRUE(velk::media::readWavFile(bytes.data(), bytes.size(), sound));
  const std::vector<int16_t> left = tone_test::channel(sound.samples, 0), right = tone_test::channel(sound.samples, 1);
  const std::vector<tone_test::Tone> tones = tone_test::findTones(left);
  ASSERT_EQ(tones.size(), 1u);
  const tone_test::Tone& tone = tones[0];
  EXPECT_NEAR(tone.frequency, kToneHz, 0.002 * kToneHz);
  EXPECT_GE(tone.peak, kLevel * 99 / 100);
  EXPECT_LE(tone.peak, kLevel * 101 / 100);
  EXPECT_EQ(tone_test::peakOf(right, tone.first, tone.end), tone.peak);
  EXPECT_NEAR(tone.seconds(), 0.27, 0.015) << "keyed off 270 ms after its KON";
}
