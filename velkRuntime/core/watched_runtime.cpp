// The watched runtime under its mutex, held while a watcher uses it.

#include "watched_runtime.h"

#include <mutex>

namespace {

std::mutex g_watchedMutex;
PS2Runtime* g_watched = nullptr;

}  // namespace

void setWatchedRuntime(PS2Runtime* runtime) {
  std::lock_guard<std::mutex> lock(g_watchedMutex);
  g_watched = runtime;
}

void forgetWatchedRuntime(PS2Runtime* runtime) {
  std::lock_guard<std::mutex> lock(g_watchedMutex);
  if (g_watched == runtime) g_watched = nullptr;
}

bool withWatchedRuntime(const std::function<void(PS2Runtime&)>& use) {
  std::lock_guard<std::mutex> lock(g_watchedMutex);
  if (!g_watched) return false;
  use(*g_watched);
  return true;
}
