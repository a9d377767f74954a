#pragma once
// velk_netplay's guest side: the PC of player 2 that joins a host, shows its
// picture, plays its sound and sends its pad. Part of netplay.h.
//
// Contents, by implementing file:
//   guest_playback.cpp  SoundPlaybackBuffer: the adaptive-delay ring between
//                       the session thread's decoded sound and the sound
//                       device's callback, with drift-correcting resampling
//   guest_settings.cpp  red.ini (the last host this PC connected to; never the
//                       password)
//   guest_script.cpp    the unattended guest script (VELK_INVITADO_GUION) and
//                       its runner

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace velk::netplay {

// ---------------------------------------------------------------------------
// guest_playback.cpp
// ---------------------------------------------------------------------------

// Frame counts at 48000 stereo frames per second.
struct SoundPlaybackSettings {
  uint32_t minimumTarget = 1920;  // 40 ms
  uint32_t maximumTarget = 3840;  // 80 ms
  uint32_t initialTarget = 1920;
  uint32_t raiseStep = 480;  // after an underrun
  uint32_t lowerStep = 240;  // after a quiet lower period
  uint64_t lowerPeriod = 960000;  // 20 s without an underrun
  uint32_t resyncExcess = 2880;   // fill above target that makes playback jump
  uint32_t fadeLength = 240;
  double maximumRateDeviation = 0.005;
  double deviationScale = 960.0;  // fill error (frames) giving the maximum deviation
  double fillSmoothingSeconds = 1.0;
};

struct SoundPlaybackStats {
  uint32_t fill = 0;  // frames buffered at the last render, saturated
  uint32_t target = 0;
  uint64_t underruns = 0;
  uint64_t resyncs = 0;
  uint64_t droppedFrames = 0;  // found no room in the ring
  double rateDeviationPpm = 0.0;
  bool playing = false;
  bool timeKnown = false;
  uint32_t playTimeMs = 0;  // host capture time of the frame being played
  uint32_t lastRenderMs = 0;
  uint32_t lastRenderCount = 0;
};

// One writer (push, requestReset) and one reader (render), no lock: the write
// index and the published read index are stored after the frames they cover,
// the reset request and the gap marker are taken by exchange. render runs on
// the sound device's callback: no allocation, no lock, bounded work a frame.
class SoundPlaybackBuffer {
 public:
  static constexpr uint32_t kRingFrames = 16384;

  explicit SoundPlaybackBuffer(const SoundPlaybackSettings& settings = SoundPlaybackSettings());
  SoundPlaybackBuffer(const SoundPlaybackBuffer&) = delete;
  SoundPlaybackBuffer& operator=(const SoundPlaybackBuffer&) = delete;

  // Interleaved left/right frames; timeMs is the host capture time of the
  // first frame; gap says frames before these were lost.
  void push(const int16_t* frames, size_t count, uint32_t timeMs, bool gap);
  void render(int16_t* out, size_t count, uint32_t nowMs);
  void requestReset() { m_resetRequest.store(true, std::memory_order_release); }
  void setVolume(float volume);  // not finite: 1; else clamped to 0..1
  void setMuted(bool muted) { m_muted.store(muted, std::memory_order_relaxed); }
  float volume() const { return m_volume.load(std::memory_order_relaxed); }
  bool muted() const { return m_muted.load(std::memory_order_relaxed); }
  SoundPlaybackStats stats() const;

 private:
  enum PlayState : int { kStopped = 0, kPlaying = 1, kFadingOut = 2 };
  void renderTail(int16_t* out, size_t count);

  const SoundPlaybackSettings m_settings;
  std::vector<uint32_t> m_ring;  // left in the low half, right in the high half

  // Shared between the two sides.
  std::atomic<uint64_t> m_writeIndex{0};
  std::atomic<uint64_t> m_publishedReadIndex{0};
  std::atomic<uint64_t> m_timeMark{0};  // capture ms << 32 | low 32 bits of its frame index
  std::atomic<bool> m_timeMarkValid{false};
  std::atomic<int64_t> m_gapMarker{-1};
  std::atomic<bool> m_resetRequest{false};
  std::atomic<float> m_volume{1.0f};
  std::atomic<bool> m_muted{false};
  std::atomic<uint64_t> m_underruns{0}, m_resyncs{0}, m_droppedFrames{0};

  // The writer's.
  bool m_overflow = false;

  // The reader's.
  int m_state = kStopped;
  uint64_t m_readIndex = 0;
  double m_fraction = 0.0;
  uint64_t m_startIndex = 0;
  double m_rate = 1.0;
  double m_smoothedFill = 0.0;
  uint32_t m_target = 0;
  uint32_t m_fadeIn = 0, m_fadeOut = 0, m_tail = 0;
  double m_lastLeft = 0.0, m_lastRight = 0.0;
  double m_currentGain = 1.0;
  uint64_t m_framesSinceLower = 0;
  int64_t m_fadeMarker = -1;

  // The reader's statistics, read by stats() from the other side.
  std::atomic<uint32_t> m_statFill{0}, m_statTarget{0}, m_statPlayTime{0}, m_statRenderMs{0}, m_statRenderCount{0};
  std::atomic<double> m_statDeviation{0.0};
  std::atomic<bool> m_statPlaying{false}, m_statTimeKnown{false};
};

// The Catmull-Rom spline through p1 (x = 0) and p2 (x = 1).
double catmullRom(double p0, double p1, double p2, double p3, double x);

// ---------------------------------------------------------------------------
// guest_settings.cpp
// ---------------------------------------------------------------------------

// What red.ini remembers: the last host this PC connected to.
struct NetplayIniSettings {
  std::string address;  // without port; an IPv6 literal without brackets
  uint16_t port = 50650;
};

// configFolder/red.ini, or config/red.ini while no folder is known.
std::filesystem::path netplayIniPath(const std::filesystem::path& configFolder);
// The defaults when the file cannot be read; bad lines are skipped one by one.
NetplayIniSettings loadNetplayIni(const std::filesystem::path& path);
NetplayIniSettings parseNetplayIniText(const std::string& text);
std::string formatNetplayIni(const NetplayIniSettings& settings);
// Replaces the file whole (or leaves the old one); error says why not.
bool saveNetplayIni(const std::filesystem::path& path, const NetplayIniSettings& settings, std::string& error);

// ---------------------------------------------------------------------------
// guest_script.cpp
// ---------------------------------------------------------------------------

// One entry of VELK_INVITADO_GUION: evento[#n]+retraso:boton[:duracion].
struct GuestScriptEntry {
  std::string event;
  int32_t occurrence = 1;
  double delay = 0.0;     // seconds after the event
  uint16_t buttons = 0;   // pad button bits (bit 0 select ... bit 15 square)
  bool capture = false;   // "captura"
  bool close = false;     // "cerrar"
  double duration = 0.2;  // seconds a button is held
};

struct GuestScriptStep {
  uint16_t buttons = 0;  // to hold now
  int32_t captures = 0;  // to take now
  bool close = false;
};

// The guest window's events, in order: "formulario", "conectando",
// "contrasena", "conectado", "rechazado", "desconectado", "error".
extern const char* const kGuestScriptEvents[7];
// The event a guest state number raises; null for 0 and unknown numbers.
const char* scriptEventForState(uint32_t state);
// An empty text is an empty script. On failure the entries are left as they
// were and error reads "VELK_INVITADO_GUION: entrada no valida '...' (...)".
bool parseGuestScript(const std::string& text, std::vector<GuestScriptEntry>& entries, std::string& error);

// Turns events and time into pad buttons, captures and the close; each entry
// acts once. Times in seconds on one clock the caller chooses.
class GuestScriptRunner {
 public:
  explicit GuestScriptRunner(std::vector<GuestScriptEntry> entries = {});
  void onEvent(const std::string& name, double now);
  GuestScriptStep step(double now);
  bool empty() const { return m_entries.empty(); }

 private:
  struct Armed {
    GuestScriptEntry entry;
    double fireTime = -1.0;
    bool pressed = false;
    bool done = false;
  };
  std::vector<Armed> m_entries;
  std::vector<std::pair<std::string, int32_t>> m_eventCounts;
};

}  // namespace velk::netplay
