// The host's session with its one guest: start and stop, the network thread
// and its passes, admission after a good handshake, the messages the guest
// may send, keep-alive and time-outs, the non-blocking send path shared with
// the encoder threads, the end of a session with its BYE, and the periodic
// statistics lines.

#include "netplay/host.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "netplay/wire_bytes.h"

namespace velk::netplay {
namespace {

constexpr uint64_t kGuestSilenceMs = 5000;
constexpr uint64_t kPingEveryMs = 1000;
constexpr uint64_t kStatisticsEveryMs = 5000;
constexpr size_t kGuestReadBytes = 512;
// What a session whose write failed may still read before it is closed: a
// goodbye sent ahead of the close is a frame or two, while a guest that
// keeps sending (PINGs whose PONGs it never reads) would hold the network
// thread for as long as it goes on, with no connection accepted and no
// deadline looked at meanwhile.
constexpr size_t kLeftoverBytes = 64 * 1024;
constexpr auto kLeftoverTime = std::chrono::milliseconds(5);
constexpr size_t kMinPassword = 8;
constexpr size_t kMaxPassword = 256;

}  // namespace

NetplayHost::NetplayHost(NetplayClock clock, bool threaded) : m_clock(std::move(clock)), m_threaded(threaded) {}

NetplayHost::~NetplayHost() { stop(); }

void NetplayHost::log(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  netLogObserved(m_logObserver, format, arguments);
  va_end(arguments);
}

std::string NetplayHost::guestAddress() const {
  std::lock_guard lock(m_statusMutex);
  return m_shownGuestAddress;
}

NetplayImageStats NetplayHost::imageStats() const {
  std::lock_guard lock(m_statsMutex);
  return m_imageStats;
}

NetplaySoundStats NetplayHost::soundStats() const {
  std::lock_guard lock(m_statsMutex);
  return m_soundStats;
}

size_t NetplayHost::queuedSoundPackets() {
  std::lock_guard lock(m_sendMutex);
  return m_queue.queuedSoundPackets();
}

bool NetplayHost::start(const NetplayHostConfig& config, std::string& error) {
  stop();
  if (config.password.size() < kMinPassword || config.password.size() > kMaxPassword) {
    error = "la contrasena debe tener entre " + std::to_string(kMinPassword) + " y " + std::to_string(kMaxPassword) +
            " caracteres";
    return false;
  }
  secureWipe(m_config.password.data(), m_config.password.size());
  m_config = config;
  m_delays.clear();
  m_passwordChecks.clear();
  if (!listen(error)) return false;
  m_running.store(true);
  if (m_threaded) m_thread = std::thread([this] { networkThread(); });
  return true;
}

void NetplayHost::stop() {
  if (!m_running.exchange(false)) return;
  if (m_thread.joinable()) {
    m_thread.join();
  } else {
    shutDown();
  }
  clearRemotePad(this);
}

void NetplayHost::networkThread() {
  pthread_setname_np(pthread_self(), "Red anfitrion");
  while (m_running.load()) pass(20);
  shutDown();
}

void NetplayHost::shutDown() {
  if (m_guestSocket >= 0) closeGuest("el anfitrion para", true, kByeHostStopped);
  closeAdmissionSockets();
  secureWipe(m_config.password.data(), m_config.password.size());
  m_config.password.clear();
}

void NetplayHost::pass(int waitMs) {
  const uint64_t now = m_clock();
  std::vector<pollfd> sockets;
  std::vector<PendingConnection*> polledPending;
  sockets.push_back({m_listener.socket, POLLIN, 0});
  const bool haveGuest = m_guestSocket >= 0;
  // The sound thread, while it writes, retries a full socket on its own turn.
  const bool waitWritable = haveGuest && !m_soundWrites.load() && hasPendingOutput();
  if (haveGuest) sockets.push_back({m_guestSocket, short(POLLIN | (waitWritable ? POLLOUT : 0)), 0});
  for (const auto& pending : m_pending) {
    if (pending->earliestReadMs > now || pending->heldProof) continue;
    sockets.push_back({pending->socket, POLLIN, 0});
    polledPending.push_back(pending.get());
  }
  if (::poll(sockets.data(), sockets.size(), waitMs) > 0) {
    constexpr short kReadable = POLLIN | POLLHUP | POLLERR;
    size_t next = 1;
    if (haveGuest) {
      const short events = sockets[next++].revents;
      if (events & POLLOUT) {
        std::lock_guard lock(m_sendMutex);
        handOver();
      }
      if ((events & kReadable) && m_guestSocket >= 0) receiveFromGuest();
    }
    for (size_t i = 0; i < polledPending.size(); ++i) {
      if (!(sockets[next + i].revents & kReadable)) continue;
      for (const auto& pending : m_pending) {
        // An earlier step of this pass may have removed it (an admission).
        if (pending.get() == polledPending[i]) {
          readHandshake(*pending);
          break;
        }
      }
    }
    if (sockets[0].revents & POLLIN) acceptConnection();
  }
  retryHeldProofs();
  runSession();
  drainClosingSockets();
}

void NetplayHost::runSession() {
  const uint64_t now = m_clock();
  checkHandshakeDeadlines(now);
  if (!m_guestConnected.load()) return;
  if (now - m_lastReceive > kGuestSilenceMs) {
    closeGuest("tiempo agotado: nada recibido en 5 s", true, kByeTimeout);
    return;
  }
  if (now - m_lastPing >= kPingEveryMs) {
    m_lastPing = now;
    ++m_pingNumber;
    std::lock_guard lock(m_sendMutex);
    queueControl(PING, encodePing(m_pingNumber, uint32_t(now)));
  }
  bool failed;
  {
    std::lock_guard lock(m_sendMutex);
    failed = m_sendFailed;
  }
  if (failed) {
    // A guest that said goodbye and closed makes our next write fail, and
    // that write may come before this pass has read the goodbye: what the
    // guest sent is still there to read, and its reason is the one to tell.
    readWhatTheGuestLeft();
    closeGuest("no se puede enviar", false, kByeLeft);  // nothing when the goodbye ended the session
    return;
  }
  if (now - m_lastStatistics >= kStatisticsEveryMs) {
    writeStatistics(now - m_lastStatistics);
    m_lastStatistics = now;
    m_padsThisPeriod = 0;
  }
}

void NetplayHost::admitGuest(size_t index) {
  PendingConnection& admitted = *m_pending[index];
  const std::vector<uint8_t> behind = admitted.reader.takeBuffered();
  m_delays.forgive(admitted.addressKey);
  m_guestSocket = admitted.socket;
  admitted.socket = -1;
  m_guestAddressText = admitted.addressText;
  m_channel.setKey(admitted.channel.key.data(), true);
  m_channel.sendSequence = admitted.channel.sendSequence;
  m_channel.receiveSequence = admitted.channel.receiveSequence;
  m_reader.reset();
  for (auto& other : m_pending) {
    if (other.get() == &admitted) continue;
    rejectConnection(other->socket, kRejectBusy);
    other->socket = -1;
    log("conexion de %s rechazada: ya hay un invitado", other->addressText.c_str());
  }
  m_pending.clear();

  {
    std::lock_guard lock(m_statusMutex);
    m_shownGuestAddress = m_guestAddressText;
  }
  m_guestConnected.store(true);
  m_lastReceive = m_lastPing = m_lastStatistics = m_clock();
  m_padsThisPeriod = 0;
  publishRemotePad(this, neutralPadRecord());
  log("invitado conectado desde %s: es el jugador 2 (puerto 2 conectado al mando remoto)", m_guestAddressText.c_str());
  {
    std::lock_guard lock(m_sendMutex);
    m_queue.clear();
    m_currentFrame.clear();
    m_currentWritten = 0;
    m_sendFailed = false;
    m_streamsOpen = true;
  }
  startImageEncoder();
  startSoundEncoder();
  if (!behind.empty()) {
    if (m_reader.append(behind.data(), behind.size())) {
      processGuestMessages();
    } else {
      closeGuest(std::string("mensaje no valido: ") + frameErrorName(m_reader.error()), true, kByeBadMessage);
    }
  }
}

void NetplayHost::receiveFromGuest() {
  uint8_t bytes[kGuestReadBytes];
  const ssize_t received = ::recv(m_guestSocket, bytes, sizeof bytes, 0);
  if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (received == 0) {
    m_reader.finish();
    closeGuest(m_reader.error() == kFrameTruncated ? "cerro a mitad de un mensaje" : "cerro la conexion", false,
               kByeLeft);
    return;
  }
  if (received < 0) {
    closeGuest("error de red", false, kByeLeft);
    return;
  }
  m_lastReceive = m_clock();
  if (!m_reader.append(bytes, size_t(received))) {
    closeGuest(std::string("mensaje no valido: ") + frameErrorName(m_reader.error()), true, kByeBadMessage);
    return;
  }
  processGuestMessages();
}

void NetplayHost::readWhatTheGuestLeft() {
  // The thread's own time, not the session clock: the bound is on how long
  // this pass holds the thread.
  const auto deadline = std::chrono::steady_clock::now() + kLeftoverTime;
  uint8_t bytes[kGuestReadBytes];
  for (size_t read = 0; read < kLeftoverBytes && m_guestConnected.load() && m_guestSocket >= 0;) {
    const ssize_t received = ::recv(m_guestSocket, bytes, sizeof bytes, MSG_DONTWAIT);
    if (received <= 0 || !m_reader.append(bytes, size_t(received))) return;
    read += size_t(received);
    processGuestMessages();
    if (std::chrono::steady_clock::now() >= deadline) return;
  }
}

void NetplayHost::processGuestMessages() {
  NetplayMessage message;
  while (m_guestConnected.load()) {
    const int next = m_reader.next(message);
    if (next == NetplayFrameReader::kNeedMore) return;
    if (next == NetplayFrameReader::kError) {
      closeGuest(std::string("mensaje no valido: ") + frameErrorName(m_reader.error()), true, kByeBadMessage);
      return;
    }
    onMessage(message);
  }
}

void NetplayHost::onMessage(const NetplayMessage& message) {
  const uint8_t* payload = message.payload.data();
  switch (message.type) {
    case PAD: {
      uint32_t sequence = 0;
      NetplayPadRecord record = neutralPadRecord();
      if (decodePadMessage(payload, message.length, sequence, record)) {
        publishRemotePad(this, record);
        ++m_padsThisPeriod;
      }
      return;
    }
    case PING:
      send(PONG, payload, message.length);
      return;
    case PONG: {
      uint32_t roundTrip = 0;
      if (pongRoundTrip(payload, message.length, m_pingNumber, uint32_t(m_clock()), roundTrip))
        m_pingMs.store(roundTrip);
      return;
    }
    case BYE:
      closeGuest(std::string("el invitado se fue: ") + byeReasonName(payload[0]), false, kByeLeft);
      return;
    case KEYFRAME_REQUEST:
      m_keyframeRequest.store(true);
      return;
    case VIDEO_TIMING: {
      uint16_t estimate = 0;
      if (videoTimingLatency(payload, message.length, uint32_t(m_clock()), m_pingMs.load(), estimate)) {
        m_latency.store(estimate);
        std::lock_guard lock(m_statsMutex);
        m_imageStats.latencyMs = estimate;
      }
      return;
    }
    default:
      closeGuest("mensaje fuera de lugar en la sesion", true, kByeBadMessage);
      return;
  }
}

void NetplayHost::closeGuest(const std::string& reason, bool sendBye, uint8_t byeReason) {
  if (!m_guestConnected.load()) return;
  stopImageEncoder();
  stopSoundEncoder();
  {
    std::lock_guard lock(m_sendMutex);
    m_streamsOpen = false;
    if (sendBye && !m_sendFailed) {
      // The guest must not see a cut frame before the BYE: the rest of the
      // frame, then the BYE, in one write with one 2 s deadline, so that a
      // guest that stopped reading holds the network thread no longer.
      std::vector<uint8_t> last(m_currentFrame.begin() + std::ptrdiff_t(m_currentWritten), m_currentFrame.end());
      const std::vector<uint8_t> bye = buildNetplayFrame(BYE, &byeReason, 1, &m_channel);
      last.insert(last.end(), bye.begin(), bye.end());
      sendAllWithTimeout(m_guestSocket, last.data(), last.size(), m_clock);
    }
    m_queue.clear();
    m_currentFrame.clear();
    m_currentWritten = 0;
    m_sendFailed = false;
  }
  clearRemotePad(this);
  m_guestConnected.store(false);
  {
    std::lock_guard lock(m_statusMutex);
    m_shownGuestAddress.clear();
  }
  log("invitado %s desconectado (%s); el puerto 2 vuelve a [jugador2] de controles.ini o queda sin mando",
      m_guestAddressText.c_str(), reason.c_str());
  {
    std::lock_guard lock(m_sendMutex);
    closeSocket(m_guestSocket);
  }
  m_channel.reset();
  m_reader.reset();
}

bool NetplayHost::send(uint8_t type, const uint8_t* payload, size_t length) {
  if (!m_guestConnected.load()) return false;
  std::lock_guard lock(m_sendMutex);
  queueControl(type, std::vector<uint8_t>(payload, payload + length));
  return !m_sendFailed;
}

void NetplayHost::queueControl(uint8_t type, std::vector<uint8_t> payload) {
  // A full control list is a guest that keeps asking and never reads what it
  // asked for: its session fails as a write that cannot be made, so the next
  // pass ends it and nothing more piles up meanwhile.
  if (!m_queue.pushControl(type, std::move(payload))) m_sendFailed = true;
  handOver();
}

void NetplayHost::handOver() {
  if (m_soundWrites.load()) {
    pokeSoundThread();
  } else {
    flushSendQueue();
  }
}

void NetplayHost::flushSendQueue() {
  for (;;) {
    if (m_sendFailed || m_guestSocket < 0) return;
    if (m_currentWritten >= m_currentFrame.size()) {
      NetplaySendItem item;
      if (!m_queue.pop(item)) return;
      // Signed now, in wire order.
      m_currentFrame = buildNetplayFrame(item.type, item.payload.data(), item.payload.size(), &m_channel);
      m_currentWritten = 0;
      if (m_currentFrame.empty()) continue;
      if (item.countsAsPicture || item.countsAsSound) {
        std::lock_guard lock(m_statsMutex);
        if (item.countsAsPicture) {
          m_imageStats.bytesSent += m_currentFrame.size();
          m_imageStats.periodBytes += m_currentFrame.size();
        } else {
          m_soundStats.bytesSent += m_currentFrame.size();
          m_soundStats.periodBytes += m_currentFrame.size();
        }
      }
    }
    const ssize_t sent = ::send(m_guestSocket, m_currentFrame.data() + m_currentWritten,
                                m_currentFrame.size() - m_currentWritten, MSG_NOSIGNAL);
    if (sent > 0) {
      m_currentWritten += size_t(sent);
      if (m_frameObserver && m_currentWritten == m_currentFrame.size()) m_frameObserver(m_currentFrame[0]);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // the next writable pass goes on
    m_sendFailed = true;
    return;
  }
}

bool NetplayHost::hasPendingOutput() {
  std::lock_guard lock(m_sendMutex);
  return m_currentWritten < m_currentFrame.size() || !m_queue.isEmpty();
}

void NetplayHost::writeStatistics(uint64_t periodMs) {
  const double d = double(periodMs);
  const uint32_t ping = m_pingMs.load();
  log("mando del invitado: %.1f mensajes/s, ida y vuelta %u ms", double(m_padsThisPeriod) * 1000.0 / d, ping);
  NetplayImageStats image;
  NetplaySoundStats sound;
  {
    std::lock_guard lock(m_statsMutex);
    image = m_imageStats;
    sound = m_soundStats;
    m_imageStats.periodPictures = m_imageStats.periodSkipped = m_imageStats.periodBytes = 0;
    m_imageStats.periodEncodeMs = 0;
    m_soundStats.periodPackets = m_soundStats.periodBytes = m_soundStats.periodFrames = 0;
    m_soundStats.periodEncodeMs = 0;
  }
  if (!image.encoder.empty()) {
    log("imagen: %s %ux%u, %.1f imagenes/s, %.2f Mbit/s, %llu omitidas por la red, codificar %.1f ms, latencia ~%u "
        "ms, ida y vuelta %u ms",
        image.encoder.c_str(), unsigned(image.width), unsigned(image.height), double(image.periodPictures) * 1000.0 / d,
        double(image.periodBytes) * 8.0 / 1000.0 / d, static_cast<unsigned long long>(image.periodSkipped),
        image.periodPictures ? image.periodEncodeMs / double(image.periodPictures) : 0.0, image.latencyMs, ping);
  }
  if (!sound.encoder.empty()) {
    log("sonido: %s, %.1f paquetes/s, %.0f kbit/s, codificar %.3f ms por trama de 10 ms (%.1f %% de un nucleo), "
        "perdidos en la toma %llu marcos, descartados por la red %llu paquetes",
        sound.encoder.c_str(), double(sound.periodPackets) * 1000.0 / d, double(sound.periodBytes) * 8.0 / d,
        sound.periodFrames ? sound.periodEncodeMs / double(sound.periodFrames) : 0.0, sound.periodEncodeMs * 100.0 / d,
        static_cast<unsigned long long>(sound.captureFramesLost),
        static_cast<unsigned long long>(sound.packetsDropped));
  }
}

}  // namespace velk::netplay
