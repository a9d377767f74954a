// A program that brings up what the host layer brings up from SDL (the video
// subsystem with a window, the joystick and game-controller subsystems with a
// pad attached and opened), shuts it all down, and then loses one block of
// its own. Run under LeakSanitizer with tests/sanitizer/lsan.supp, the report
// at exit must name that block alone: the system libraries' blocks kept for
// the process's life are suppressed, ours still show.
#include <SDL.h>

#include "../support/virtual_pad.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kLostBytes = 4242;

// Not inlined, so the report names it; the pointer is dropped on return.
[[gnu::noinline]] void vexraLoseOneBlock() {
  void* volatile block = std::malloc(kLostBytes);
  std::memset(block, 0x5a, kLostBytes);
  block = nullptr;
}

bool openAPad() {
  SDL_VirtualJoystickDesc desc = test_support::virtualPadDescription("Vexra Leak Probe Pad");
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  if (index < 0) {
    std::fprintf(stderr, "leak_probe: SDL_JoystickAttachVirtualEx: %s\n", SDL_GetError());
    return false;
  }
  SDL_GameController* pad = SDL_GameControllerOpen(index);
  if (pad == nullptr) {
    std::fprintf(stderr, "leak_probe: SDL_GameControllerOpen: %s\n", SDL_GetError());
    SDL_JoystickDetachVirtual(index);
    return false;
  }
  SDL_GameControllerUpdate();
  SDL_GameControllerClose(pad);
  SDL_JoystickDetachVirtual(index);
  return true;
}

bool bringUpAndDownTheHostLibraries() {
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER | SDL_INIT_HAPTIC) != 0) {
    std::fprintf(stderr, "leak_probe: SDL_Init: %s\n", SDL_GetError());
    return false;
  }
  bool ok = openAPad();
  SDL_Window* window = SDL_CreateWindow("leak probe", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 64, 0);
  if (window == nullptr) {
    std::fprintf(stderr, "leak_probe: SDL_CreateWindow: %s\n", SDL_GetError());
    ok = false;
  } else {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
    SDL_DestroyWindow(window);
  }
  SDL_Quit();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const bool loseABlock = argc > 1 && std::strcmp(argv[1], "--lose-a-block") == 0;
  if (!bringUpAndDownTheHostLibraries()) return 2;
  if (loseABlock) vexraLoseOneBlock();
  std::puts("leak_probe: done");
  return 0;
}
