// The host stream's capture on a disk that stops taking data (in a process
// of its own: the capture opens once per process): the capture is a pipe
// that nobody reads, so every write to it blocks once the pipe is full. The
// audio callbacks go on all the same, since the writes happen on the
// capture's own thread; what the ring cannot hold is dropped and counted.

#include <velkRuntime/core/neighbour_services.h>

#include "../support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>
#include <utility>
#include <vector>

TEST(CaptureFeed, AStalledCaptureFileNeverHoldsUpTheAudioCallback) {
  // The capture opens once per process: a repeated run has had its turn.
  static bool ranBefore = false;
  if (std::exchange(ranBefore, true)) GTEST_SKIP() << "the capture opened once in this process already";
  const test_support::TempFolder folder("vexra-media-feed-");
  ASSERT_FALSE(folder.path().empty());
  const auto path = folder.path() / "capture.wav";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // A reader that never reads: the capture's open succeeds, its writes fill
  // the pipe's 64 KB and then block.
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  setenv("VELK_SALIDA_WAV", path.c_str(), 1);
  ASSERT_TRUE(openAudioCapture());

  // 200 callbacks of 1024 frames: 800 KB, far more than the pipe holds.
  std::atomic<int> returned{0};
  auto callbacks = std::async(std::launch::async, [&] {
    std::vector<int16_t> frames(2 * 1024);
    for (int i = 0; i < 200; ++i) {
      audioStreamCallback(frames.data(), 1024);
      returned.fetch_add(1);
    }
  });
  // A generous deadline for a loaded machine; a callback that writes the
  // file itself never gets past the full pipe.
  const bool done = callbacks.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  EXPECT_TRUE(done) << "callbacks returned: " << returned.load();
  EXPECT_EQ(returned.load(), done ? 200 : returned.load());

  // Read the pipe to its end so that the writer can finish, then close.
  std::thread drain([&] {
    fcntl(reader, F_SETFL, 0);
    char buffer[65536];
    while (read(reader, buffer, sizeof buffer) > 0) {
    }
  });
  callbacks.wait();
  testing::internal::CaptureStderr();
  closeSoundFiles();
  const std::string text = testing::internal::GetCapturedStderr();
  drain.join();
  close(reader);
  EXPECT_FALSE(isAudioCaptureOpen());
  EXPECT_NE(text.find("tramas perdidas"), std::string::npos) << "the frames a stalled disk cost are told: " << text;
}
