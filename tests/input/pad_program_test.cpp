// A translated kit program calling the pad library by name on the real EE
// kernel, with keys held on fake devices: the port comes up digital, turns
// analogue with pressures after the commands the game waits on, and its
// vibration command reaches the gamepad.

#include "e2e_support.h"
#include "input_fixture.h"

namespace velk::input::testing {
namespace {

using Bytes = std::vector<uint8_t>;

class PadProgram : public InputTest {
 protected:
  Bytes guestBytes(const E2eRun& run, const char* symbol, size_t offset, size_t count) {
    const auto symbols = readElfSymbols(TRANSLATED_ELF);
    const uint8_t* ram = run.runtime->memory.getRDRAM();
    const uint32_t address = (symbols.at(symbol).address & 0x1FF'FFFFu) + static_cast<uint32_t>(offset);
    return Bytes(ram + address, ram + address + count);
  }
};

TEST_F(PadProgram, AGameBringsItsPadUpAndReadsIt) {
  installInputHandlers();
  writeControls(std::string(defaultControlsText()));
  devices->keys = {host::Key::X, host::Key::Z, host::Key::Right};  // cross, square, right
  devices->plugPad(0);
  const E2eRun run = runE2eProgram(TRANSLATED_ELF);
  const std::vector<int32_t>& r = run.results;
  EXPECT_EQ(r[0], 1);
  EXPECT_EQ(r[1], 1);
  EXPECT_EQ(r[2], 6);
  EXPECT_EQ(r[3], 1);
  EXPECT_EQ(r[4], 4);
  EXPECT_EQ(r[5], 1);
  EXPECT_EQ(r[6], 5);
  EXPECT_EQ(r[7], 0) << "stable at the first poll after the answer of 5";
  EXPECT_EQ(r[8], 7);
  EXPECT_EQ(r[9], 1);
  EXPECT_EQ(r[10], 1) << "one more 5, then 6";
  EXPECT_EQ(r[11], 1);
  EXPECT_EQ(r[13], 1);
  EXPECT_EQ(r[14], 1);
  EXPECT_EQ(r[15], 0x4000);
  const uint16_t word = static_cast<uint16_t>(~(0x4000 | 0x8000 | 0x0020));
  const uint8_t lo = word & 0xFF, hi = word >> 8;
  // Digital: no pressures; the left stick still written (right arrow).
  EXPECT_EQ(guestBytes(run, "blocks", 0, 32),
            (Bytes{0x00, 0x41, lo, hi, 0x80, 0x80, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0, 0,
                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Analogue with pressures: right, cross and square at 255.
  EXPECT_EQ(guestBytes(run, "blocks", 32, 20),
            (Bytes{0x00, 0x73, lo, hi, 0x80, 0x80, 0xFF, 0x80, 255, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0}));
  // Only cross's pressure once the mask names cross alone.
  EXPECT_EQ(guestBytes(run, "blocks", 64 + 8, 12), (Bytes{0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0}));

  EXPECT_EQ(r[16], 2);
  EXPECT_EQ(r[17], 1);
  EXPECT_EQ(r[18], 1);
  EXPECT_EQ(r[19], 1);
  ASSERT_EQ(devices->rumbles.size(), 1u) << "the same motors twice: sent once";
  EXPECT_FLOAT_EQ(devices->rumbles[0].low, 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(devices->rumbles[0].high, 0.6f);

  EXPECT_EQ(r[20], 1);
  EXPECT_EQ(r[21], 0);
  EXPECT_EQ(r[22], 0);
  const Bytes name = guestBytes(run, "stateName", 0, 13);
  EXPECT_EQ(std::string(name.begin(), name.end()), std::string("DISCONNECTED\0", 13));
  EXPECT_EQ(r[23], 2);
  EXPECT_EQ(r[25], r[24] + 1);
}

}  // namespace
}  // namespace velk::input::testing
