// The guest session: connects to the host, proves the password, then on one
// thread receives the picture and sound streams, decodes the sound into the
// playback buffer, hands pictures to the decoder thread, sends the pad sixty
// times a second with a PING every second, and keeps the statistics the
// window shows. Every failure ends the session with a state and a text; a
// new session needs start.

#include "netplay/codecs.h"
#include "netplay/guest.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>

namespace velk::netplay {
namespace {

constexpr uint64_t kConnectWaitMs = 5000;
constexpr uint64_t kResolveLimitMs = 5000;
// A pending connection is polled in steps this long, so that a stop request is noticed between
// them.
constexpr int kConnectStepMs = 50;
// The longest one pass of the session loop waits for data, and so roughly how late a PAD, a timer
// or a stop can be noticed on an idle connection.
constexpr int kReceiveWaitMs = 5;
constexpr uint64_t kHandshakeLimitMs = 5000;
constexpr uint64_t kSilenceLimitMs = 5000;
// About one sixtieth of a second. It is kept in nanoseconds because whole milliseconds would drift
// from sixty a second.
constexpr uint64_t kPadPeriodNs = 16'667'000;
constexpr uint64_t kPingPeriodMs = 1000;
constexpr uint64_t kKeyRequestPeriodMs = 250;
constexpr uint64_t kTimingPeriodMs = 250;
constexpr uint64_t kStatisticsPeriodMs = 1000;
constexpr uint64_t kLogPeriodMs = 5000;
constexpr uint32_t kLoggedSoundFailures = 20;

const char* const kStateNames[7] = {"SIN CONEXION", "CONECTANDO", "COMPROBANDO LA CONTRASENA", "CONECTADO", "RECHAZADO",
                                    "DESCONECTADO", "ERROR"};

// Lowest byte first whatever the machine's own order: 0x01020304 is appended as 04 03 02 01.
void putU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

const char* guestStateName(uint32_t state) { return state < 7 ? kStateNames[state] : "?"; }

// A monotonic clock, so a change of the system date cannot stretch or shorten a timeout.
uint64_t steadyClockNs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

std::unique_ptr<NetplayGuest> NetplayGuest::create() { return std::unique_ptr<NetplayGuest>(new NetplayGuest()); }

// The playback buffer's default settings are the guest's: 40 to 80 ms.
NetplayGuest::NetplayGuest() = default;

NetplayGuest::~NetplayGuest() { stop(); }

// Ends any earlier session first. The join has to come before m_config is written, because the
// session thread reads it without a lock, and before m_thread is assigned, because assigning over
// a joinable std::thread terminates the program. True means the thread was started, not that the
// host answered; the outcome shows up in stats.
bool NetplayGuest::start(const NetplayGuestConfig& config, std::string& error) {
  m_running.exchange(false);
  if (m_thread.joinable()) m_thread.join();
  m_config.address = config.address;
  m_config.port = config.port;
  m_config.password = config.password;
  {
    std::lock_guard<std::mutex> lock(m_statusLock);
    m_status = NetplayGuestStatus();
  }
  // Raised before the thread exists, since connect and the session loop give up as soon as they
  // read false.
  m_running.exchange(true);
  try {
    m_thread = std::thread([this] { run(); });
  } catch (const std::system_error& failure) {
    m_running.exchange(false);
    error = std::string("no se puede crear el hilo de la sesion: ") + failure.what();
    return false;
  }
  error.clear();
  return true;
}

// Clears the flag and waits for the thread, which says goodbye to the host if the handshake was
// done. Calling it again is harmless, but it must not be called from the session thread, which
// cannot join itself.
void NetplayGuest::stop() {
  m_running.exchange(false);
  if (m_thread.joinable()) m_thread.join();
}

// Returns a copy. Three counters are refreshed from their live sources; the rates and buffer
// figures are those of the last statistics step, up to about a second old. It takes m_statusLock,
// a plain mutex, so the caller must not be holding it.
NetplayGuestStatus NetplayGuest::stats() const {
  std::lock_guard<std::mutex> lock(m_statusLock);
  NetplayGuestStatus status = m_status;
  status.picturesDecoded = m_picturesDecoded.load(std::memory_order_relaxed);
  status.soundPackets = m_soundPackets.load(std::memory_order_relaxed);
  status.soundUnderruns = m_playback.stats().underruns;
  return status;
}

// Keeps just the latest record. The session thread copies it when a PAD is due, so the calling
// thread does not wait for the network.
void NetplayGuest::setPadState(const NetplayPadRecord& record) {
  std::lock_guard<std::mutex> lock(m_statusLock);
  m_pad = record;
}

void NetplayGuest::readSound(int16_t* frames, size_t count) {
  m_playback.render(frames, count, static_cast<uint32_t>(netplayNowMs()));
}

void NetplayGuest::log(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  netLogObserved(m_logObserver, format, arguments);
  va_end(arguments);
}

// State and text change under one lock, so stats cannot return the text of one state with the
// number of another.
void NetplayGuest::setStatus(uint32_t state, const std::string& text) {
  std::lock_guard<std::mutex> lock(m_statusLock);
  m_status.state = state;
  m_status.text = text;
}

// Returns a connected non-blocking socket that the caller must close, or -1. Addresses are tried
// in the order they were resolved, each for up to 5 s. When a stop request ends the attempt, the
// status is left as it was, since no failure needs to be shown.
int NetplayGuest::connect() {
  const std::string& address = m_config.address;
  // An IPv6 address has colons of its own, so it is bracketed to set the port apart: "::1" with
  // port 5000 is shown as "[::1]:5000".
  const std::string display =
      (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" + std::to_string(m_config.port);
  setStatus(kGuestConnecting, "Conectando con " + display + "...");
  log("conectando con el anfitrion %s", display.c_str());

  std::vector<ResolvedAddress> addresses;
  const ResolveResult resolved = resolveHostBounded(
      m_hostLookup, address, m_config.port, kResolveLimitMs, [this] { return m_running.load(); }, addresses);
  if (resolved == ResolveResult::kGaveUp) return -1;
  if (resolved == ResolveResult::kFailed) {
    setStatus(kGuestError, "No se encuentra la direccion " + address);
    log("no se encuentra la direccion %s", address.c_str());
    return -1;
  }

  std::string lastError = "sin respuesta";
  int connected = -1;
  for (const ResolvedAddress& entry : addresses) {
    if (connected >= 0 || !m_running.load()) break;
    // Non-blocking, so that connect returns at once with EINPROGRESS and the wait can be done
    // below in short steps that watch m_running.
    int s = ::socket(entry.family, entry.type | SOCK_NONBLOCK | SOCK_CLOEXEC, entry.protocol);
    if (s < 0) continue;
    if (::connect(s, reinterpret_cast<const sockaddr*>(entry.address.data()),
                  static_cast<socklen_t>(entry.address.size())) == 0) {
      connected = s;
      break;
    }
    if (errno != EINPROGRESS) {
      lastError = socketErrorText(errno);
      closeSocket(s);
      continue;
    }
    const uint64_t started = m_clock() / 1'000'000;
    bool answered = false;
    while (m_clock() / 1'000'000 - started < kConnectWaitMs && m_running.load()) {
      pollfd waiting{s, POLLOUT, 0};
      if (::poll(&waiting, 1, kConnectStepMs) <= 0) continue;
      // The socket also wakes when the attempt has failed, so waking proves nothing by itself.
      // SO_ERROR holds the outcome, with 0 for success.
      int pending = 0;
      socklen_t length = sizeof pending;
      ::getsockopt(s, SOL_SOCKET, SO_ERROR, &pending, &length);
      answered = true;
      if (pending == 0 && (waiting.revents & POLLOUT) && !(waiting.revents & (POLLERR | POLLHUP))) {
        connected = s;
      } else {
        // If poll reports an error or a hang-up while SO_ERROR is 0, there is no code to show, so
        // it is reported as a refused connection.
        lastError = socketErrorText(pending != 0 ? pending : ECONNREFUSED);
      }
      break;
    }
    if (connected < 0) {
      // Also reached when a stop cut the wait short, but the text is not shown then, because the
      // report below requires m_running.
      if (!answered) lastError = "sin respuesta en 5 s";
      closeSocket(s);
    }
  }
  // With several addresses, the reason shown is the last one recorded.
  if (connected < 0 && m_running.load()) {
    setStatus(kGuestError, "No se puede conectar con " + display + ": " + lastError);
    log("no se puede conectar con %s: %s", display.c_str(), lastError.c_str());
  }
  return connected;
}

// The body of the session thread. The counters, timers and decoders below are locals of this
// thread and need no lock; what other threads see goes through m_statusLock, atomics or the
// playback buffer.
void NetplayGuest::run() {
  // Ahead of the window and the decoder, so that the pad and the sound keep
  // their pace on a busy machine.
  raiseThreadPriority();
  pthread_setname_np(pthread_self(), "Red invitado");

  int socket = connect();
  // The decoder has not been started and no socket is open, so there is nothing to undo. Once
  // startDecoder has been called, every way out must pass through the clean-up at the bottom.
  if (socket < 0) return;
  // Without this, TCP could hold back the small PAD messages to join them together, which adds
  // delay to the player's input.
  const int noDelay = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  setStatus(kGuestCheckingPassword, "Conectado; comprobando la contrasena...");

  NetplayChannelKey channel;
  auto handshake = std::make_unique<NetplayHandshake>();
  handshake->password = m_config.password;
  handshake->channel = &channel;
  NetplayFrameReader reader(channel);
  bool handshakeDone = false;
  bool ended = false;

  // The session's periods go by its clock, read once at the start and then
  // once a pass of the loop (tests count the readings to know a pass saw a
  // time they set).
  uint64_t padDeadline = m_clock();
  const uint64_t t0 = padDeadline / 1'000'000;
  uint64_t lastReceive = t0, pingTimer = t0, timingTimer = t0, statisticsTimer = t0, logTimer = t0;
  // Set back by more than kKeyRequestPeriodMs so that the first request does not have to wait.
  // Even if t0 is under 1000 the unsigned wrap cancels out: now minus this is still the time since
  // t0 plus 1000.
  uint64_t keyRequestTimer = t0 - 1000;

  std::vector<uint8_t> receiveBuffer(kMaxFrameBytes);
  auto message = std::make_unique<NetplayMessage>();
  NetplayVideoReceiver videoReceiver;
  NetplayAudioReceiver audioReceiver;
  SoundDecoder soundDecoder;
  std::vector<int16_t> samples;
  uint64_t padsSent = 0, pictureBytes = 0, soundBytes = 0, soundPackets = 0, packetsSinceConfig = 0;
  uint32_t pingSequence = 0, padSequence = 0, soundFailuresLogged = 0;
  uint32_t latestLatency = 0;
  m_soundPackets.store(0, std::memory_order_relaxed);
  // A minimum above the maximum marks a period with no measurement, which the log step tests
  // before printing the range.
  int32_t periodMinimum = INT32_MAX, periodMaximum = INT32_MIN;
  // The values at the last statistics step and at the start of the log period.
  uint64_t statisticsPictures = 0, statisticsPictureBytes = 0, statisticsSoundBytes = 0;
  uint64_t logPictures = 0, logPictureBytes = 0;

  // The playback buffer and the shown-picture flag outlive a session. Clearing them here keeps
  // sound from an earlier session from being played and its last picture from being compared with
  // the new sound.
  m_playback.requestReset();
  m_pictureShown.store(false);
  startDecoder();

  // Frames are built with the channel key only once the handshake is done. Returns false if the
  // frame could not be built or not all of it could be sent.
  auto send = [&](uint8_t type, const uint8_t* payload, size_t length) {
    const std::vector<uint8_t> frame = buildNetplayFrame(type, payload, length, handshakeDone ? &channel : nullptr);
    return !frame.empty() && sendAllWithTimeout(socket, frame.data(), frame.size());
  };
  // Records the final state and makes the loops stop, but does not leave them: callers still
  // break. The BYE goes out first, while the socket is open, and is skipped before the handshake
  // is done even if bye is true.
  auto end = [&](uint32_t state, const std::string& text, bool bye, uint8_t reason) {
    if (bye && handshakeDone) send(BYE, &reason, 1);
    setStatus(state, text);
    log("%s", text.c_str());
    ended = true;
  };

  if (m_socketHook) m_socketHook(socket, SocketMoment::kConnected);
  const std::vector<uint8_t> hello = buildHelloFrame();
  // A failure here sets ended, so the loop below is skipped and the clean-up still runs.
  if (!sendAllWithTimeout(socket, hello.data(), hello.size())) {
    end(kGuestError, "No se puede enviar el saludo", false, 0);
  }

  while (!ended) {
    if (!m_running.load()) {
      end(kGuestDisconnected, "Desconectado: cerrado por el invitado", true, kByeLeft);
      break;
    }
    bool gotBytes = false, connectedNow = false;
    pollfd readable{socket, POLLIN, 0};
    // This wait is also the loop's only pause: it returns early when data arrives, and otherwise
    // lets the timers run after at most kReceiveWaitMs.
    if (::poll(&readable, 1, kReceiveWaitMs) > 0) {
      const ssize_t received = ::recv(socket, receiveBuffer.data(), receiveBuffer.size(), 0);
      // These errors mean there is no data right now, not that the connection is lost. A result of
      // 0 is different: the host has closed its side.
      if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        // nothing this pass
      } else if (received <= 0) {
        end(handshakeDone ? kGuestDisconnected : kGuestError,
            handshakeDone ? "El anfitrion cerro la conexion" : "El anfitrion cerro la conexion en el saludo", false, 0);
        break;
      } else {
        gotBytes = true;
        if (!reader.append(receiveBuffer.data(), static_cast<size_t>(received))) {
          end(kGuestError, std::string("Mensaje no valido del anfitrion: ") + frameErrorName(reader.error()), true,
              kByeBadMessage);
          break;
        }
        // One recv may bring several messages or just part of one, so everything complete is
        // handled now and the remainder waits in the reader for the next bytes.
        while (!ended) {
          const int next = reader.next(*message);
          if (next == NetplayFrameReader::kNeedMore) break;
          if (next == NetplayFrameReader::kError) {
            end(kGuestError, std::string("Mensaje no valido del anfitrion: ") + frameErrorName(reader.error()), true,
                kByeBadMessage);
            break;
          }
          const uint8_t* payload = message->payload.data();
          const size_t length = message->length;
          // Until the handshake is done, messages go to guestHandshakeStep and the continue keeps
          // them away from the switch. If the message that completes it is followed by others in
          // the same bytes, those already reach the switch.
          if (!handshakeDone) {
            FrameList replies;
            const int result = guestHandshakeStep(*handshake, *message, replies);
            // The replies are already complete frames, so they go straight to the socket rather
            // than through send. They are sent before the result is acted on, so a last reply
            // still leaves when this step finishes the handshake.
            for (const auto& reply : replies) sendAllWithTimeout(socket, reply.data(), reply.size());
            if (result == kHandshakeDone) {
              handshakeDone = true;
              connectedNow = true;
              setStatus(kGuestConnected, "Conectado: eres el jugador 2");
              log("conectado al anfitrion: jugador 2");
              if (m_socketHook) m_socketHook(socket, SocketMoment::kHandshakeDone);
            } else if (result == kHandshakeRejected) {
              end(kGuestRejected,
                  "El anfitrion rechaza la conexion: " + std::string(rejectReasonName(handshake->rejectReason)), false,
                  0);
            } else if (result == kHandshakeFailed) {
              end(kGuestError, "Saludo fallido: " + handshake->failure, false, 0);
            }
            continue;
          }
          switch (message->type) {
            case PING:
              send(PONG, payload, length);
              break;
            case PONG: {
              uint32_t roundTrip = 0;
              // Checked against the number of the latest PING. If the answer is not accepted, the
              // previous round trip stays on show.
              if (pongRoundTrip(payload, length, pingSequence, static_cast<uint32_t>(netplayNowMs()), roundTrip)) {
                std::lock_guard<std::mutex> lock(m_statusLock);
                m_status.roundTripMs = roundTrip;
              }
              break;
            }
            case BYE:
              end(kGuestDisconnected, std::string("El anfitrion cerro la sesion: ") + byeReasonName(payload[0]), false,
                  0);
              break;
            case VIDEO_CONFIG: {
              if (!applyVideoConfig(videoReceiver, payload, length)) {
                end(kGuestError, "Imagen no valida del anfitrion: " + videoReceiver.error, true, kByeBadMessage);
                break;
              }
              const NetplayVideoConfig& config = videoReceiver.config;
              log("imagen: %s %ux%u, %u kbit/s (secuencia %u)", videoCodecName(config.codec), config.width,
                     config.height, config.kbps, config.sequence);
              {
                std::lock_guard<std::mutex> lock(m_statusLock);
                m_status.pictureCodec = videoCodecName(config.codec);
                m_status.pictureWidth = config.width;
                m_status.pictureHeight = config.height;
              }
              // The configuration is handed over by the same call as the pictures and in order of
              // arrival, so the decoder is told of a change before it gets the pictures that
              // follow it.
              NetplayDecodeItem item;
              item.kind = 1;
              item.config = config;
              queueForDecoder(std::move(item));
              break;
            }
            case VIDEO_CHUNK: {
              // Counts payload bytes as they arrive, before the chunk is checked, so the rate
              // covers incomplete pictures too but not the frame headers.
              pictureBytes += length;
              NetplayVideoPicture picture;
              const int result = checkVideoChunk(videoReceiver, payload, length, picture);
              if (result == kChunkRefused) {
                end(kGuestError, "Imagen no valida del anfitrion: " + videoReceiver.error, true, kByeBadMessage);
              } else if (result == kPictureComplete) {
                latestLatency = picture.latencyMs;
                NetplayDecodeItem item;
                item.pictureNumber = picture.number;
                item.keyPicture = picture.keyframe ? 1 : 0;
                item.hostTimeMs = picture.hostTime;
                item.encodeMs = picture.encodeMs;
                item.latencyMs = picture.latencyMs;
                item.data = std::move(picture.data);
                // Tells the decoder that the receiver noticed a break in the stream before this
                // picture.
                item.gap = videoReceiver.discontinuity ? 1 : 0;
                queueForDecoder(std::move(item));
              }
              break;
            }
            case AUDIO_CONFIG: {
              if (!applyAudioConfig(audioReceiver, payload, length)) {
                end(kGuestError, "Sonido no valido del anfitrion: " + audioReceiver.error, true, kByeBadMessage);
                break;
              }
              const NetplayAudioConfig& config = audioReceiver.config;
              std::string error;
              // A sound format that cannot be opened does not end the session. It is logged, its
              // packets are still checked and counted as bytes, and the picture and the pad carry
              // on.
              bool opened = soundDecoder.open(config, error);
              if (opened && m_soundDecoderHook && !m_soundDecoderHook(config, error)) {
                soundDecoder.close();
                opened = false;
              }
              // Sound from the previous configuration must not be joined to the new one, so the
              // buffer is reset and the count restarts.
              packetsSinceConfig = 0;
              m_playback.requestReset();
              log("sonido: %s, %u kbit/s, tramas de %u muestras (secuencia %u)%s%s", audioCodecName(config.codec),
                     config.kbps, config.samplesPerChannel, config.sequence,
                     opened ? "" : "; no se puede decodificar: ", opened ? "" : error.c_str());
              std::lock_guard<std::mutex> lock(m_statusLock);
              m_status.soundCodec = audioCodecName(config.codec);
              break;
            }
            case AUDIO_PACKET: {
              soundBytes += length;
              NetplayAudioPacket packet;
              if (checkAudioPacket(audioReceiver, payload, length, packet) != 0) {
                end(kGuestError, "Sonido no valido del anfitrion: " + audioReceiver.error, true, kByeBadMessage);
                break;
              }
              if (!soundDecoder.isOpen()) break;
              samples.clear();
              std::string error;
              if (soundDecoder.decode(packet.data, packet.length, samples, error)) {
                // The samples are interleaved in pairs, so 960 values are 480 frames. A gap is
                // reported only after a packet of this configuration has been played in, because
                // before that there is nothing to bridge.
                m_playback.push(samples.data(), samples.size() / 2, packet.captureTime,
                                audioReceiver.gap && packetsSinceConfig > 0);
                ++packetsSinceConfig;
                m_soundPackets.store(++soundPackets, std::memory_order_relaxed);
              } else if (soundFailuresLogged < kLoggedSoundFailures) {
                ++soundFailuresLogged;
                log("sonido: paquete %u no decodificado: %s", packet.number, error.c_str());
              }
              break;
            }
            default:
              end(kGuestError, "Mensaje fuera de lugar del anfitrion", true, kByeBadMessage);
              break;
          }
        }
      }
    }
    if (ended) break;

    const uint64_t nowNs = m_clock();
    const uint64_t now = nowNs / 1'000'000;
    // Any bytes count as a sign of life, even part of a message, so a large picture arriving
    // slowly does not trip the silence limit.
    if (gotBytes) lastReceive = now;
    if (connectedNow) {
      padDeadline = nowNs;  // the first PAD goes in this pass
      // Both periods start at the connection, so the time spent on the handshake does not lower
      // the first logged rates.
      pingTimer = logTimer = now;
    }
    if (!handshakeDone) {
      // The limit runs from t0, not from the last bytes, so a host that keeps sending without
      // finishing is cut off too. The continue then leaves through the loop condition.
      if (now - t0 > kHandshakeLimitMs) end(kGuestError, "El anfitrion no termina el saludo en 5 s", false, 0);
      continue;
    }
    if (now - lastReceive > kSilenceLimitMs) {
      end(kGuestDisconnected, "Tiempo agotado: el anfitrion no responde", true, kByeTimeout);
      break;
    }
    if (nowNs >= padDeadline) {
      // A slightly late pass does not slow the rate, because the next deadline is counted from the
      // old one: due at 100 ms and sent at 103, the next is due at 116.667. When more than a whole
      // period late, as at 130, it restarts from now (146.667) instead of sending a burst to catch
      // up.
      padDeadline = nowNs > padDeadline + kPadPeriodNs ? nowNs + kPadPeriodNs : padDeadline + kPadPeriodNs;
      NetplayPadRecord pad;
      {
        // The lock covers just the copy; sending can take time, and setPadState must not wait for
        // it.
        std::lock_guard<std::mutex> lock(m_statusLock);
        pad = m_pad;
      }
      const std::vector<uint8_t> padMessage = encodePadMessage(++padSequence, pad);
      // The results of the other periodic sends are not looked at; a connection that no longer
      // accepts data ends the session here, at the next PAD.
      if (!send(PAD, padMessage.data(), padMessage.size())) {
        end(kGuestDisconnected, "No se puede enviar al anfitrion", false, 0);
        break;
      }
      ++padsSent;
    }
    if (now - pingTimer >= kPingPeriodMs) {
      pingTimer = now;
      // Stamped with netplayNowMs, the same clock the PONG is compared with, and not with m_clock.
      const std::vector<uint8_t> ping = encodePing(++pingSequence, static_cast<uint32_t>(netplayNowMs()));
      send(PING, ping.data(), ping.size());
    }
    // The order of the two tests matters: exchange clears the request, so it must run only when a
    // message may go out. A request made too early stays raised and is sent when the period is
    // over.
    if (now - keyRequestTimer >= kKeyRequestPeriodMs && m_keyPictureWanted.exchange(false)) {
      keyRequestTimer = now;
      std::vector<uint8_t> request;
      // Names the picture configuration the request refers to, by its sequence number.
      putU32(request, videoReceiver.config.sequence);
      send(KEYFRAME_REQUEST, request.data(), request.size());
    }
    if (now - timingTimer >= kTimingPeriodMs) {
      const PictureTiming timing = readPictureTiming();
      if (timing.taken) {
        // The timer restarts only when there was something to report, so with no new picture the
        // question is asked again on the next pass.
        timingTimer = now;
        // The take was stamped by the window's thread on the machine's clock.
        const uint64_t shownNow = netplayNowMs();
        // How long the picture had been taken when this report was made. It is held at 0 in case
        // the stamp is later than the reading, where the unsigned subtraction would give a huge
        // number.
        const uint64_t held = shownNow > timing.takenAtMs ? shownNow - timing.takenAtMs : 0;
        const std::vector<uint8_t> report =
            encodeVideoTiming(timing.number, timing.hostTimeMs, static_cast<uint32_t>(held));
        send(VIDEO_TIMING, report.data(), report.size());
      }
    }
    if (now - statisticsTimer >= kStatisticsPeriodMs) {
      // Rates are divided by the time really elapsed, since a pass rarely falls exactly on the
      // second: 61 pictures in 1016 ms give 60.04 a second, where assuming 1000 ms would give 61.
      const uint64_t elapsed = now - statisticsTimer;
      statisticsTimer = now;
      const uint64_t decoded = m_picturesDecoded.load(std::memory_order_relaxed);
      const SoundPlaybackStats sound = m_playback.stats();
      std::lock_guard<std::mutex> lock(m_statusLock);
      NetplayGuestStatus& status = m_status;
      status.picturesPerSecond = static_cast<float>((decoded - statisticsPictures) * 1000.0 / elapsed);
      // Bytes times 8 over milliseconds is kbit/s, and a further 1000 gives Mbit/s: 250000 bytes
      // in 1000 ms are 2.0 Mbit/s. The sound rate below stays in kbit/s.
      status.pictureMbps = static_cast<float>((pictureBytes - statisticsPictureBytes) * 8.0 / 1000.0 / elapsed);
      status.latencyMs = latestLatency;
      status.picturesDecoded = decoded;
      status.picturesLost = m_picturesLost.load(std::memory_order_relaxed) + videoReceiver.lostPictures;
      status.soundKbps = static_cast<float>((soundBytes - statisticsSoundBytes) * 8.0 / elapsed);
      // At 48000 frames a second, 48 frames last one millisecond, so a fill of 2880 is 60 ms.
      status.soundBufferMs = sound.fill / 48;
      status.soundTargetMs = sound.target / 48;
      status.soundUnderruns = sound.underruns;
      status.soundPackets = soundPackets;
      status.soundPacketsLost = audioReceiver.lostPackets;
      // Cleared at each step, so an old offset is not taken for a current one when the sound stops
      // or its time is unknown.
      status.soundPictureOffsetValid = false;
      if (sound.playing && sound.timeKnown) {
        // The end of the last rendered block minus the time stamp of the sound being played. With
        // a render at 5000, 480 frames (10 ms) and a stamp of 4940, the result is 70 ms.
        status.captureToDeviceMs =
            static_cast<int32_t>(sound.lastRenderMs + sound.lastRenderCount * 1000u / 48000u - sound.playTimeMs);
        if (m_pictureShown.load(std::memory_order_acquire)) {
          // Both times of the shown picture sit in one 64-bit atomic, so a single load cannot mix
          // two pictures. The 32-bit subtraction survives a wrap of the clock and is then read as
          // signed: halves of 1000 and 1050 give -50, and with 70 ms from the sound the offset is
          // +20.
          const uint64_t shown = m_shownTiming.load(std::memory_order_relaxed);
          status.soundPictureOffsetValid = true;
          status.soundPictureOffsetMs =
              static_cast<int32_t>(static_cast<uint32_t>(shown >> 32) - static_cast<uint32_t>(shown)) +
              status.captureToDeviceMs;
          periodMinimum = std::min(periodMinimum, status.soundPictureOffsetMs);
          periodMaximum = std::max(periodMaximum, status.soundPictureOffsetMs);
        }
      }
      // These become the starting point of the next step, so each rate covers its own interval
      // rather than the whole session.
      statisticsPictures = decoded;
      statisticsPictureBytes = pictureBytes;
      statisticsSoundBytes = soundBytes;
    }
    if (now - logTimer >= kLogPeriodMs) {
      const double elapsed = static_cast<double>(std::max<uint64_t>(now - logTimer, 1));
      logTimer = now;
      // stats locks m_statusLock itself, which is why this has to stay outside the statistics
      // block above, where the lock is held.
      const NetplayGuestStatus status = stats();
      log("mando enviado: %.1f mensajes/s, ida y vuelta %u ms", padsSent * 1000.0 / elapsed, status.roundTripMs);
      // An empty codec name means no configuration has arrived yet, so there is nothing to log;
      // the same goes for the sound below.
      if (!status.pictureCodec.empty()) {
        log(
            "imagen recibida: %s %ux%u, %.1f imagenes/s, %.2f Mbit/s, ida y vuelta %u ms, latencia ~%u ms, "
            "perdidas %llu",
            status.pictureCodec.c_str(), status.pictureWidth, status.pictureHeight,
            (status.picturesDecoded - logPictures) * 1000.0 / elapsed,
            (pictureBytes - logPictureBytes) * 8.0 / 1000.0 / elapsed, status.roundTripMs, status.latencyMs,
            static_cast<unsigned long long>(status.picturesLost));
      }
      if (!status.soundCodec.empty()) {
        const SoundPlaybackStats sound = m_playback.stats();
        char offset[96] = "sin imagen para comparar";
        if (periodMinimum <= periodMaximum) {
          std::snprintf(offset, sizeof offset, "%+d ms (de %+d a %+d en 5 s)", status.soundPictureOffsetMs,
                        periodMinimum, periodMaximum);
        }
        log(
            "sonido recibido: %s, %.0f kbit/s, %llu paquetes, buffer %u ms (objetivo %u), cortes %llu, saltos %llu, "
            "perdidos %llu, velocidad %+.0f ppm, captura->dispositivo %d ms, sonido-imagen %s",
            status.soundCodec.c_str(), status.soundKbps, static_cast<unsigned long long>(status.soundPackets),
            status.soundBufferMs, status.soundTargetMs, static_cast<unsigned long long>(status.soundUnderruns),
            static_cast<unsigned long long>(sound.resyncs), static_cast<unsigned long long>(status.soundPacketsLost),
            sound.rateDeviationPpm, status.captureToDeviceMs, offset);
      }
      periodMinimum = INT32_MAX;
      periodMaximum = INT32_MIN;
      padsSent = 0;
      // Taken from the same snapshot that was just logged, so a picture decoded meanwhile counts
      // in the next period instead of being lost between the two.
      logPictures = status.picturesDecoded;
      logPictureBytes = pictureBytes;
    }
  }

  // Every end of the loop arrives here. The decoder is stopped before this thread finishes, so
  // once stop or start has joined it, nothing of the old session is left decoding.
  stopDecoder();
  closeSocket(socket);
  soundDecoder.close();
}

}  // namespace velk::netplay
