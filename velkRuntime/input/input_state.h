#pragma once
// Internal to velk_input: the unit's process-wide state, in one place. Each
// record says what guards it. The whole state is one heap object that lives
// to the end of the process (a pad read may still run while static objects
// are destroyed at exit); resetInputState replaces it for tests.

#include "core/host_state.h"
#include "input/input.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velk::input::detail {

// The pad library (pad_library.cpp).
struct PadLibraryState {
  std::mutex portsMutex;  // guards `ports`
  std::array<PadPortState, 2> ports;
  std::mutex overrideMutex;  // guards `overrideActive` and `overrideState`; never held with portsMutex
  bool overrideActive = false;
  PadState overrideState;
  // Game thread only, no lock: the actuator alignment of scePadSetActAlign
  // (0xFF: no motor) and the last motor values sent per port (-1: none yet,
  // so the first command always goes out).
  std::array<std::array<uint8_t, 6>, 2> actuatorAlign{{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                                                       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}};
  std::array<float, 2> lastSmall{-1.0f, -1.0f};
  std::array<float, 2> lastBig{-1.0f, -1.0f};
  std::atomic<uint32_t> frameCounter{0};
  std::once_flag secondPadFlagOnce;  // VELK_MANDO2, read once
  bool secondPadForced = false;
};

// controles.ini (controls_file.cpp).
struct ControlsState {
  std::mutex folderMutex;  // guards `folder`
  std::filesystem::path folder;
  std::once_flag loadOnce;  // the configuration, loaded by the first caller
  ControlsConfig config;
  std::once_flag wheelOnce;  // setupWheel, run by the first port-0 report
};

// The pad report (pad_report.cpp, pad_services.cpp).
struct ReportState {
  std::mutex wheelCacheMutex;  // guards `lastWheelState`
  WheelState lastWheelState;
  std::mutex releaseMutex;  // guards `waitForRelease`
  bool waitForRelease = false;
  std::atomic<bool> inputBlocked{false};
  std::mutex heldMutex;  // guards the held script buttons
  int32_t heldMask = 0;
  double heldDeadline = 0;
  int32_t heldReads = 0;  // reads that gave them to whoever has the pad
  std::atomic<int32_t> port2Reported{-1};
  // The trace (game thread only): VELK_PAD_DEPURAR, read once.
  std::once_flag traceOnce;
  bool traceOn = false;
  std::array<std::array<uint8_t, 21>, 2> lastTraced{};
  std::array<bool, 2> hasTraced{};
  std::array<int32_t, 2> traceLines{};
  // Set once by the neighbouring units; read without a lock.
  std::atomic<bool (*)()> photoModeActive{nullptr};
  std::atomic<bool (*)()> raceCameraActive{nullptr};
  std::atomic<bool (*)()> replayActive{&::isReplayActive};
  std::atomic<bool (*)()> netplayActive{nullptr};
  std::atomic<bool (*)(NetplayPadRecord&)> netplayRemotePad{nullptr};
};

// Rumble (rumble.cpp). The switches are written by one side and read by the
// others (the controls loader, the wheel library, the options menu, the game
// thread), hence atomics.
struct RumbleState {
  std::atomic<bool> enabled{true};
  std::atomic<int32_t> wheelVibration{0};  // 0..10000
  std::atomic<bool> nativeWheelMode{false};
  std::atomic<int32_t> strength{-1};  // -1 until VELK_VIBRACION is read
  std::mutex channelsMutex;           // guards `channels`
  struct Channel {
    float low = 0, high = 0;  // what the pad plays now
    double sentAt = -1;       // when it was last sent (-1 never)
  };
  std::array<Channel, 4> channels;
};

// Player 1's DualSense (dualsense.cpp). SDL's HIDAPI driver reads it and
// writes its reports on a thread of its own; this record keeps what was
// asked and what was sent.
struct DualSenseLink {
  std::mutex mutex;  // guards everything below
  int32_t index = -1;   // gamepad index of the open DualSense, -1 none
  double lastScan = -1e9;
  double lastWrite = -1e9;
  uint8_t wantedWeak = 0, wantedStrong = 0;
  int32_t sentWeak = 0xFFFF, sentStrong = 0xFFFF;  // 0xFFFF: nothing sent to this device yet
};

// The wheel (wheel_device.cpp, wheel_effects.cpp). The device and what
// follows it are used by the thread that builds pad reports; `effectsLock`
// keeps the exit handler out of a mirroring pass.
struct WheelDeviceState {
  std::unique_ptr<WheelDevice> device;  // open once, never closed
  std::string name;
  int32_t sineEffect = -1;
  bool gameForces = false;
  bool diagnostics = false;
  std::atomic<bool> shuttingDown{false};
  int32_t lastSineMagnitude = -1;
  int32_t lastGain = -1;
  int32_t lastCentring = -1;
  int32_t lastVersion = 0;
  std::vector<HostForceEffect> privateEffects;
  int32_t privateGain = 255;
  bool privateCentring = true;
  struct Created {
    uint32_t id = 0;
    int32_t deviceId = -1;
    HostForceEffect::Parameters parameters;
    bool running = false;
    int32_t startCount = 0;
  };
  std::vector<Created> created;
  std::timed_mutex effectsLock;
  bool exitHandlerRegistered = false;
  ForceState forces;
};

// The game's wheel library (wheel_library.cpp), under `mutex` (taken before
// the ForceState mutex). The switches are written once at installation.
struct NativeWheelState {
  std::mutex mutex;
  bool changed = true;
  bool lastAvailable = false;
  bool open = false;
  int32_t handle = -1;
  int32_t openCount = 0;
  int32_t effectCounter = 0;
  std::array<int32_t, 6> properties{};
  struct GameEffect {
    uint32_t id = 0;
    GuestForceEffect effect;
    bool playing = false;
    int32_t startCount = 0;
  };
  std::vector<GameEffect> effects;
  double steeringScale = 1.0;
  NativeWheelInput fixedFake;
  NativeWheelInput padFake;
  bool fixedFakeWheel = false;
  bool padFakeWheel = false;
  bool diagnostics = false;
  bool invert = false;
  struct LogState {
    std::string text;
    double time = -1.0;
    int32_t unwritten = 0;
  };
  std::map<uint32_t, LogState> logState;
};

// The options window's pad chord (pad_chord.cpp).
struct PadChordState {
  std::mutex mutex;   // guards every field; both threads feed the chord
  int32_t phase = 0;     // idle, both held (not yet long enough), this hold's chord made
  double since = 0;      // when SELECT and START were first seen held together
  bool pressed = false;  // a chord the options menu has not taken yet
};

struct InputUnitState {
  PadLibraryState pad;
  ControlsState controls;
  ReportState report;
  PadChordState chord;
  RumbleState rumble;
  DualSenseLink dualSense;
  WheelDeviceState wheel;
  NativeWheelState nativeWheel;
};

InputUnitState& state();

// An environment switch that counts as on when set, not empty and not
// starting with '0'.
bool switchOn(const char* name);
// atoi of a variable; 0 when unset.
int environmentInteger(const char* name);

}  // namespace velk::input::detail
