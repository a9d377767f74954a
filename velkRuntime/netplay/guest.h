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
//   guest_resolve.cpp   host name lookup on a thread of its own, bounded in
//                       time so that a stop never waits for a resolver
//   guest_session.cpp   NetplayGuest: connecting, the handshake, the session
//                       loop (messages, pad, ping, reports, statistics, log)
//   guest_picture.cpp   NetplayGuest's picture half: the decoder queue and
//                       thread, the hand-over to the window
//   guest_form.cpp      the guest window's connection form (typing, the pad,
//                       the check) and the state screen's texts

#include "netplay/netplay.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
  uint32_t raiseStep = 480;       // after an underrun
  uint32_t lowerStep = 240;       // after a quiet lower period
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

// ---------------------------------------------------------------------------
// guest_session.cpp, guest_resolve.cpp, guest_picture.cpp
// ---------------------------------------------------------------------------

struct NetplayGuestConfig {
  std::string address;  // host name or IP literal (IPv6 without brackets)
  uint16_t port = 50650;
  std::string password;
  ~NetplayGuestConfig() { wipeSecret(password); }
};

enum NetplayGuestState : uint32_t {
  kGuestIdle = 0,
  kGuestConnecting = 1,
  kGuestCheckingPassword = 2,
  kGuestConnected = 3,
  kGuestRejected = 4,
  kGuestDisconnected = 5,
  kGuestError = 6,
};
// "SIN CONEXION", "CONECTANDO", ... ; "?" for an unknown number.
const char* guestStateName(uint32_t state);

struct NetplayGuestStatus {
  uint32_t state = kGuestIdle;
  std::string text;
  uint32_t roundTripMs = 0;
  std::string pictureCodec;  // "h264" or "mjpeg" once configured
  uint16_t pictureWidth = 0, pictureHeight = 0;
  float picturesPerSecond = 0.0f;
  float pictureMbps = 0.0f;
  uint32_t latencyMs = 0;  // the host's estimate for the last whole picture
  uint64_t picturesDecoded = 0;
  uint64_t picturesLost = 0;
  std::string soundCodec;  // "opus" or "pcm" once configured
  float soundKbps = 0.0f;
  uint32_t soundBufferMs = 0;
  uint32_t soundTargetMs = 0;
  uint64_t soundPackets = 0;
  uint64_t soundPacketsLost = 0;
  uint64_t soundUnderruns = 0;
  bool soundPictureOffsetValid = false;
  int32_t soundPictureOffsetMs = 0;  // positive: the sound lags the picture
  int32_t captureToDeviceMs = 0;
};

// One element of the picture decoder's queue.
struct NetplayDecodeItem {
  uint8_t kind = 0;  // 1 configuration, 0 encoded picture
  NetplayVideoConfig config;
  uint32_t pictureNumber = 0;
  uint8_t keyPicture = 0;
  uint32_t hostTimeMs = 0;
  uint16_t encodeMs = 0, latencyMs = 0;
  std::vector<uint8_t> data;
  uint8_t gap = 0;  // pictures before this one were lost
};

// A host name looked up on a thread of its own, so that a stop never waits
// for a slow resolver: the caller waits in short steps and may walk away,
// the lookup finishing (and freeing its result) on its own.
struct ResolvedAddress {
  int family = 0, type = 0, protocol = 0;
  std::vector<uint8_t> address;  // a sockaddr of that family
};
enum class ResolveResult : int { kResolved, kFailed, kGaveUp };
using ResolveWait = std::function<bool()>;  // false: stop waiting
using HostLookup = std::function<bool(const std::string& host, uint16_t port, std::vector<ResolvedAddress>& out)>;
// The system's resolver (getaddrinfo: any family, TCP, numeric port).
bool lookUpHost(const std::string& host, uint16_t port, std::vector<ResolvedAddress>& out);
ResolveResult resolveHostBounded(const HostLookup& lookUp, const std::string& host, uint16_t port, uint64_t limitMs,
                                 const ResolveWait& keepWaiting, std::vector<ResolvedAddress>& out);

// The guest session's clock: nanoseconds of a steady clock. The pad's
// pacing, the ping, report, statistics and log periods and the handshake and
// silence limits go by it; the times on the wire and the picture's hand-over
// keep the machine's clock.
using GuestSessionClock = std::function<uint64_t()>;
uint64_t steadyClockNs();  // the program's: std::chrono::steady_clock

// The guest session: one per guest window. The session thread owns the
// socket, the handshake, every message and the sound decoder; a decoder
// thread turns pictures into RGBA; the window's sound callback pulls sound
// through readSound. Lock order: none nested (status lock, decoder queue
// lock and picture lock are each taken alone).
class NetplayGuest {
 public:
  static std::unique_ptr<NetplayGuest> create();
  ~NetplayGuest();  // stops and joins
  NetplayGuest(const NetplayGuest&) = delete;
  NetplayGuest& operator=(const NetplayGuest&) = delete;

  // Ends the running session first. False (with error) when the thread
  // cannot be started. Window thread only, like stop.
  bool start(const NetplayGuestConfig& config, std::string& error);
  void stop();
  NetplayGuestStatus stats() const;
  void setPadState(const NetplayPadRecord& record);
  // The latest picture when one came since the last call: the vectors are
  // swapped, RGBA rows top to bottom.
  bool takeImage(std::vector<uint8_t>& pixels, uint16_t& width, uint16_t& height);
  // The sound device's callback: count stereo frames of s16.
  void readSound(int16_t* frames, size_t count);
  void setVolume(float volume) { m_playback.setVolume(volume); }
  void setMuted(bool muted) { m_playback.setMuted(muted); }
  float volume() const { return m_playback.volume(); }
  bool muted() const { return m_playback.muted(); }
  // Stands another resolver in for the system's (tests); before start.
  void setHostLookup(HostLookup lookUp) { m_hostLookup = std::move(lookUp); }
  // Stands another clock in for the steady clock (tests); before start. It
  // is read once as a connection attempt begins and then once a step of its
  // wait, once as the session sets up and then once a pass of its loop.
  void setClock(GuestSessionClock clock) { m_clock = std::move(clock); }
  // Every log line of the session also goes here, on the thread that logs
  // it (tests); before start.
  void setLogObserver(std::function<void(const std::string&)> observer) { m_logObserver = std::move(observer); }
  // Called on the session thread with the connected socket: before HELLO
  // goes out, and once the handshake is done (tests: a socket whose writing
  // side is shut makes the next send fail).
  enum class SocketMoment { kConnected, kHandshakeDone };
  void setSocketHook(std::function<void(int socket, SocketMoment moment)> hook) { m_socketHook = std::move(hook); }
  // Called on the session thread after each sound decoder opened (tests):
  // false with an error makes it count as a decoder that did not open.
  void setSoundDecoderHook(std::function<bool(const NetplayAudioConfig&, std::string& error)> hook) {
    m_soundDecoderHook = std::move(hook);
  }
  // While held, the picture decoder takes nothing from its queue (tests: a
  // decoder that has fallen behind the network); how many items wait there.
  void holdDecoder(bool hold);
  size_t waitingDecodeItems();

 private:
  NetplayGuest();
  struct Session;
  void setStatus(uint32_t state, const std::string& text);
  void log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int connect();
  void run();
  // guest_picture.cpp
  void queueForDecoder(NetplayDecodeItem item);
  void startDecoder();
  void stopDecoder();
  void decodeImage();
  struct PictureTiming {
    bool taken = false;
    uint32_t number = 0, hostTimeMs = 0;
    uint64_t takenAtMs = 0;
  };
  PictureTiming readPictureTiming();

  NetplayGuestConfig m_config;
  HostLookup m_hostLookup = lookUpHost;
  GuestSessionClock m_clock = steadyClockNs;
  std::function<void(const std::string&)> m_logObserver;
  std::function<void(int, SocketMoment)> m_socketHook;
  std::function<bool(const NetplayAudioConfig&, std::string&)> m_soundDecoderHook;
  std::thread m_thread;
  std::atomic<bool> m_running{false};

  mutable std::mutex m_statusLock;
  NetplayGuestStatus m_status;
  NetplayPadRecord m_pad;

  std::mutex m_queueLock;
  std::condition_variable m_queueSignal;
  std::deque<NetplayDecodeItem> m_queue;
  bool m_decoderStop = false, m_decoderHeld = false;
  std::thread m_decoderThread;
  std::atomic<bool> m_keyPictureWanted{false};
  std::atomic<uint64_t> m_picturesDecoded{0}, m_picturesLost{0};
  std::atomic<uint64_t> m_soundPackets{0};  // the session thread's count, as it goes

  std::mutex m_pictureLock;
  std::vector<uint8_t> m_latestPixels;
  uint16_t m_latestWidth = 0, m_latestHeight = 0;
  uint32_t m_latestNumber = 0, m_latestHostTime = 0;
  uint64_t m_produced = 0, m_taken = 0;
  PictureTiming m_takenTiming;
  std::atomic<uint64_t> m_shownTiming{0};  // host capture ms << 32 | guest ms of the take
  std::atomic<bool> m_pictureShown{false};

  SoundPlaybackBuffer m_playback;
};

// ---------------------------------------------------------------------------
// guest_form.cpp: the guest window's connection form and state screen texts
// ---------------------------------------------------------------------------

// The address, in brackets when it holds a colon, ":" and the port:
// 192.168.1.20:50650, [fe80::1]:50650.
std::string formatHostPort(const std::string& address, uint16_t port);

struct GuestConnectionForm {
  static constexpr size_t kAddressLimit = 253, kPortLimit = 5, kPasswordLimit = 256;
  // The password's room is taken once, so that typing never moves it (a
  // moved text leaves its old bytes in freed memory); the form wipes it when
  // it goes, and so does every copy.
  GuestConnectionForm() { password.reserve(kPasswordLimit); }
  GuestConnectionForm(const GuestConnectionForm& other) : GuestConnectionForm() { *this = other; }
  GuestConnectionForm& operator=(const GuestConnectionForm& other);
  ~GuestConnectionForm() { wipeSecret(password); }
  std::string address, port, password;
  int32_t selectedRow = 0;  // 0 address, 1 port, 2 password, 3 connect
  bool showPassword = false;
  std::string message;  // under the rows; empty: the hint
};

// Typed or pasted bytes into the selected field: printable ASCII only, the
// address without blanks, the port digits only, each up to its limit.
void typeIntoForm(GuestConnectionForm& form, const std::string& text);
void eraseFromForm(GuestConnectionForm& form);  // the selected field's last character
// The host, port and password to connect with; false with the form's
// message set (one of four texts) when the data is not valid.
bool validateConnectionForm(GuestConnectionForm& form, NetplayGuestConfig& config);

struct FormPadStep {
  int32_t selectedRow = 0;
  bool submit = false;
};
// Up and down move between the rows, cross connects; nothing while a key is
// held (the keyboard drives the form then).
FormPadStep formPadNavigation(int32_t selectedRow, uint16_t buttons, uint16_t previousButtons, bool anyKeyDown);
bool formBackRequested(bool enterPressed, uint16_t buttons, uint16_t previousButtons, bool anyKeyDown);
// The form's row (0..3) under a point of the screens' 512 x 512 units, -1
// for none: row i spans x 14..498 and y 132 + 36 i..168 + 36 i.
int32_t formRowAt(float x, float y);

// The state screen's names (with accents) and the pad's pressed buttons
// ("CRUZ START", "-" for none).
const char* guestStateScreenName(uint32_t state);
std::string pressedButtonsText(const NetplayPadRecord& record);

}  // namespace velk::netplay
