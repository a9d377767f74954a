// The host's front door: the listening socket, accepting connections, the
// policy on who may try the password, the handshake phase of each pending
// connection, the wrong-password delays and the graceful closing of refused
// sockets (so that the peer can read its REJECT). Everything here runs on
// the network thread, except listen(), which start() calls before it.

#include "netplay/host.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace velk::netplay {
namespace {

// A connection that arrives with four handshakes open gets in only by replacing one from its own
// address or one that is serving a wrong-password delay. Otherwise it is refused as busy.
constexpr size_t kMaxPending = 4;
constexpr size_t kMaxClosing = 16;
// Longest wait for the peer to close after a REJECT. A socket refused at 10000 is closed by the
// first drain pass at or after 12000.
constexpr uint64_t kClosingGraceMs = 2000;
constexpr size_t kHandshakeReadBytes = 512;
// Limits what the kernel holds for a guest, so a backlog builds up in the send queue, where the
// host can still see it and skip pictures.
constexpr int kGuestSendBuffer = 131072;

}  // namespace

bool NetplayHost::listen(std::string& error) {
  NetplayListener listener;
  if (!openNetplayListener(m_config.listenAddress, m_config.port, m_config.publicAddresses, listener, error))
    return false;
  // Members change only on success. The stored port is the one the listener reports, not the
  // configured one.
  m_listener = listener;
  m_boundPort.store(listener.port);
  log("%s", listener.logLine.c_str());
  return true;
}

void NetplayHost::acceptConnection() {
  sockaddr_storage peer{};
  socklen_t peerLength = sizeof peer;
  // On Linux an accepted socket does not inherit O_NONBLOCK, so it is asked for here. Without it,
  // the recv calls in readHandshake and drainClosingSockets could stall the network thread.
  int socket = ::accept4(m_listener.socket, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_NONBLOCK);
  if (socket < 0) return;
  if (m_peerAddressView) m_peerAddressView(peer, peerLength);
  const std::string addressText = formatSocketAddress(&peer, peerLength, true);
  uint8_t raw[16];
  const size_t rawLength = socketAddressBytes(&peer, peerLength, raw);
  // The key is what pending connections and password delays are matched on; addressText only
  // serves the log.
  const std::string addressKey = netplayAddressText(raw, rawLength);
  const int on = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

  // Both refusals come before any pending entry is touched, so a connection that fails them cannot
  // push out a handshake in progress.
  if (!m_config.publicAddresses && !isPrivateAddress(raw, rawLength)) {
    rejectConnection(socket, kRejectPublicAddress);
    log("conexion de %s rechazada: direccion publica (red_publicas = 1 o --red-publicas las permite)",
        addressText.c_str());
    return;
  }
  if (m_guestConnected.load()) {
    rejectConnection(socket, kRejectBusy);
    log("conexion de %s rechazada: ya hay un invitado", addressText.c_str());
    return;
  }
  const uint64_t now = m_clock();
  // Keeps at most one pending entry per address, which is why the loop may stop at the first
  // match. Running before the capacity check, it lets a peer reconnect even when all four places
  // are taken.
  for (size_t i = 0; i < m_pending.size(); ++i) {
    if (m_pending[i]->addressKey == addressKey) {
      dropHandshake(i, "la sustituye una conexion nueva desde " + addressText);
      break;
    }
  }
  if (m_pending.size() >= kMaxPending) {
    // A connection serving a wrong-password delay gives way, the oldest first.
    size_t giveWay = m_pending.size();
    // giveWay equal to the size means none found. With now = 1000, entries readable from 3000 and
    // 2500 and started at 500 and 200, the second gives way because it started earlier.
    for (size_t i = 0; i < m_pending.size(); ++i) {
      if (m_pending[i]->earliestReadMs > now &&
          (giveWay == m_pending.size() || m_pending[i]->startMs < m_pending[giveWay]->startMs))
        giveWay = i;
    }
    if (giveWay == m_pending.size()) {
      rejectConnection(socket, kRejectBusy);
      log("conexion de %s rechazada: ya hay %u saludos en curso", addressText.c_str(), unsigned(m_pending.size()));
      return;
    }
    dropHandshake(giveWay, "deja sitio a " + addressText);
  }
  ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &kGuestSendBuffer, sizeof kGuestSendBuffer);

  auto pending = std::make_unique<PendingConnection>();
  pending->socket = socket;
  pending->addressText = addressText;
  pending->addressKey = addressKey;
  pending->channel.reset();
  pending->handshake.password = m_config.password;
  pending->handshake.channel = &pending->channel;
  // Without a delay, earliestReadMs equals startMs, so the entry never counts as delayed in the
  // search above.
  pending->startMs = pending->earliestReadMs = now;
  // The delay belongs to the address, not the connection, so reconnecting does not shorten it:
  // delayed until 12000 and accepted at 10500, the peer still waits 1500 ms.
  const uint64_t delayedUntil = m_delays.earliestRead(addressKey);
  if (delayedUntil > now) {
    pending->earliestReadMs = delayedUntil;
    log("conexion desde %s: esperando la contrasena (se lee dentro de %d ms, tras una incorrecta)", addressText.c_str(),
        int(delayedUntil - now));
  } else {
    log("conexion desde %s: esperando la contrasena", addressText.c_str());
  }
  m_pending.push_back(std::move(pending));
}

// Does one recv per call, then handles every complete message buffered so far. Handling a message
// may destroy the entry, so it is looked up again by pointer on each turn instead of trusting an
// old index.
void NetplayHost::readHandshake(PendingConnection& pending) {
  const auto indexOf = [&]() -> size_t {
    for (size_t i = 0; i < m_pending.size(); ++i)
      if (m_pending[i].get() == &pending) return i;
    return m_pending.size();
  };
  uint8_t bytes[kHandshakeReadBytes];
  const ssize_t received = ::recv(pending.socket, bytes, sizeof bytes, 0);
  if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (received == 0) return dropHandshake(indexOf(), "cerro la conexion");
  if (received < 0) return dropHandshake(indexOf(), "error de red");
  if (!pending.reader.append(bytes, size_t(received)))
    return dropHandshake(indexOf(), std::string("mensaje no valido: ") + frameErrorName(pending.reader.error()));
  NetplayMessage message;
  for (;;) {
    const size_t index = indexOf();
    // The index test must come first: once the entry is gone, reading pending.heldProof would
    // touch freed memory.
    if (index == m_pending.size() || pending.heldProof) return;  // dropped, admitted, or waiting for its check
    const int next = pending.reader.next(message);
    if (next == NetplayFrameReader::kNeedMore) return;
    if (next == NetplayFrameReader::kError)
      return dropHandshake(index, std::string("mensaje no valido: ") + frameErrorName(pending.reader.error()));
    // Set before the message is handled, because the entry may not exist afterwards.
    // checkHandshakeDeadlines reads it.
    pending.messageSeen = true;
    handleHandshakeMessage(pending, message, false);
  }
}

// Sliding one-second window shared by all connections. With checks at 5000 and 5400, a call at
// 6000 forgets the first and keeps the second. A refused call records nothing, so retrying costs
// no allowance.
bool NetplayHost::takePasswordCheck(uint64_t nowMs) {
  std::erase_if(m_passwordChecks, [&](uint64_t at) { return nowMs - at >= 1000; });
  if (m_passwordChecks.size() >= kPasswordChecksPerSecond) return false;
  m_passwordChecks.push_back(nowMs);
  return true;
}

void NetplayHost::handleHandshakeMessage(PendingConnection& pending, const NetplayMessage& message, bool checkTaken) {
  // takePasswordCheck comes last because it spends allowance, which only a PROOF in the right
  // state should do. retryHeldProofs passes checkTaken as true since it has already spent one.
  if (!checkTaken && message.type == PROOF && pending.handshake.state == 1 && !takePasswordCheck(m_clock())) {
    // Checked on a later pass, inside the connection's own 5 s limit.
    pending.heldProof = std::make_unique<NetplayMessage>(message);
    return;
  }
  FrameList frames;
  const int result = hostHandshakeStep(pending.handshake, message, frames);
  // Replies are sent before acting on the result, because dropping the entry closes its socket.
  for (const auto& frame : frames) sendAllWithTimeout(pending.socket, frame.data(), frame.size(), m_clock);
  size_t index = 0;
  while (index < m_pending.size() && m_pending[index].get() != &pending) ++index;
  switch (result) {
    case kHandshakeContinue:
      return;
    case kHandshakeDone:
      return admitGuest(index);
    case kHandshakeRejected:
      // Must precede the drop, which destroys the entry whose addressKey is read here.
      if (pending.handshake.rejectReason == kRejectPassword) delayAfterWrongPassword(pending);
      return dropHandshake(index, pending.handshake.failure);
    default:
      return dropHandshake(index, pending.handshake.failure);
  }
}

void NetplayHost::retryHeldProofs() {
  for (size_t i = 0; i < m_pending.size();) {
    PendingConnection* pending = m_pending[i].get();
    if (!pending->heldProof || !takePasswordCheck(m_clock())) {
      ++i;
      continue;
    }
    // Moved into a local so that the message outlives the entry, which handling may destroy.
    const std::unique_ptr<NetplayMessage> proof = std::move(pending->heldProof);
    handleHandshakeMessage(*pending, *proof, true);
    // The connection may be gone (dropped or admitted): start over at i.
    if (i < m_pending.size() && m_pending[i].get() == pending) ++i;
    if (m_guestConnected.load()) return;
  }
}

void NetplayHost::delayAfterWrongPassword(PendingConnection& pending) {
  const uint32_t delay = m_delays.recordWrongPassword(pending.addressKey, m_clock());
  log("contrasena incorrecta desde %s: su direccion espera %d ms al siguiente intento", pending.addressText.c_str(),
      int(delay));
}

// Takes over the socket: on return it is either closed or owned by m_closing, so the caller must
// not use it again. The lingering matters because closing a TCP socket with unread input can send
// a reset that discards the REJECT before the peer reads it.
void NetplayHost::rejectConnection(int socket, uint8_t reason) {
  const std::vector<uint8_t> frame = buildRejectFrame(reason);
  sendAllWithTimeout(socket, frame.data(), frame.size(), m_clock);
  ::shutdown(socket, SHUT_WR);
  if (m_closing.size() >= kMaxClosing) {
    closeSocket(socket);
    return;
  }
  m_closing.push_back({socket, m_clock() + kClosingGraceMs});
}

// An index past the end means the entry is already gone and is ignored. The reason may refer to
// text inside the entry, so it is logged before the erase.
void NetplayHost::dropHandshake(size_t index, const std::string& reason) {
  if (index >= m_pending.size()) return;
  log("conexion de %s cerrada en el saludo (%s)", m_pending[index]->addressText.c_str(), reason.c_str());
  m_pending.erase(m_pending.begin() + std::ptrdiff_t(index));  // closes the socket
}

void NetplayHost::drainClosingSockets() {
  const uint64_t now = m_clock();
  std::erase_if(m_closing, [&](ClosingSocket& closing) {
    uint8_t discard[256];
    // At most 16 reads of 256 bytes, 4096 in all, per socket and pass, so a peer that keeps
    // sending cannot hold the network thread. The deadline below still applies to it.
    for (int chunk = 0; chunk < 16; ++chunk) {
      const ssize_t received = ::recv(closing.socket, discard, sizeof discard, 0);
      if (received > 0) continue;
      if (received == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        closeSocket(closing.socket);
        return true;
      }
      break;
    }
    if (now >= closing.deadlineMs) {
      closeSocket(closing.socket);
      return true;
    }
    return false;
  });
}

void NetplayHost::checkHandshakeDeadlines(uint64_t nowMs) {
  for (size_t i = 0; i < m_pending.size();) {
    const PendingConnection& pending = *m_pending[i];
    if (const char* reason =
            handshakeDeadlineReason(pending.startMs, pending.earliestReadMs, pending.messageSeen, nowMs)) {
      // The erase moves the next entry to i, so i stays put.
      dropHandshake(i, reason);
      continue;
    }
    ++i;
  }
}

void NetplayHost::closeAdmissionSockets() {
  m_pending.clear();
  // These entries hold bare descriptors and need an explicit close, unlike the pending ones, which
  // close theirs when destroyed.
  for (ClosingSocket& closing : m_closing) closeSocket(closing.socket);
  m_closing.clear();
  closeSocket(m_listener.socket);
}

}  // namespace velk::netplay
