#pragma once
// The game thread of the kernel tests: eeDispatchLoop on a host thread named
// "GameThread" until it returns by itself or a generous failure bound passes,
// after which the dispatcher is woken so that it stops.

#include "kernel/ee_kernel.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

// True when the loop returned by itself before the bound; an exception that
// escaped it is left in `error`.
inline bool runDispatchLoopBounded(EeKernel& kernel, std::exception_ptr& error, std::chrono::milliseconds bound) {
  std::atomic<bool> done{false};
  std::thread game([&kernel, &error, &done] {
    pthread_setname_np(pthread_self(), "GameThread");
    try {
      eeDispatchLoop(kernel);
    } catch (...) {
      error = std::current_exception();
    }
    done.store(true);
  });
  const auto start = std::chrono::steady_clock::now();
  bool byItself = true;
  while (!done.load()) {
    if (std::chrono::steady_clock::now() - start > bound) {
      byItself = false;
      eeWakeDispatcher(kernel);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  game.join();
  return byItself;
}
