#include "sdl_init.h"

#include <SDL.h>

#include <mutex>
#include <utility>

namespace velk::host {
namespace {

// Serialises SDL_InitSubSystem / SDL_QuitSubSystem, whose reference counts SDL
// keeps without a lock of its own.
std::mutex& sdlInitMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

SdlSubsystem::~SdlSubsystem() { release(); }

SdlSubsystem::SdlSubsystem(SdlSubsystem&& other) noexcept
    : m_flags(std::exchange(other.m_flags, 0)) {}

SdlSubsystem& SdlSubsystem::operator=(SdlSubsystem&& other) noexcept {
  if (this != &other) {
    release();
    m_flags = std::exchange(other.m_flags, 0);
  }
  return *this;
}

bool SdlSubsystem::acquire(std::uint32_t sdlInitFlags, std::string& error) {
  release();
  std::lock_guard lock(sdlInitMutex());
  // The main-thread requirement of SDL_main does not apply on Linux.
  SDL_SetMainReady();
  if (SDL_InitSubSystem(sdlInitFlags) != 0) {
    error = SDL_GetError();
    return false;
  }
  m_flags = sdlInitFlags;
  return true;
}

void SdlSubsystem::release() {
  if (m_flags == 0) return;
  std::lock_guard lock(sdlInitMutex());
  SDL_QuitSubSystem(m_flags);
  m_flags = 0;
  // When the last subsystem is down, SDL_Quit releases what the subsystems
  // leave behind (the D-Bus connection, hints, the event watchers).
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

}  // namespace velk::host
