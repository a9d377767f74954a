// The audio device on SDL's dummy and disk drivers: format, callback, and (disk)
// the exact bytes that reach the output; on the ALSA driver, what ALSA's own
// library prints while a device is looked for.
#include "host/host.h"
#include "host/audio_pacer.h"
#include "host/audio_thread_priority.h"

#include "../support/temp_folder.h"
#include "realtime_refusal.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velk::host {
namespace {

// A bound for failure only: the callback of a 1024-frame buffer at 48 kHz runs
// every ~21 ms.
constexpr auto kPatience = std::chrono::seconds(5);

struct CallbackCounter {
  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
  int lastFrames = 0;

  void note(int frames) {
    {
      std::lock_guard lock(mutex);
      ++calls;
      lastFrames = frames;
    }
    changed.notify_all();
  }

  bool waitFor(int wanted) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kPatience, [&] { return calls >= wanted; });
  }
};

// A file in a folder of the whole test process, removed when it exits.
std::filesystem::path tempFile(std::string tag) {
  static const test_support::TempFolder folder("vexra-host-audio-");
  if (folder.path().empty()) throw std::runtime_error("no temporary folder for the test");
  std::replace(tag.begin(), tag.end(), '/', '_');
  return folder.path() / (tag + ".raw");
}

constexpr std::size_t kBufferSamples = 1024 * 2;

std::vector<std::int16_t> readRawSamples(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// The samples the disk driver wrote, without the silent buffers SDL writes while
// the device is still paused (between open and resume).
std::vector<std::int16_t> readSamples(const std::filesystem::path& path) {
  std::vector<std::int16_t> samples = readRawSamples(path);
  std::size_t start = 0;
  while (start + kBufferSamples <= samples.size() &&
         std::all_of(samples.begin() + static_cast<std::ptrdiff_t>(start),
                     samples.begin() + static_cast<std::ptrdiff_t>(start + kBufferSamples),
                     [](std::int16_t s) { return s == 0; })) {
    start += kBufferSamples;
  }
  samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(start));
  return samples;
}

TEST(AudioDevice, DummyDriverGivesTheRequestedFormatAndRunsTheCallback) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  CallbackCounter counter;
  std::string error;
  auto device = AudioDevice::open(AudioFormat{}, [&](std::int16_t* samples, int frames) {
    std::fill(samples, samples + frames * 2, std::int16_t{0});
    counter.note(frames);
  }, error);
  ASSERT_NE(device, nullptr) << error;
  EXPECT_EQ(device->driverName(), "dummy");
  EXPECT_EQ(device->obtained().sampleRate, 48000);
  EXPECT_EQ(device->obtained().channels, 2);
  EXPECT_EQ(device->obtained().bufferFrames, 1024);
  EXPECT_TRUE(device->isPaused());

  device->resume();
  EXPECT_FALSE(device->isPaused());
  ASSERT_TRUE(counter.waitFor(2)) << "the audio callback never ran";
  {
    std::lock_guard lock(counter.mutex);
    EXPECT_EQ(counter.lastFrames, 1024);
  }
  {
    // Holding the lock and letting it go leaves the device running.
    AudioDevice::Lock lock(*device);
  }
  const int before = [&] {
    std::lock_guard lock(counter.mutex);
    return counter.calls;
  }();
  ASSERT_TRUE(counter.waitFor(before + 1));
  device->pause();
  EXPECT_TRUE(device->isPaused());
}

class DiskAudio : public testing::Test {
 protected:
  void SetUp() override {
    m_path = tempFile(testing::UnitTest::GetInstance()->current_test_info()->name());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", m_path.c_str(), 1);
  }
  void TearDown() override {
    std::filesystem::remove(m_path);
    unsetenv("SDL_DISKAUDIOFILE");
  }
  std::filesystem::path m_path;
};

// The scheduling of the thread that runs it, as the callback sees it.
struct CallbackScheduling {
  int policy = -1;  // sched_getscheduler's answer, SCHED_RESET_ON_FORK included
  int priority = -1;
};

CallbackScheduling schedulingOfThisThread() {
  CallbackScheduling seen;
  seen.policy = sched_getscheduler(0);
  sched_param parameters{};
  if (sched_getparam(0, &parameters) == 0) seen.priority = parameters.sched_priority;
  return seen;
}

// The samples of the running index the disk tests' callbacks write.
std::int16_t formulaSample(std::int64_t index) { return static_cast<std::int16_t>((index * 7919) % 65536 - 32768); }

std::size_t mismatchesWithTheFormula(const std::vector<std::int16_t>& samples) {
  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i] != formulaSample(static_cast<std::int64_t>(i))) ++mismatches;
  }
  return mismatches;
}

// The disk tests' callback: the formula's samples in running order, so that
// any dropped, repeated or reordered buffer shows; the thread's scheduling
// is noted into `seen` (when given) before the call is counted.
AudioCallback formulaCallback(CallbackCounter& counter, CallbackScheduling* seen = nullptr) {
  return [&counter, seen, next = std::int64_t{0}](std::int16_t* samples, int frames) mutable {
    for (int i = 0; i < frames * 2; ++i) samples[i] = formulaSample(next++);
    if (seen) *seen = schedulingOfThisThread();
    counter.note(frames);
  };
}

TEST_F(DiskAudio, OutputHoldsExactlyWhatTheCallbackWrote) {
  CallbackCounter counter;
  std::string error;
  auto device = AudioDevice::open(AudioFormat{}, formulaCallback(counter), error);
  ASSERT_NE(device, nullptr) << error;
  EXPECT_EQ(device->driverName(), "disk");
  device->resume();
  ASSERT_TRUE(counter.waitFor(4)) << "the audio callback never ran";
  device.reset();  // closes the device and the file

  const std::vector<std::int16_t> samples = readSamples(m_path);
  ASSERT_GE(samples.size(), 3 * kBufferSamples);
  EXPECT_EQ(samples.size() % kBufferSamples, 0u) << "whole 1024-frame stereo buffers";
  EXPECT_EQ(mismatchesWithTheFormula(samples), 0u);
}

// The callback's thread asks for real-time turns a step above the lowest
// priority (where the network streams' threads run), and the request does not
// leak into threads started from it.
TEST_F(DiskAudio, TheCallbackRunsWithRealtimeTurnsWhereTheProcessMayHaveThem) {
  const bool allowed = test::processMayUseRealtimeTurns(1);
  CallbackCounter counter;
  CallbackScheduling seen;  // written by the audio thread before counter.note
  std::string error;
  auto device = AudioDevice::open(AudioFormat{}, formulaCallback(counter, &seen), error);
  ASSERT_NE(device, nullptr) << error;
  device->resume();
  ASSERT_TRUE(counter.waitFor(3)) << "the audio callback never ran";
  device.reset();
  if (allowed) {
    EXPECT_EQ(seen.policy, SCHED_RR | SCHED_RESET_ON_FORK);
    EXPECT_EQ(seen.priority, sched_get_priority_min(SCHED_RR) + 1);
  } else {
    EXPECT_EQ(seen.policy & ~SCHED_RESET_ON_FORK, SCHED_OTHER) << "the process may not, and nothing changed";
  }
  const std::vector<std::int16_t> samples = readSamples(m_path);
  ASSERT_GE(samples.size(), 2 * kBufferSamples);
  EXPECT_EQ(mismatchesWithTheFormula(samples), 0u);
}

// Without CAP_SYS_NICE and with RLIMIT_RTPRIO and RLIMIT_NICE at 0 (an
// ordinary user's process) every request is refused: SDL's own nice value
// and our real-time turns. The sound still runs, sample for sample.
int runRefusedDevice(const std::filesystem::path& output) {
  if (const int failed = test::takeOrdinaryUsersRights()) return failed;
  if (test::processMayUseRealtimeTurns(1)) return 13;
  if (requestRealtimeTurns(1)) return 14;

  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
  CallbackCounter counter;
  CallbackScheduling seen;
  std::string error;
  auto device = AudioDevice::open(AudioFormat{}, formulaCallback(counter, &seen), error);
  if (!device) return 15;
  device->resume();
  if (!counter.waitFor(4)) return 16;
  device.reset();
  if ((seen.policy & ~SCHED_RESET_ON_FORK) != SCHED_OTHER) return 17;
  const std::vector<std::int16_t> samples = readSamples(output);
  if (samples.size() < 3 * kBufferSamples) return 18;
  if (mismatchesWithTheFormula(samples) != 0) return 19;
  std::fprintf(stderr, "refused and still playing\n");
  return 0;
}

TEST(AudioDevice, ARefusedRequestForRealtimeTurnsLeavesTheSoundRunning) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::filesystem::path output = tempFile("refused");
  // Exit codes 10-19 say which step failed (runRefusedDevice).
  EXPECT_EXIT(std::exit(runRefusedDevice(output)), testing::ExitedWithCode(0), "refused and still playing");
  std::filesystem::remove(output);
}

struct GainCase {
  float gain;
  std::vector<std::int16_t> out;
};

void PrintTo(const GainCase& gainCase, std::ostream* out) { *out << "gain " << gainCase.gain; }

class DiskAudioGain : public DiskAudio, public testing::WithParamInterface<GainCase> {};

// Inputs cycled through every buffer; outputs are x * gain rounded to nearest
// with halves away from zero, clamped to 16 bits.
const std::vector<std::int16_t> kGainInput{0, 1, -1, 16384, -16385, 32767, -32768, 12345, -3};

INSTANTIATE_TEST_SUITE_P(
    Table, DiskAudioGain,
    testing::Values(GainCase{1.0f, kGainInput},
                    GainCase{0.0f, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
                    GainCase{0.5f, {0, 1, -1, 8192, -8193, 16384, -16384, 6173, -2}},
                    GainCase{2.0f, {0, 2, -2, 32767, -32768, 32767, -32768, 24690, -6}}),
    [](const testing::TestParamInfo<GainCase>& info) {
      return "Gain" + std::to_string(static_cast<int>(info.param.gain * 100));
    });

TEST_P(DiskAudioGain, GainScalesRoundsAndClamps) {
  CallbackCounter counter;
  std::size_t next = 0;
  std::string error;
  auto device = AudioDevice::open(AudioFormat{}, [&](std::int16_t* samples, int frames) {
    for (int i = 0; i < frames * 2; ++i) samples[i] = kGainInput[next++ % kGainInput.size()];
    counter.note(frames);
  }, error);
  ASSERT_NE(device, nullptr) << error;
  device->setGain(GetParam().gain);
  EXPECT_EQ(device->gain(), GetParam().gain);
  device->resume();
  ASSERT_TRUE(counter.waitFor(2));
  device.reset();

  // Gain 0 output is all silence, which readSamples would strip whole.
  const std::vector<std::int16_t> samples =
      GetParam().gain == 0.0f ? readRawSamples(m_path) : readSamples(m_path);
  ASSERT_GE(samples.size(), kBufferSamples);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    ASSERT_EQ(samples[i], GetParam().out[i % kGainInput.size()]) << "sample " << i;
  }
}

TEST(AudioDevice, BadRequestsAreRefusedWithAMessage) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::string error;
  EXPECT_EQ(AudioDevice::open(AudioFormat{}, nullptr, error), nullptr);
  EXPECT_FALSE(error.empty());
  error.clear();
  AudioFormat bad;
  bad.bufferFrames = 0;
  EXPECT_EQ(AudioDevice::open(bad, [](std::int16_t*, int) {}, error), nullptr);
  EXPECT_FALSE(error.empty());
  error.clear();
  bad = AudioFormat{};
  bad.sampleRate = -48000;
  EXPECT_EQ(AudioDevice::open(bad, [](std::int16_t*, int) {}, error), nullptr);
  EXPECT_FALSE(error.empty());
}

TEST(AudioDevice, NegativeOrNonFiniteGainMeansSilence) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::string error;
  auto device = AudioDevice::open(AudioFormat{}, [](std::int16_t*, int) {}, error);
  ASSERT_NE(device, nullptr) << error;
  device->setGain(-1.0f);
  EXPECT_EQ(device->gain(), 0.0f);
  device->setGain(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(device->gain(), 0.0f);
  device->setGain(0.25f);
  EXPECT_EQ(device->gain(), 0.25f);
}

// What reaches standard error (the descriptor, as ALSA's own printer writes
// to it) while the capture lives.
class StandardErrorCapture {
 public:
  explicit StandardErrorCapture(std::filesystem::path path) : m_path(std::move(path)) {
    std::fflush(stderr);
    m_saved = dup(2);
    const int file = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, 2);
    close(file);
  }
  ~StandardErrorCapture() {
    restore();
    std::filesystem::remove(m_path);
  }
  std::string take() {
    restore();
    std::ifstream in(m_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  void restore() {
    if (m_saved < 0) return;
    std::fflush(stderr);
    dup2(m_saved, 2);
    close(m_saved);
    m_saved = -1;
  }
  std::filesystem::path m_path;
  int m_saved = -1;
};

// ALSA's library prints its own lines when it cannot open a device (on a
// machine without a sound card, eight of them); a broken configuration makes
// it print on any machine. While SDL looks for the device, and gives up, they
// are held back: the caller's message is the one line the player sees. Then
// ALSA prints as before.
TEST(AudioDevice, AlsaLinesAreHeldBackWhileTheDeviceIsLookedFor) {
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!alsa) GTEST_SKIP() << "libasound is not installed";
  const std::filesystem::path config = tempFile("asound.conf");
  std::ofstream(config) << "pcm.default { type\n";  // cut short
  setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  setenv("SDL_AUDIODRIVER", "alsa", 1);

  std::string error;
  std::string printed;
  {
    StandardErrorCapture capture(tempFile("stderr-open"));
    EXPECT_EQ(AudioDevice::open(AudioFormat{}, [](std::int16_t*, int) {}, error), nullptr);
    printed = capture.take();
  }
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(printed.find("ALSA lib"), std::string::npos) << printed;

  // ALSA's printer is back once the device is given up.
  using PcmOpen = int (*)(void** pcm, const char* name, int stream, int mode);
  const auto pcmOpen = reinterpret_cast<PcmOpen>(dlsym(alsa, "snd_pcm_open"));
  ASSERT_NE(pcmOpen, nullptr);
  {
    StandardErrorCapture capture(tempFile("stderr-after"));
    void* pcm = nullptr;
    EXPECT_LT(pcmOpen(&pcm, "default", 0, 0), 0);  // playback, blocking
    printed = capture.take();
  }
  EXPECT_NE(printed.find("ALSA lib"), std::string::npos) << printed;

  unsetenv("ALSA_CONFIG_PATH");
  std::filesystem::remove(config);
  dlclose(alsa);
}

// The card's clock for a driver without one, on a clock of the test's: 1024
// frames at 48 kHz are 21333333.3 ns, so block k is due at the start plus
// k × 64000000 / 3 ns (rounded down).
constexpr std::int64_t kStart = 5'000'000'000;
std::int64_t cardDue(std::int64_t block) { return kStart + block * 64'000'000 / 3; }

TEST(AudioBlockPacer, ADriverThatAsksEarlyWaitsForTheCardsBlocks) {
  // The dummy driver's own rhythm: the next request 21 ms after the last
  // block went out. Held to the card's pace, 100 s hold 4687.5 blocks.
  AudioBlockPacer pacer(48000, 1024);
  std::int64_t now = kStart;
  for (std::int64_t block = 0; block < 4688; ++block) {
    const AudioBlockPacer::Turn turn = pacer.next(now);
    ASSERT_EQ(turn.blocks, 1) << block;
    ASSERT_EQ(turn.dueNs, cardDue(block)) << block;
    now = std::max(now, turn.dueNs) + 21'000'000;
  }
  EXPECT_LE(cardDue(4687) - kStart, 100'000'000'000);
  EXPECT_GT(cardDue(4688) - kStart, 100'000'000'000);
}

TEST(AudioBlockPacer, ADriverThatComesLateIsGivenWhatTheCardPlayedMeanwhile) {
  struct Case {
    const char* name;
    std::int64_t periodNs;  // between the driver's requests
    int mostAtOnce;
  } cases[] = {
      {"a little late each time", 21'500'000, 2},  // 0.17 ms behind each turn: one more block now and then
      {"far behind each time", 40'000'000, 2},      // a loaded machine: nearly two blocks a turn
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioBlockPacer pacer(48000, 1024);
    std::int64_t handed = 0;
    int mostAtOnce = 0;
    std::int64_t now = kStart;
    for (; now < kStart + 60'000'000'000; now += c.periodNs) {
      const AudioBlockPacer::Turn turn = pacer.next(now);
      ASSERT_EQ(turn.dueNs, now);
      handed += turn.blocks;
      mostAtOnce = std::max(mostAtOnce, turn.blocks);
    }
    const std::int64_t last = now - c.periodNs;
    // Every block the card played by the last request, and none more.
    EXPECT_EQ(handed, (last - kStart) * 3 / 64'000'000 + 1);
    EXPECT_EQ(mostAtOnce, c.mostAtOnce);
  }
}

TEST(AudioBlockPacer, AStallIsMadeUpToEightBlocksAndALongerOneStartsAfresh) {
  AudioBlockPacer pacer(48000, 1024);
  EXPECT_EQ(pacer.next(kStart).blocks, 1);
  // 100 ms later: blocks 1 to 4 (due at 21.3, 42.7, 64 and 85.3 ms) were played.
  AudioBlockPacer::Turn turn = pacer.next(kStart + 100'000'000);
  EXPECT_EQ(turn.blocks, 4);
  EXPECT_EQ(turn.dueNs, kStart + 100'000'000);
  // Block 5 is due at 106.7 ms.
  EXPECT_EQ(pacer.next(kStart + 101'000'000).dueNs, cardDue(5));
  // Eight blocks behind are made up; nine are not: the card starts afresh.
  EXPECT_EQ(pacer.next(cardDue(13)).blocks, 8);
  const std::int64_t stall = cardDue(23);
  turn = pacer.next(stall);
  EXPECT_EQ(turn.blocks, 1);
  EXPECT_EQ(turn.dueNs, stall);
  EXPECT_EQ(pacer.next(stall + 1).dueNs, stall + 64'000'000 / 3);
}

}  // namespace
}  // namespace velk::host
