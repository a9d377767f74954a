#pragma once
// velk_netplay: network play. A second PC joins the running game as player 2
// over one TCP connection: the host admits one guest by password, streams
// picture and sound to it and feeds the guest's pad into port 2.
//
// Contents, by implementing file:
//   hashing.cpp        SHA-256, HMAC-SHA256, PBKDF2-HMAC-SHA256,
//                      constant-time compare
//   system_random.cpp  the kernel's random bytes; wiping secrets
//   framing.cpp        message types and their payload limits, frame building,
//                      the per-direction tag and sequence, the frame reader
//   handshake.cpp      the four-message password handshake and the session key
//   payloads.h         stream and pad payloads and the guest's receivers
//                      (payloads.cpp, receivers.cpp)
//   command_line.cpp   the network options, host address texts, address rules
//   send_queue.cpp     the host's outgoing messages merged by priority
//   services.cpp       the "[red] " log line, the clock, socket errors,
//                      bounded writes
//   admission.cpp      wrong-password delays and handshake time limits
//   listener.cpp       the host's listening socket, socket address texts
//   host.h             the host: admission, session, encoders, hosting
//                      control (host_*.cpp, hosting_control.cpp)
//   codecs.h           sound and picture coding over FFmpeg
//                      (sound_coding.cpp, picture_coding.cpp)
//   wire_bytes.h       (internal) little-endian integers a byte at a time
//
// The wire is little-endian and written byte by byte; no structure in memory
// is ever copied to it. Validators and handshake steps return a result code
// and leave one Spanish text for the caller; they never throw for bad input
// and never log. Below host.h nothing keeps process-wide state: every object
// belongs to the connection (and thread) that made it; host.h names the few
// registries the host shares with the presenter, the sound and the pad.
//
// What the signing gives, and what it does not: once the handshake is done
// every frame is tagged with a key only the two peers know, so frames cannot
// be forged, altered, replayed, dropped, reordered or reflected. The stream is
// signed, not encrypted: anyone on the path can watch the picture, the sound
// and the pad. A captured handshake lets an attacker try passwords offline at
// the cost of one PBKDF2 per guess, so passwords must be long (generated ones
// are).

#include "netplay/payloads.h"

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velk::netplay {

// ---------------------------------------------------------------------------
// hashing.cpp, system_random.cpp
// ---------------------------------------------------------------------------

using Digest = std::array<uint8_t, 32>;

struct Sha256State {
  uint32_t words[8];
  uint8_t block[64];
  size_t buffered;  // 0..63
  uint64_t total;   // bytes absorbed
};

struct HmacSha256State {
  Sha256State inner;     // already fed with key ^ 0x36
  uint8_t outerPad[64];  // key ^ 0x5c
};

void sha256Init(Sha256State& state);
void sha256Update(Sha256State& state, const uint8_t* bytes, size_t length);
Digest sha256Finish(Sha256State& state);  // wipes the state
Digest sha256(const uint8_t* bytes, size_t length);

void hmacSha256Init(HmacSha256State& state, const uint8_t* key, size_t keyLength);
void hmacSha256Update(HmacSha256State& state, const uint8_t* bytes, size_t length);
Digest hmacSha256Finish(HmacSha256State& state);  // wipes the state
Digest hmacSha256(const uint8_t* key, size_t keyLength, const uint8_t* message, size_t length);

// An iteration count of 0 counts as 1.
void pbkdf2HmacSha256(const uint8_t* password, size_t passwordLength, const uint8_t* salt, size_t saltLength,
                      uint32_t iterations, uint8_t* out, size_t outLength);

// Visits every byte whatever the data; length 0 is equal.
bool constantTimeEqual(const uint8_t* a, const uint8_t* b, size_t length);

// The kernel's generator (getrandom); false when it cannot fill the buffer or
// the length exceeds 32 bits.
bool systemRandomBytes(uint8_t* buffer, uint64_t length);

// Overwrites a secret so that the compiler cannot drop the write.
void secureWipe(void* bytes, size_t length);
// Overwrites a text's whole allocation (also the bytes past its end, left
// by a shorter value) and empties it.
void wipeSecret(std::string& secret);

// ---------------------------------------------------------------------------
// framing.cpp
// ---------------------------------------------------------------------------

// Frame: type (1), flags (1, always 0), payload length L (2), payload (L),
// then a 16-byte tag once the channel is keyed.
enum NetplayMessageType : uint8_t {
  HELLO = 1,
  CHALLENGE = 2,
  PROOF = 3,
  ACCEPT = 4,
  REJECT = 5,
  PAD = 16,
  PING = 17,
  PONG = 18,
  BYE = 19,
  VIDEO_CONFIG = 32,
  VIDEO_CHUNK = 33,
  KEYFRAME_REQUEST = 34,
  VIDEO_TIMING = 35,
  AUDIO_CONFIG = 48,
  AUDIO_PACKET = 49,
};

constexpr size_t kFrameHeaderBytes = 4;
constexpr size_t kFrameTagBytes = 16;
constexpr size_t kMaxPayloadBytes = 16408;
constexpr size_t kMaxFrameBytes = kFrameHeaderBytes + kMaxPayloadBytes + kFrameTagBytes;  // 16428
constexpr size_t kFrameReaderCapacity = 2 * kMaxFrameBytes;                               // 32856

// The byte each side signs its own frames with; a frame sent back to its
// signer therefore fails to verify.
constexpr uint8_t kHostDirectionByte = 0x48;
constexpr uint8_t kGuestDirectionByte = 0x47;

struct PayloadLimits {
  bool known = false;
  uint16_t minimum = 0;
  uint16_t maximum = 0;
};
PayloadLimits netplayPayloadLimits(uint8_t type);
int netplayFixedPayloadSize(uint8_t type);  // -1 for VIDEO_CHUNK, AUDIO_PACKET and unknown types
bool isReservedMessageType(uint8_t type);   // 36..47 and 50..63

struct NetplayMessage {
  uint8_t type = 0;
  uint16_t length = 0;
  std::array<uint8_t, kMaxPayloadBytes> payload{};  // zero beyond length
};

// One per connection, shared by its sending and its receiving code. The
// handshake keys it once, before any signed frame is built or parsed; after
// that the sender advances sendSequence under the connection's send lock and
// the receiving thread alone advances receiveSequence.
struct NetplayChannelKey {
  bool keyed = false;
  bool ownRoleHost = false;
  std::array<uint8_t, 32> key{};
  uint64_t sendSequence = 0;
  uint64_t receiveSequence = 0;

  NetplayChannelKey() = default;
  NetplayChannelKey(const NetplayChannelKey&) = delete;
  NetplayChannelKey& operator=(const NetplayChannelKey&) = delete;
  ~NetplayChannelKey() { secureWipe(key.data(), key.size()); }

  void reset();  // not keyed, key zeroed, sequences 0; the role stays
  void setKey(const uint8_t newKey[32], bool roleHost);
  std::array<uint8_t, kFrameTagBytes> sign(const uint8_t header[4], const uint8_t* payload, size_t length);
  bool verify(const uint8_t header[4], const uint8_t* payload, size_t length, const uint8_t tag[kFrameTagBytes]);
};

std::array<uint8_t, kFrameTagBytes> netplayFrameTag(const NetplayChannelKey& channel, uint8_t direction,
                                                    uint64_t sequence, const uint8_t header[4], const uint8_t* payload,
                                                    size_t length);

// The frame's bytes, signed with the channel's next sequence when the channel
// is given and keyed; empty when refused (unknown type, length outside the
// type's limits, or a length without payload bytes).
std::vector<uint8_t> buildNetplayFrame(uint8_t type, const uint8_t* payload, size_t length, NetplayChannelKey* channel);

enum NetplayFrameError : int {
  kFrameOk = 0,
  kFrameUnknownType = 1,
  kFrameReservedType = 2,
  kFrameBadFlags = 3,
  kFrameBadLength = 4,
  kFrameBadTag = 5,
  kFrameOverflow = 6,
  kFrameTruncated = 7,
};
const char* frameErrorName(int error);

enum ByeReason : uint8_t {
  kByeLeft = 1,
  kByeTimeout = 2,
  kByeBadMessage = 3,
  kByeHostStopped = 4,
};
const char* byeReasonName(int reason);

// Incremental parser of one connection's incoming bytes. Errors are sticky:
// it never skips bytes to find the next frame, the session closes instead.
class NetplayFrameReader {
 public:
  enum Next : int { kMessage = 0, kNeedMore = 1, kError = 2 };

  explicit NetplayFrameReader(NetplayChannelKey& channel);

  bool append(const uint8_t* bytes, size_t count);
  int next(NetplayMessage& out);
  void finish();  // the peer closed its side: leftover bytes are a cut frame
  void reset();
  // The bytes not parsed yet, handed over (they follow the handshake and
  // belong to the session); the reader is left empty.
  std::vector<uint8_t> takeBuffered();

  int error() const { return m_error; }
  size_t buffered() const { return m_buffer.size(); }

 private:
  NetplayChannelKey& m_channel;
  std::vector<uint8_t> m_buffer;
  int m_error = kFrameOk;
};

// ---------------------------------------------------------------------------
// handshake.cpp
// ---------------------------------------------------------------------------

constexpr uint32_t kProtocolVersion = 3;
constexpr uint32_t kPasswordIterations = 20000;
constexpr uint8_t kGuestPadPort = 2;

enum RejectReason : uint8_t {
  kRejectVersion = 1,
  kRejectPassword = 2,
  kRejectBusy = 3,
  kRejectBadMessage = 4,
  kRejectPublicAddress = 5,
};
const char* rejectReasonName(int reason);

enum HandshakeResult : int { kHandshakeContinue = 0, kHandshakeDone = 1, kHandshakeRejected = 2, kHandshakeFailed = 3 };

// One per connection attempt. Wipes its password, nonces and keys when it
// goes, whatever way the handshake ended.
struct NetplayHandshake {
  std::string password;
  NetplayChannelKey* channel = nullptr;
  std::function<bool(uint8_t*, size_t)> randomSource = [](uint8_t* buffer, size_t count) {
    return systemRandomBytes(buffer, count);
  };
  int state = 0;  // 0 first message, 1 second message, 2 finished
  std::array<uint8_t, 32> hostNonce{};
  std::array<uint8_t, 32> guestNonce{};
  std::array<uint8_t, 32> passwordKey{};  // the guest's, from CHALLENGE to ACCEPT
  std::string failure;
  int rejectReason = 0;
  int peerVersion = 0;

  NetplayHandshake() = default;
  NetplayHandshake(const NetplayHandshake&) = delete;
  NetplayHandshake& operator=(const NetplayHandshake&) = delete;
  ~NetplayHandshake();
};

using FrameList = std::vector<std::vector<uint8_t>>;

std::vector<uint8_t> buildHelloFrame();
std::vector<uint8_t> buildRejectFrame(uint8_t reason);
Digest derivePasswordKey(const std::string& password, const uint8_t hostNonce[32]);
Digest handshakeMac(const uint8_t passwordKey[32], const char* label, const uint8_t hostNonce[32],
                    const uint8_t guestNonce[32]);
int hostHandshakeStep(NetplayHandshake& handshake, const NetplayMessage& message, FrameList& send);
int guestHandshakeStep(NetplayHandshake& handshake, const NetplayMessage& message, FrameList& send);

// ---------------------------------------------------------------------------
// command_line.cpp
// ---------------------------------------------------------------------------

struct NetplayArguments {
  uint32_t mode = 0;  // 0 no network play, 1 host, 2 guest
  std::string listenAddress;
  std::string hostAddress;
  uint16_t port = 50650;
  std::string password;
  bool needsForm = false;  // guest: the window asks for the address or the password
  bool publicAddresses = false;
  uint16_t imageHeight = 540;
  uint32_t imageKbps = 8000;
  std::string imageCodec = "auto";
  std::string soundCodec = "auto";
  uint32_t soundKbps = 128;
  ~NetplayArguments() { wipeSecret(password); }
};

// Takes the network options out of the argument list. On success with mode
// 1 or 2 the list keeps only the arguments not consumed, in their order.
// passwordFromEnvironment is the value of VELK_RED_CLAVE, or null.
bool checkNetplayArguments(std::vector<std::string>& arguments, const char* passwordFromEnvironment,
                           NetplayArguments& out, std::string& error);
bool parseOptionValue(const std::vector<std::string>& arguments, size_t& index, const std::string& option,
                      std::string& value, std::string& error);
bool parseNumberInRange(const std::string& text, const std::string& option, uint32_t minimum, uint32_t maximum,
                        uint32_t& value, std::string& error);
// address, address:port, [IPv6 address]:port; port keeps its value when the
// text carries none.
bool parseHostAddress(const std::string& text, std::string& host, uint16_t& port, bool& portGiven, std::string& error);
// Loopback, private, shared-address (carrier-grade NAT / VPN) and link-local
// ranges; an IPv4-mapped IPv6 address by its IPv4 part.
bool isPrivateAddress(const uint8_t* address, size_t length);
// Public IPv6 guests are shown only down to their /64 prefix.
std::string netplayAddressText(const uint8_t* address, size_t length);
// The usage lines of the network options, for the start-up code. They steer
// the password to VELK_RED_CLAVE or the guest's form: an argument is visible
// to every local user in the process list.
const char* netplayUsageText();

// ---------------------------------------------------------------------------
// send_queue.cpp
// ---------------------------------------------------------------------------

struct NetplaySendItem {
  uint8_t type = 0;
  std::vector<uint8_t> payload;
  bool countsAsPicture = false;
  bool countsAsSound = false;
};

// Control messages first, then sound, then pictures. A picture leaves whole
// and in order, but control and sound may pass between its chunks; a
// picture backlog is thrown away whole; sound is capped at 50 packets (half
// a second), the oldest going first. Payloads wait here; the frame and its
// tag are built only when an item is taken for writing. Every call is made
// under the connection's send lock.
class NetplaySendQueue {
 public:
  static constexpr size_t kMaxQueuedSoundPackets = 50;
  // The network thread queues one PING a second and one PONG per PING of the
  // guest; a guest that reads them lets the list drain every pass. A list
  // this long means a peer that sends and never reads: it is refused, and
  // the caller ends the session rather than hold its replies for ever.
  static constexpr size_t kMaxQueuedControl = 256;

  // False, and nothing queued, when the control list is full.
  bool pushControl(uint8_t type, std::vector<uint8_t> payload);
  void pushAudioConfig(const NetplayAudioConfig& config);
  void pushAudio(std::vector<uint8_t> payload);
  void pushVideoConfig(const NetplayVideoConfig& config);
  void pushVideo(std::vector<std::vector<uint8_t>> chunks, uint32_t pictureNumber);
  bool pop(NetplaySendItem& out);
  size_t dropStaleVideo();
  size_t countStaleVideo() const;
  bool isEmpty() const;
  void clear();
  uint64_t droppedSoundPackets() const { return m_droppedSound; }
  size_t queuedSoundPackets() const;

 private:
  struct PictureEntry {
    bool keep = false;  // a configuration
    uint32_t pictureNumber = 0;
    std::deque<NetplaySendItem> items;
  };
  bool isStale(size_t index) const;

  std::deque<NetplaySendItem> m_control;
  std::deque<NetplaySendItem> m_sound;
  std::deque<PictureEntry> m_pictures;
  bool m_midPicture = false;
  uint64_t m_droppedSound = 0;
};

// ---------------------------------------------------------------------------
// services.cpp
// ---------------------------------------------------------------------------

// One line "[red] <text>" on standard error, the text cut to 511 bytes.
void netLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// netLog with a va_list, which also hands the text (after "[red] ") to the
// observer when there is one.
void netLogObserved(const std::function<void(const std::string&)>& observer, const char* format, va_list arguments)
    __attribute__((format(printf, 2, 0)));
// Formats like netLog without writing (what netLog would print after "[red] ").
std::string netLogText(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The monotonic clock in whole milliseconds; the protocol carries its low 32
// bits.
uint64_t netplayNowMs();
// A millisecond clock the time-bound calls read, so that tests can drive time.
using NetplayClock = std::function<uint64_t()>;
// The system's text for a socket error number, then " (" number ")"; "error N"
// when the system has none.
std::string socketErrorText(int code);
// Writes every byte to a non-blocking socket, waiting at most 20 ms at a time
// for room, and gives up (false) once more than 2000 ms have passed by the
// clock. Only one thread writes a given socket at a time.
bool sendAllWithTimeout(int socket, const uint8_t* bytes, size_t length, const NetplayClock& clock = netplayNowMs);
// Puts the calling thread ahead of the normal ones, for the threads that keep
// the streams' time (the host's sound thread, the guest's session thread):
// the real-time round-robin policy at its lowest priority where the process
// may use it, else a nice value two below the process's where it may lower
// that, else nothing. Threads it starts afterwards begin as normal threads at
// nice 0 (the kernel's reset on fork): they call takeProcessPriority.
void raiseThreadPriority();
// The calling thread back at the process's own policy and nice value: for a
// thread started by one that raiseThreadPriority made real-time, which the
// kernel starts at nice 0 whatever the process's nice value is.
void takeProcessPriority();

// ---------------------------------------------------------------------------
// admission.cpp
// ---------------------------------------------------------------------------

// Wrong passwords per address key (netplayAddressText of the peer; one public
// IPv6 /64 is one key). Each wrong password makes the next connection from
// that key wait 1000, 2000, 4000, 8000, 16000, then 30000 ms before it is
// read; ten quiet minutes forgive the address; admission erases it. At most
// 256 keys, so that a flood of addresses costs bounded memory.
//
// A peer with many addresses (a LAN host with a whole private IPv6 range)
// gets a fresh key each time, so wrong passwords are also counted from
// anywhere: past 8 of them with no quiet minute between, each one makes every
// new connection wait 500, 1000, 2000, then 4000 ms from it. The figure is
// short because the real guest waits it too; admission clears the count.
class NetplayPasswordDelays {
 public:
  static constexpr size_t kMaxEntries = 256;
  static constexpr uint64_t kForgiveMs = 600000;
  static constexpr uint32_t kFreeGlobalFailures = 8;
  static constexpr uint64_t kGlobalForgiveMs = 60000;

  // Records a wrong password at nowMs; returns the delay it sets.
  uint32_t recordWrongPassword(const std::string& key, uint64_t nowMs);
  // The instant before which a new connection from key is not read; 0 when
  // none.
  uint64_t earliestRead(const std::string& key) const;
  // Admission: the key's failures and the count from anywhere are gone.
  void forgive(const std::string& key) {
    m_table.erase(key);
    m_global = Failure{};
  }
  void clear() {
    m_table.clear();
    m_global = Failure{};
  }
  size_t size() const { return m_table.size(); }
  bool contains(const std::string& key) const { return m_table.count(key) != 0; }

 private:
  struct Failure {
    uint32_t count = 0;
    uint64_t earliestNextRead = 0;
    uint64_t lastFailure = 0;
  };
  std::map<std::string, Failure> m_table;
  Failure m_global;  // from any address
};

// The handshake time limits, counted from the later of the accept and the end
// of a wrong-password delay: "sin HELLO en 2 s" while no whole frame came,
// "saludo sin terminar en 5 s" after that; null while in time.
const char* handshakeDeadlineReason(uint64_t startMs, uint64_t earliestReadMs, bool messageSeen, uint64_t nowMs);

// ---------------------------------------------------------------------------
// listener.cpp
// ---------------------------------------------------------------------------

struct NetplayListener {
  int socket = -1;  // non-blocking; -1 until opened
  uint16_t port = 0;
  std::string logLine;  // what the host logs once it listens
};

// Opens the listening socket: on the numeric listen address when one is given
// (names are not looked up), else on every interface (IPv6 with IPv4 peers
// mapped in, IPv4 alone when IPv6 is missing). Port 0 takes a free port.
bool openNetplayListener(const std::string& listenAddress, uint16_t port, bool publicAddresses, NetplayListener& out,
                         std::string& error);
// Numeric host, and with the port "host:port" or "[host]:port"; a mapped IPv4
// peer shows as dotted IPv4; "?" when the system cannot say.
std::string formatSocketAddress(const void* address, unsigned length, bool withPort);
// The peer's raw address: 4 bytes for IPv4, 16 for IPv6; 0 for anything else.
size_t socketAddressBytes(const void* address, unsigned length, uint8_t out[16]);
// This PC's addresses joined by ", " for the listening line, "?" when none.
std::string localAddressText();
// This PC's IPv4 addresses other than loopback and link-local.
std::vector<std::string> listLocalAddresses();
void closeSocket(int& socket);

}  // namespace velk::netplay
