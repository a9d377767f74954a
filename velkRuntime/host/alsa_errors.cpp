#include "alsa_errors.h"

#include <dlfcn.h>

#include <mutex>

namespace velk::host {
namespace {

// ALSA's error printer and the call that replaces it (alsa/error.h): a null
// printer puts ALSA's default back.
using AlsaErrorPrinter = void (*)(const char* file, int line, const char* function, int error, const char* format, ...);
using AlsaSetErrorPrinter = int (*)(AlsaErrorPrinter printer);

void printNothing(const char*, int, const char*, int, const char*, ...) {}

struct Quiet {
  std::mutex mutex;
  int live = 0;             // QuietAlsaErrors alive
  void* library = nullptr;  // our reference to libasound while any is
  AlsaSetErrorPrinter setPrinter = nullptr;
};

Quiet& quiet() {
  static Quiet state;
  return state;
}

}  // namespace

QuietAlsaErrors::QuietAlsaErrors() {
  Quiet& state = quiet();
  std::lock_guard lock(state.mutex);
  if (state.live++ > 0) return;
  state.library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!state.library) return;
  state.setPrinter = reinterpret_cast<AlsaSetErrorPrinter>(dlsym(state.library, "snd_lib_error_set_handler"));
  if (state.setPrinter) state.setPrinter(&printNothing);
}

QuietAlsaErrors::~QuietAlsaErrors() {
  Quiet& state = quiet();
  std::lock_guard lock(state.mutex);
  if (--state.live > 0) return;
  if (state.setPrinter) state.setPrinter(nullptr);
  state.setPrinter = nullptr;
  if (state.library) dlclose(state.library);
  state.library = nullptr;
}

}  // namespace velk::host
