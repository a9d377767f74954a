#pragma once
// A photo target that stalls: while a PhotoHold lives, every photo writer
// stops just before it writes its file, as on a disk that no longer answers,
// until the test lets it go. A watchdog lets it go after two minutes
// (scaled), so that code which waits for the writer without a bound returns
// late and fails its test instead of hanging it.

#include "present/present.h"

#include "../support/test_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace velk {

class PhotoHold {
 public:
  PhotoHold() {
    State& s = state();
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      s.held = 0;
      s.released = false;
    }
    setPhotoWriteHoldForTest(&holdHere);
    m_watchdog = std::thread([&s] {
      std::unique_lock<std::mutex> lock(s.mutex);
      s.changed.wait_for(lock, std::chrono::seconds(vexra_test::scaledSeconds(120)), [&] { return s.released; });
      s.released = true;
      s.changed.notify_all();
    });
  }
  PhotoHold(const PhotoHold&) = delete;
  PhotoHold& operator=(const PhotoHold&) = delete;
  ~PhotoHold() {
    release();
    m_watchdog.join();
    setPhotoWriteHoldForTest(nullptr);
  }

  // Until a writer is held (a minute, scaled); false when none came.
  bool waitUntilHeld() {
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    return s.changed.wait_for(lock, std::chrono::seconds(vexra_test::scaledSeconds(60)), [&] { return s.held > 0; });
  }
  // A writer is held and has not been let go.
  bool holding() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.held > 0 && !s.released;
  }
  void release() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.released = true;
    s.changed.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    int held = 0;
    bool released = false;
  };
  // Never destroyed: a held writer may outlive the test (an exit test ends
  // the process with the writer still waiting here).
  static State& state() {
    static State& s = *new State;
    return s;
  }
  static void holdHere(const std::filesystem::path&) {
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    ++s.held;
    s.changed.notify_all();
    s.changed.wait(lock, [&] { return s.released; });
  }

  std::thread m_watchdog;
};

// What the end of a run did with a photo writer held on its target.
struct StalledEnd {
  bool held = false;                             // the writer reached its target
  bool stillHeld = false;                        // and was still held when the end returned
  std::chrono::steady_clock::duration waited{};  // how long the end took
  std::string out;                               // standard output, the let-go writer's lines too
  std::string err;                               // standard error until the end returned
};

// `take` takes a photo, whose writer `hold` holds; then `end` ends the run.
// The writer is let go afterwards and waited for. The output is looked at
// by the caller, once it is no longer captured (a failure is seen there).
inline StalledEnd endWithAStalledWriter(PhotoHold& hold, const std::function<void()>& take,
                                        const std::function<void()>& end) {
  StalledEnd result;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  take();
  result.held = hold.waitUntilHeld();
  const auto started = std::chrono::steady_clock::now();
  end();
  result.waited = std::chrono::steady_clock::now() - started;
  result.stillHeld = hold.holding();
  result.err = testing::internal::GetCapturedStderr();
  hold.release();
  finishPhotoWriters();
  result.out = testing::internal::GetCapturedStdout();
  return result;
}

}  // namespace velk
