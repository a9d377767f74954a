// initialize and the destructor with a real window (Xvfb) and SDL's dummy
// audio driver: the host-UI callbacks, the audio callback armed by initialize
// and disarmed by the destructor, and the sound dump's WAV header.

#include <velkRuntime/core/host_state.h>
#include <velkRuntime/core/neighbour_services.h>
#include <velkRuntime/core/ps2_runtime.h>
#include <velkRuntime/gs/gs.h>

#include "../support/card_folders.h"
#include "../support/test_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

namespace {

int g_init = 0, g_shutdown = 0;
void* g_shutdownUser = nullptr;
void onInit(PS2Runtime*, void*) { ++g_init; }
void onShutdown(PS2Runtime*, void* user) {
  ++g_shutdown;
  g_shutdownUser = user;
}

// Waits (bounded, 10 s scaled) until the audio thread has run the callback `count` more times.
bool waitForCallbacks(uint64_t from, uint64_t count) {
  for (int i = 0; i < vexra_test::scaledPasses(1000); ++i) {
    if (audioCallbackCount() >= from + count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

uint32_t le32(const std::vector<char>& b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Every runtime below resets the IOP, whose card server makes the memory
// card folders: in a temporary folder, not the working one that the other
// tests of this build share.
void initializeArmsAndDestructorDisarms() {
  const test_support::TempCardFolders cards("vexra-lifecycle-");
  ASSERT_FALSE(cards.path().empty());
  const std::string wav = (cards.path() / "core_lifecycle_dump.wav").string();
  setenv("VELK_SALIDA_WAV", wav.c_str(), 1);
  setenv("VELK_VOLUMEN", "150", 1);
  int user = 0;
  {
    PS2Runtime runtime;
    runtime.setHostCallbacks(&onInit, nullptr, &onShutdown, &user);
    ASSERT_TRUE(runtime.initialize("Vexra prueba"));
    EXPECT_EQ(g_init, 1);
    EXPECT_NE(runtime.hostWindow(), nullptr);
    ASSERT_TRUE(runtime.isAudioReady());
    EXPECT_TRUE(isAudioStreamStarted());
    EXPECT_EQ(masterVolumePercent(), 100);
    EXPECT_TRUE(isAudioCaptureOpen());
    EXPECT_TRUE(waitForCallbacks(audioCallbackCount(), 3)) << "audio callback never armed";
    EXPECT_EQ(runtime.getDisplaySettings().width, 960);
    EXPECT_EQ(g_shutdown, 0);
  }
  EXPECT_EQ(g_shutdown, 1);
  EXPECT_EQ(g_shutdownUser, &user);
  EXPECT_FALSE(isAudioCaptureOpen());
  // Disarmed: no callback runs after the destructor.
  uint64_t after = audioCallbackCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(audioCallbackCount(), after);
  // The dump is a complete WAV file whose sizes match its length.
  std::ifstream file(wav, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 44u);
  EXPECT_EQ(std::string(bytes.data(), 4), "RIFF");
  EXPECT_EQ(std::string(bytes.data() + 8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(bytes, 24), 48000u);
  EXPECT_EQ(le32(bytes, 40), bytes.size() - 44);
  EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
  EXPECT_GT(bytes.size(), 44u + 4096u);
  std::remove(wav.c_str());
}

// The sound capture is opened once per process, by its first initialize:
// the case runs in a fresh copy of this program, whatever cases ran before.
TEST(Lifecycle, InitializeArmsAndDestructorDisarms) {
  EXPECT_EXIT(
      {
        initializeArmsAndDestructorDisarms();
        std::fflush(nullptr);
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Lifecycle, SetHostCallbacksTwiceCallsFirstShutdownOnce) {
  const test_support::TempCardFolders cards("vexra-lifecycle-");
  int first = 1, second = 2;
  g_shutdown = 0;
  PS2Runtime runtime;
  runtime.setHostCallbacks(&onInit, nullptr, &onShutdown, &first);
  ASSERT_TRUE(runtime.initialize("Vexra"));
  runtime.setHostCallbacks(&onInit, nullptr, &onShutdown, &second);
  EXPECT_EQ(g_shutdown, 1);
  EXPECT_EQ(g_shutdownUser, &first);
  runtime.setHostCallbacks(&onInit, nullptr, &onShutdown, &second);
  EXPECT_EQ(g_shutdown, 1);  // the new shutdown callback is not armed
}

TEST(Lifecycle, NoInitCallbackNoShutdown) {
  const test_support::TempCardFolders cards("vexra-lifecycle-");
  g_shutdown = 0;
  {
    PS2Runtime runtime;
    runtime.setHostCallbacks(nullptr, nullptr, &onShutdown, nullptr);
    ASSERT_TRUE(runtime.initialize("Vexra"));
  }
  EXPECT_EQ(g_shutdown, 0);
}

// A second initialize keeps the audio device it opened: the same device,
// its callback still running (each call once opened a new stream over the
// old one).
TEST(Lifecycle, AudioDeviceIsOpenedOnce) {
  const test_support::TempCardFolders cards("vexra-lifecycle-");
  PS2Runtime runtime;
  ASSERT_TRUE(runtime.initialize("Vexra"));
  ASSERT_TRUE(runtime.isAudioReady());
  const velk::host::AudioDevice* first = runtime.audioDevice.get();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(runtime.initialize("Vexra"));
  EXPECT_EQ(runtime.audioDevice.get(), first);
  EXPECT_TRUE(runtime.isAudioReady());
  EXPECT_TRUE(waitForCallbacks(audioCallbackCount(), 3)) << "audio callback stopped";
}

// Without guest memory the sync fails; with it the first call binds the GS
// to the memory and resets it, and a second call over the same buffers
// resets nothing: the GS keeps its registers and its local memory.
TEST(Lifecycle, SyncBeforeMemoryFails) {
  const test_support::TempCardFolders cards("vexra-lifecycle-");
  PS2Runtime runtime;
  EXPECT_FALSE(runtime.syncCoreSubsystems());
  ASSERT_TRUE(runtime.memory.initialize());
  EXPECT_TRUE(runtime.syncCoreSubsystems());
  EXPECT_EQ(runtime.syncedRdram, runtime.memory.getRDRAM());
  EXPECT_EQ(runtime.syncedVram, runtime.memory.getVRAM());

  constexpr uint32_t kFrame1 = 0x4C, kXyOffset1 = 0x18;
  runtime.gs->writeRegister(kFrame1, 0x0000'0000'0A05'0123ull);
  runtime.gs->writeRegister(kXyOffset1, 0x0000'8000'0000'6000ull);
  runtime.gs->WriteVram(0, 0, 10, 3, 4, 0x1234'5678u);  // PSMCT32, a pixel of a 640-wide buffer
  const GSContext before = runtime.gs->context(0);
  const uint64_t generation = runtime.gs->stateGeneration();
  ASSERT_EQ(runtime.gs->ReadVram(0, 0, 10, 3, 4), 0x1234'5678u);

  EXPECT_TRUE(runtime.syncCoreSubsystems());
  EXPECT_TRUE(runtime.gs->context(0) == before);
  EXPECT_EQ(runtime.gs->stateGeneration(), generation);
  EXPECT_EQ(runtime.gs->ReadVram(0, 0, 10, 3, 4), 0x1234'5678u);
  EXPECT_EQ(runtime.syncedRdram, runtime.memory.getRDRAM());
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // A case's own process starts this program afresh (the threads of the
  // window and the audio device are not forked).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  return RUN_ALL_TESTS();
}
