#pragma once
// Internal to velk_host: counted bring-up of SDL subsystems.

#include <cstdint>
#include <string>

namespace velk::host {

// Holds one SDL subsystem (an SDL_INIT_* mask) up for its lifetime. SDL counts
// SDL_InitSubSystem / SDL_QuitSubSystem pairs per subsystem itself; that count
// is the only process-wide state of this layer. SDL's calls are not
// thread-safe, so every bring-up and release goes through one mutex
// (`sdlInitMutex` in sdl_init.cpp). When the last one is released SDL is shut
// down completely (SDL_Quit), so hints must be set again before the next use.
class SdlSubsystem {
 public:
  SdlSubsystem() = default;
  ~SdlSubsystem();
  SdlSubsystem(SdlSubsystem&& other) noexcept;
  SdlSubsystem& operator=(SdlSubsystem&& other) noexcept;
  SdlSubsystem(const SdlSubsystem&) = delete;
  SdlSubsystem& operator=(const SdlSubsystem&) = delete;

  // False with SDL's message in `error` when the subsystem cannot start.
  bool acquire(std::uint32_t sdlInitFlags, std::string& error);
  void release();

 private:
  std::uint32_t m_flags = 0;
};

}  // namespace velk::host
