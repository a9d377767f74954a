#pragma once
// velk_netplay's host side: the object that listens, admits one guest by
// password, runs its session on a network thread and feeds the two stream
// encoders; the process-wide registries the presenter, the sound tap and the
// pad code of port 2 reach it through; and the hosting control the rest of
// the program starts and stops hosting with. Part of netplay.h.
//
// Contents, by implementing file:
//   host_admission.cpp   listening, accepting, the handshake phase, refusals
//   host_session.cpp     start and stop, the network thread, the session's
//                        messages, keep-alive, the send path, the end of a
//                        session, the statistics lines
//   host_registries.cpp  remote pad, image target, sound target and tap, the
//                        sound capture ring, netplaySubmitFrame, the aspect
//   host_encoders.cpp    the sound and picture encoder threads
//   hosting_control.cpp  NetplayHostControl, status texts, quality presets,
//                        generated passwords
//
// Threads: the network thread owns every socket; the encoder threads queue
// under the send mutex; foreign threads (the presenter's stream tap, the
// audio device's thread or the sound synthesis, pad code, the control's
// callers) touch only the registries and atomics. Lock order: control
// mutex, then send mutex, then statistics mutex; image target registry
// before an ImageFrameSlot.

#include "netplay/netplay.h"

#include <sys/socket.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velk::netplay {

struct NetplayHostConfig {
  std::string listenAddress;  // empty: every interface
  uint16_t port = 50650;
  std::string password;  // empty: the control draws one
  uint16_t imageHeight = 540;
  uint32_t imageKbps = 8000;
  std::string imageCodec = "auto";
  std::string soundCodec = "auto";
  uint32_t soundKbps = 128;
  bool publicAddresses = false;
  ~NetplayHostConfig() { wipeSecret(password); }
};

// What the host asks of other units, set once by the start-up code. Until it
// is set the sound is never silenced and no output tap can be installed.
struct NetplayHostNeighbours {
  // Photo mode, or the replay view or its pause: the guest hears silence.
  bool (*soundSilenced)() = nullptr;
  // Installs (or, with null, removes) the one function each block of the
  // game's sound is handed to: interleaved stereo s16, 48 kHz, on the audio
  // device's thread as the sound card asks (the synthesis thread's when the
  // host has no audio device).
  void (*setAudioTap)(void (*tap)(const int16_t* frames, uint32_t count)) = nullptr;
};
void setNetplayHostNeighbours(const NetplayHostNeighbours& neighbours);

// ---------------------------------------------------------------------------
// host_registries.cpp
// ---------------------------------------------------------------------------

// One writer (the sound tap) and one reader (the sound encoder thread), no
// lock: the writer sets the reservation before copying and the write index
// after; the reader detects frames overwritten under it by the reservation.
class SoundCaptureRing {
 public:
  static constexpr uint64_t kFrames = 32768;

  void write(const int16_t* frames, size_t count, uint32_t timeMs);
  // Up to n frames into out (stereo pairs); first = the ring index of the
  // first one returned.
  size_t read(int16_t* out, size_t n, uint64_t& first);
  uint64_t available() const;
  uint32_t timeOfFrame(uint64_t index) const;
  void discardPending();
  uint64_t lostFrames() const { return m_lost.load(std::memory_order_relaxed); }

 private:
  // Frames are stored as one 32-bit word each and copied as atomics: a
  // frame overwritten during its copy is detected and thrown away, never a
  // data race.
  std::unique_ptr<std::atomic<uint32_t>[]> m_frames { new std::atomic<uint32_t>[ kFrames ]() };
  std::atomic<uint64_t> m_writeIndex{0};
  std::atomic<uint64_t> m_reservation{0};
  std::atomic<uint64_t> m_timeMark{0};  // ms << 32 | low 32 bits of the write index
  std::atomic<uint64_t> m_readIndex{0};
  std::atomic<uint64_t> m_lost{0};
};
SoundCaptureRing& soundCaptureRing();

// The picture the presenter hands over; at most one waits, a newer one
// replaces it.
struct ImageFrameSlot {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<uint8_t> pixels;  // RGBA rows of width * 4 bytes
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t captureMs = 0;
  bool newFrame = false;
  bool stop = false;
};

class NetplayHost;
struct EncodedPicture;

// What a test stands in for an encoder's outcome: called on the encoder's
// thread after each encode that worked, with what it made. It may change
// the coded bytes, or return false with an error to make the encode count
// as failed.
// The open hooks are called before each encoder is tried, with its name;
// false (with an error) makes that attempt fail as a refusal of the
// encoder's would.
struct NetplayEncodeHooks {
  std::function<bool(std::vector<std::vector<uint8_t>>& packets, std::string& error)> sound;
  std::function<bool(std::vector<EncodedPicture>& pictures, std::string& error)> picture;
  std::function<bool(const std::string& name, std::string& error)> soundOpen;
  std::function<bool(const std::string& name, std::string& error)> pictureOpen;
};

void setImageTarget(ImageFrameSlot* slot);
void clearImageTarget(ImageFrameSlot* slot);
bool netplayWantsFrames();
void netplaySubmitFrame(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride);
void netplaySetImageAspect(float aspect);
float netplayImageAspect();

void setSoundTarget(NetplayHost* host);
void clearSoundTarget(NetplayHost* host);
void soundTapCallback(const int16_t* frames, uint32_t count);
bool netplaySoundOn();  // a sound encoder takes the tap's frames

// Port 2's remote pad: owned by a host from admission to the end of its
// session.
void publishRemotePad(const NetplayHost* host, const NetplayPadRecord& record);
bool netplayRemotePad(NetplayPadRecord& record);
bool netplayIsActive();
void clearRemotePad(const NetplayHost* host);
NetplayPadRecord neutralPadRecord();

// ---------------------------------------------------------------------------
// host_session.cpp, host_admission.cpp, host_encoders.cpp
// ---------------------------------------------------------------------------

struct NetplayImageStats {
  std::string encoder;
  uint16_t width = 0, height = 0;
  uint64_t picturesSent = 0, picturesSkipped = 0, bytesSent = 0;
  uint32_t latencyMs = 0;
  uint64_t periodPictures = 0, periodSkipped = 0, periodBytes = 0;
  double periodEncodeMs = 0;
};

struct NetplaySoundStats {
  std::string encoder;
  uint32_t kbps = 0;
  uint64_t packetsSent = 0, bytesSent = 0, captureFramesLost = 0, packetsDropped = 0;
  uint64_t periodPackets = 0, periodBytes = 0, periodFrames = 0;
  double periodEncodeMs = 0;
};

class NetplayHost {
 public:
  // Password checks (PBKDF2) the network thread runs per second at most; a
  // PROOF beyond that waits in its connection, so that a flood of handshakes
  // cannot starve the thread.
  static constexpr uint32_t kPasswordChecksPerSecond = 8;

  // clock: the millisecond clock every deadline reads (tests drive it).
  // With threaded false no network thread is started: the caller runs
  // pass() itself (tests).
  explicit NetplayHost(NetplayClock clock = netplayNowMs, bool threaded = true);
  ~NetplayHost();
  NetplayHost(const NetplayHost&) = delete;
  NetplayHost& operator=(const NetplayHost&) = delete;

  bool start(const NetplayHostConfig& config, std::string& error);
  void stop();
  bool running() const { return m_running.load(); }
  bool guestConnected() const { return m_guestConnected.load(); }
  std::string guestAddress() const;
  uint16_t port() const { return m_boundPort.load(); }
  uint32_t pingMs() const { return m_pingMs.load(); }
  uint32_t latencyMs() const { return m_latency.load(); }
  NetplayImageStats imageStats() const;
  NetplaySoundStats soundStats() const;
  size_t queuedSoundPackets();

  // One pass of the network thread: wait for the sockets at most waitMs,
  // handle what is ready, run the session's timers.
  void pass(int waitMs = 20);
  // Every log line also goes here (tests).
  void setLogObserver(std::function<void(const std::string&)> observer) { m_logObserver = std::move(observer); }
  // Before start (tests).
  void setEncodeHooks(NetplayEncodeHooks hooks) { m_encodeHooks = std::move(hooks); }
  // How the host sees the address of each peer it accepts (tests: a
  // loopback peer seen as a public address); before start.
  void setPeerAddressView(std::function<void(sockaddr_storage& address, socklen_t& length)> view) {
    m_peerAddressView = std::move(view);
  }
  // Told the type of every frame once it is wholly written, on the thread
  // that wrote it, under the send mutex (tests); before start.
  void setFrameObserver(std::function<void(uint8_t type)> observer) { m_frameObserver = std::move(observer); }
  size_t pendingHandshakes() const { return m_pending.size(); }
  size_t closingSockets() const { return m_closing.size(); }

 private:
  struct PendingConnection;
  struct ClosingSocket {
    int socket = -1;
    uint64_t deadlineMs = 0;
  };

  void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // host_admission.cpp
  bool listen(std::string& error);
  void acceptConnection();
  void readHandshake(PendingConnection& pending);
  void handleHandshakeMessage(PendingConnection& pending, const NetplayMessage& message, bool checkTaken);
  void retryHeldProofs();
  void delayAfterWrongPassword(PendingConnection& pending);
  void rejectConnection(int socket, uint8_t reason);
  void dropHandshake(size_t index, const std::string& reason);
  void drainClosingSockets();
  void checkHandshakeDeadlines(uint64_t nowMs);
  void closeAdmissionSockets();
  bool takePasswordCheck(uint64_t nowMs);

  // host_session.cpp
  void networkThread();
  void shutDown();
  void runSession();
  void admitGuest(size_t index);
  void receiveFromGuest();
  void readWhatTheGuestLeft();  // after a failed write: what is already there, within a bound
  void processGuestMessages();
  void onMessage(const NetplayMessage& message);
  void closeGuest(const std::string& reason, bool sendBye, uint8_t byeReason);
  bool send(uint8_t type, const uint8_t* payload, size_t length);
  void flushSendQueue();  // send mutex held
  void handOver();        // send mutex held: flushSendQueue, or the sound thread's turn
  void queueControl(uint8_t type, std::vector<uint8_t> payload);  // send mutex held
  bool hasPendingOutput();
  void writeStatistics(uint64_t periodMs);

  // host_encoders.cpp
  void startImageEncoder();
  void startSoundEncoder();
  void stopImageEncoder();
  void stopSoundEncoder();
  void imageEncoderThread();
  void soundEncoderThread();
  void pokeSoundThread();

  NetplayClock m_clock;
  bool m_threaded;
  NetplayHostConfig m_config;
  std::function<void(const std::string&)> m_logObserver;
  std::function<void(uint8_t)> m_frameObserver;
  NetplayEncodeHooks m_encodeHooks;
  std::function<void(sockaddr_storage&, socklen_t&)> m_peerAddressView;

  std::thread m_thread;
  std::atomic<bool> m_running{false};

  // Network thread.
  NetplayListener m_listener;
  std::vector<std::unique_ptr<PendingConnection>> m_pending;
  NetplayPasswordDelays m_delays;
  std::vector<ClosingSocket> m_closing;
  std::vector<uint64_t> m_passwordChecks;  // times of the last checks, oldest first
  int m_guestSocket = -1;                  // closed only under the send mutex
  std::string m_guestAddressText;
  NetplayChannelKey m_channel;
  NetplayFrameReader m_reader{m_channel};
  uint64_t m_lastReceive = 0, m_lastPing = 0, m_lastStatistics = 0;
  uint32_t m_pingNumber = 0;
  uint64_t m_padsThisPeriod = 0;

  // Shared.
  std::atomic<bool> m_guestConnected{false};
  std::atomic<uint16_t> m_boundPort{0};
  std::atomic<uint32_t> m_pingMs{0};
  mutable std::mutex m_statusMutex;
  std::string m_shownGuestAddress;

  std::mutex m_sendMutex;
  NetplaySendQueue m_queue;
  std::vector<uint8_t> m_currentFrame;
  size_t m_currentWritten = 0;
  bool m_sendFailed = false;
  std::atomic<bool> m_streamsOpen{false};  // written under the send mutex, read by the sound thread without it

  // While the sound thread runs it is the one writer of the guest socket:
  // the others only queue and wake it (handOver). A writer signs and writes
  // under the send mutex, and a loaded machine preempts threads in the
  // middle of that; when the picture thread was the writer, a sound packet
  // waited behind it for as long as it stayed off the CPU, 50-80 ms at
  // times, longer than the guest's sound buffer bridges. Now the sound
  // waits for nothing but its own thread, which polls every 2 ms anyway.
  std::atomic<bool> m_soundWrites{false};  // written under the send mutex
  std::atomic<bool> m_soundPoked{false};   // something was queued for it to write
  ImageFrameSlot m_slot;
  std::thread m_imageThread;
  std::atomic<bool> m_keyframeRequest{false};
  std::atomic<uint32_t> m_latency{0};

  mutable std::mutex m_statsMutex;
  NetplayImageStats m_imageStats;
  NetplaySoundStats m_soundStats;

  std::mutex m_soundMutex;
  std::condition_variable m_soundWake;
  bool m_soundStop = false;
  std::thread m_soundThread;
  uint32_t m_soundConfigCounter = 0;
};

// ---------------------------------------------------------------------------
// hosting_control.cpp
// ---------------------------------------------------------------------------

struct NetplayHostStatus {
  NetplayHostStatus() = default;
  NetplayHostStatus(const NetplayHostStatus&) = default;
  NetplayHostStatus& operator=(const NetplayHostStatus&) = default;
  ~NetplayHostStatus() { wipeSecret(password); }
  bool active = false;
  bool guestConnected = false;
  uint16_t port = 0;
  std::string listenAddress;
  std::vector<std::string> addresses;
  std::string password;
  std::string guestAddress;
  std::string error;

  // The in-game network page's state: a pending request (0, 1) as it is;
  // else 3 hosting with a guest, 2 hosting, 4 failed, 0 off.
  int pageState(int request) const;
  std::vector<std::array<uint8_t, 4>> addressOctets() const;
};

// The one place the program starts, stops and looks at hosting.
class NetplayHostControl {
 public:
  static NetplayHostControl& instance();
  explicit NetplayHostControl(std::unique_ptr<NetplayHost> host = std::make_unique<NetplayHost>(),
                              std::function<bool(uint8_t*, size_t)> random = nullptr);
  ~NetplayHostControl();

  bool start(const NetplayHostConfig& config, std::string& error);
  void stop();
  NetplayHostStatus status();
  NetplayHost& host() { return *m_host; }

 private:
  std::mutex m_mutex;
  std::unique_ptr<NetplayHost> m_host;
  std::function<bool(uint8_t*, size_t)> m_random;
  NetplayHostStatus m_status;
};

// The hosting line. The waiting form ends with the password for the places
// that show it from the status record; texts that are kept elsewhere (the
// menu's banner state) leave it out.
enum class PasswordInText { Shown, Left };
std::string describeHostStatus(const NetplayHostStatus& status, PasswordInText password = PasswordInText::Shown);
std::string defaultListenAddress();  // VELK_RED_ESCUCHAR, trimmed

enum HostQualityPreset : int { kQualityLow = 0, kQualityMedium = 1, kQualityHigh = 2 };
struct HostQualitySettings {
  uint16_t imageHeight = 540;
  uint32_t imageKbps = 8000;
  std::string imageCodec = "auto";
};
bool parseHostQualityPreset(const std::string& text, int& preset);
const char* hostQualityPresetName(int preset);
HostQualitySettings hostQualityPresetSettings(int preset);

// A password of kGeneratedPasswordSymbols symbols of the 31-symbol alphabet
// (about 59 bits), drawn without bias; empty when the source fails.
constexpr size_t kGeneratedPasswordSymbols = 12;
std::string generatePassword(const std::function<bool(uint8_t*, size_t)>& random);

}  // namespace velk::netplay

namespace velk::netplay {

// One accepted connection still in its handshake (host_admission.cpp).
struct NetplayHost::PendingConnection {
  int socket = -1;
  std::string addressText;  // with port, for the log
  std::string addressKey;   // netplayAddressText: one key per IPv4 address or public IPv6 /64
  NetplayChannelKey channel;
  NetplayFrameReader reader{channel};
  NetplayHandshake handshake;
  uint64_t startMs = 0;
  uint64_t earliestReadMs = 0;  // later than startMs while a wrong-password delay runs
  bool messageSeen = false;
  // A PROOF that arrived while the password-check budget was spent.
  std::unique_ptr<NetplayMessage> heldProof;

  ~PendingConnection() { closeSocket(socket); }
};

}  // namespace velk::netplay
