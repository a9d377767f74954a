#pragma once
// Shorter waits: the start-up videos cut two seconds after they start
// (saltar_intro), and loading screens that run as fast as the PC can
// (cargas_rapidas). A loading screen in state 3 (its wait once the fade-in
// and the tips are on screen) asks the kernel for fast-forward while the
// sound is quiet; a louder sound, any other state, or the game's call that
// ends the wait (0x146D78) turns it off, and after that call the wait is not
// fast-forwarded again until a state below 3 starts the next one. Sound
// gates it because the game paces its loading music and jingles on real
// time: fast-forwarding over them would cut them short.
//
// Contents (fast_loading.cpp): LoadingServices (the clock, the option, the
// silence count and the kernel switch, put in place by tests),
// LoadingFastForward, the intro maps and hooks, the loading hooks, their
// installers.

#include "core/guest_types.h"

#include <cstdint>
#include <map>

class PS2Runtime;
struct R5900Context;

namespace velk::game {

// What the loading and intro hooks take from the rest of the runtime.
struct LoadingServices {
  double (*now)();                                                  // seconds since the program started
  bool (*fastLoading)();                                            // the cargas_rapidas option
  bool (*skipIntro)();                                              // the saltar_intro option
  uint64_t (*silentSamples)();                                      // consecutive quiet SPU2 output samples
  void (*setKernelFastForward)(bool on);                            // the EE kernel's fast-forward
  uint32_t (*readRegister)(PS2Runtime* runtime, uint32_t address);  // hardware, through PS2Memory
};
LoadingServices defaultLoadingServices();
void setLoadingServices(const LoadingServices& services);  // before the game thread runs (tests)
const LoadingServices& loadingServices();

inline constexpr uint32_t kFastLoadingState = 3;
inline constexpr uint64_t kQuietSamples = 4800;  // 0.1 s at 48 kHz

// The fast-forward of loading waits: the last value handed to the kernel
// and whether the current wait was ended by the game.
class LoadingFastForward {
 public:
  bool shouldFastForward(uint32_t state);
  // Hands `on` to the kernel when it differs from the last value, with a log line.
  void set(bool on, uint32_t state);
  void endWait();  // the game's call that cancels it (0x146D78)
  bool active() const { return m_on; }
  bool cancelled() const { return m_cancelled; }

 private:
  bool m_on = false, m_cancelled = false;
};
LoadingFastForward& loadingFastForward();  // game thread only

// The start time and the cut mark of each video, by the handle the game passes.
struct IntroVideos {
  std::map<uint32_t, double> starts;
  std::map<uint32_t, bool> skipped;
};
IntroVideos& introVideos();  // game thread only
void resetFastLoading();     // tests: a fresh run

void hookIntroStart(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookIntroSkip(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookLoadState148ce0(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookLoadEnd146d78(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookRealClock(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
extern GuestFunction g_slotIntroStart, g_slotIntroSkip, g_slotLoadState, g_slotLoadEnd, g_slotRealClock;

// 0x2EA2E0 and 0x2EAF18, then the "saltar_intro" line.
void installIntroSkipHooks(PS2Runtime* runtime);
// 0x147080, 0x148CE0, 0x146D78 (in this order).
void installFastLoadingHooks(PS2Runtime* runtime);

}  // namespace velk::game
