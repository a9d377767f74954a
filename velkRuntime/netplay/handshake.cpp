// The password handshake: HELLO, CHALLENGE, PROOF, then ACCEPT or REJECT.
// Each side proves it knows the password without sending it, and both derive
// a fresh session key from the password and one random nonce of each side:
//
//   password key = PBKDF2-HMAC-SHA256(password, label16 || host nonce, 20000,
//   32) guest proof  = HMAC(password key, "guest" || host nonce || guest nonce)
//   host proof   = HMAC(password key, "host"  || host nonce || guest nonce)
//   session key  = HMAC(password key, "session" || host nonce || guest nonce)
//
// The labels are protocol constants, never sent. ACCEPT is the last unsigned
// frame in either direction: the host keys its channel right after producing
// it, the guest right after verifying it. Password keys, proofs and nonces
// are wiped on every way out, success or not.

#include "netplay/netplay.h"
#include "netplay/wire_bytes.h"

#include <cstring>

namespace velk::netplay {
namespace {

// The trailing zero is the eighth byte and takes part in the comparison, since HELLO is checked
// over sizeof kMagic and not as a C string.
constexpr uint8_t kMagic[8] = {'V', 'e', 'x', 'r', 'a', 'N', 'P', 0};
// derivePasswordKey copies exactly 16 bytes of this into the salt, which the assertion below
// guards. Any edit gives a different password key, so two ends with different labels refuse each
// other as if the password were wrong.
constexpr char kProtocolLabel[] = "VexraNP proto v3";  // 16 bytes without the terminator
static_assert(sizeof kProtocolLabel == 17);
// The three labels must stay different from each other. The key and nonces are the same in all
// three MACs, so with equal labels a guest's own proof could be sent back to it as the host's.
constexpr char kGuestProofLabel[] = "guest";
constexpr char kHostProofLabel[] = "host";
constexpr char kSessionKeyLabel[] = "session";

// A 32-byte secret on the stack that is wiped whatever way the scope ends.
struct WipedDigest {
  Digest bytes{};
  WipedDigest() = default;
  explicit WipedDigest(const Digest& from) : bytes(from) {}
  ~WipedDigest() { secureWipe(bytes.data(), bytes.size()); }
  WipedDigest(const WipedDigest&) = delete;
  WipedDigest& operator=(const WipedDigest&) = delete;
  const uint8_t* data() const { return bytes.data(); }
};

// For example 0x2f gives 2 from the high four bits and 15 from the low four, so "2f"; small values
// keep their leading zero.
std::string hexByte(uint8_t value) {
  constexpr char kDigits[] = "0123456789abcdef";
  return std::string{kDigits[value >> 4], kDigits[value & 15]};
}

// State 2 is the end state: no branch of either step function leaves it. The code is returned so
// that a caller can end with "return fail(...)". Key and nonces are not touched here; that is left
// to wipeSecrets.
int fail(NetplayHandshake& handshake, std::string text) {
  handshake.state = 2;
  handshake.failure = std::move(text);
  return kHandshakeFailed;
}

// Must come after the last handshakeMac of a step, because the MACs read the nonces cleared here.
// The password stays, and only the destructor clears it.
void wipeSecrets(NetplayHandshake& handshake) {
  secureWipe(handshake.passwordKey.data(), handshake.passwordKey.size());
  secureWipe(handshake.hostNonce.data(), handshake.hostNonce.size());
  secureWipe(handshake.guestNonce.data(), handshake.guestNonce.size());
}

}  // namespace

NetplayHandshake::~NetplayHandshake() {
  wipeSecrets(*this);
  // The destructor body runs before the members are destroyed, so the string's storage is still
  // valid when it is overwritten.
  if (!password.empty()) secureWipe(password.data(), password.size());
}

// The guest passes the raw byte of a REJECT frame, so values outside the list do arrive here and
// get the default text.
const char* rejectReasonName(int reason) {
  switch (reason) {
    case kRejectVersion:
      return "version del protocolo distinta";
    case kRejectPassword:
      return "contrasena incorrecta";
    case kRejectBusy:
      return "el anfitrion ya tiene un invitado";
    case kRejectBadMessage:
      return "mensaje no valido";
    case kRejectPublicAddress:
      return "el anfitrion solo acepta redes locales y VPN privadas "
             "(red_publicas)";
    default:
      return "motivo desconocido";
  }
}

std::vector<uint8_t> buildHelloFrame() {
  uint8_t payload[12];
  std::memcpy(payload, kMagic, sizeof kMagic);
  // Low byte first: a version of 0x0102 would go out as 02 01 00 00.
  for (int i = 0; i < 4; ++i) payload[8 + i] = uint8_t(kProtocolVersion >> (8 * i));
  return buildNetplayFrame(HELLO, payload, sizeof payload, nullptr);
}

std::vector<uint8_t> buildRejectFrame(uint8_t reason) {
  // The version follows the reason at offset 1, low byte first, where guestHandshakeStep picks it
  // up as peerVersion.
  const uint8_t payload[3] = {reason, uint8_t(kProtocolVersion), uint8_t(kProtocolVersion >> 8)};
  return buildNetplayFrame(REJECT, payload, sizeof payload, nullptr);
}

// Because the host nonce is part of the salt, the guest can't start this slow step before
// CHALLENGE arrives, and no key can be reused for another handshake. Both ends must pass identical
// password bytes; nothing is trimmed or normalised here.
Digest derivePasswordKey(const std::string& password, const uint8_t hostNonce[32]) {
  uint8_t salt[16 + 32];
  std::memcpy(salt, kProtocolLabel, 16);
  std::memcpy(salt + 16, hostNonce, 32);
  Digest key;
  pbkdf2HmacSha256(reinterpret_cast<const uint8_t*>(password.data()), password.size(), salt, sizeof salt,
                   kPasswordIterations, key.data(), key.size());
  return key;
}

// The label is hashed without its terminator. The nonces have a fixed length and the host's comes
// first on both ends, so a "guest" MAC covers 5 + 32 + 32 = 69 bytes. Swapping the nonces on one
// end would make each proof fail.
Digest handshakeMac(const uint8_t passwordKey[32], const char* label, const uint8_t hostNonce[32],
                    const uint8_t guestNonce[32]) {
  HmacSha256State state;
  hmacSha256Init(state, passwordKey, 32);
  hmacSha256Update(state, reinterpret_cast<const uint8_t*>(label), std::strlen(label));
  hmacSha256Update(state, hostNonce, 32);
  hmacSha256Update(state, guestNonce, 32);
  return hmacSha256Finish(state);
}

// State 0 waits for HELLO, 1 for PROOF, and 2 is over. Replies are only appended to send, and the
// caller transmits them, also when the result is kHandshakeRejected. Offsets are read without a
// length check, so the payload must already have its type's full size: 12 bytes for HELLO, 64 for
// PROOF.
int hostHandshakeStep(NetplayHandshake& handshake, const NetplayMessage& message, FrameList& send) {
  const uint8_t* payload = message.payload.data();
  if (handshake.state == 0 && message.type == HELLO) {
    // A peer without the magic gets no REJECT, unlike one with the wrong version.
    if (std::memcmp(payload, kMagic, sizeof kMagic) != 0) return fail(handshake, "no es un invitado de Vexra");
    // Only the low 16 bits of the version are read.
    const int version = detail::get16(payload + 8);
    if (version != int(kProtocolVersion)) {
      handshake.rejectReason = kRejectVersion;
      send.push_back(buildRejectFrame(kRejectVersion));
      // The return value of fail is dropped on purpose: kHandshakeRejected tells the caller that a
      // REJECT frame is waiting in send.
      fail(handshake,
           "version del invitado " + std::to_string(version) + ", la nuestra " + std::to_string(kProtocolVersion));
      return kHandshakeRejected;
    }
    if (!handshake.randomSource(handshake.hostNonce.data(), handshake.hostNonce.size())) {
      return fail(handshake, "sin fuente de numeros aleatorios");
    }
    // Version in bytes 0 and 1, two zero bytes, then the nonce from offset 4, which is where the
    // guest reads it.
    uint8_t challenge[36] = {uint8_t(kProtocolVersion), uint8_t(kProtocolVersion >> 8), 0, 0};
    std::memcpy(challenge + 4, handshake.hostNonce.data(), 32);
    send.push_back(buildNetplayFrame(CHALLENGE, challenge, sizeof challenge, nullptr));
    handshake.state = 1;
    return kHandshakeContinue;
  }
  if (handshake.state == 1 && message.type == PROOF) {
    // Set before the check, so each nonce allows a single attempt. A second PROOF falls through to
    // the out-of-order failure below.
    handshake.state = 2;
    std::memcpy(handshake.guestNonce.data(), payload, 32);
    const WipedDigest passwordKey(derivePasswordKey(handshake.password, handshake.hostNonce.data()));
    const WipedDigest expected(
        handshakeMac(passwordKey.data(), kGuestProofLabel, handshake.hostNonce.data(), handshake.guestNonce.data()));
    // Bytes 0 to 31 of the payload are the guest nonce and 32 to 63 its proof. The comparison
    // takes the same time wherever the first difference lies.
    if (!constantTimeEqual(expected.data(), payload + 32, 32)) {
      handshake.failure = "contrasena incorrecta";
      handshake.rejectReason = kRejectPassword;
      send.push_back(buildRejectFrame(kRejectPassword));
      wipeSecrets(handshake);
      return kHandshakeRejected;
    }
    // Computed only once the guest has proved itself; a peer with a wrong password receives no MAC
    // it could test guesses against.
    const WipedDigest hostProof(
        handshakeMac(passwordKey.data(), kHostProofLabel, handshake.hostNonce.data(), handshake.guestNonce.data()));
    uint8_t accept[33];
    std::memcpy(accept, hostProof.data(), 32);
    accept[32] = kGuestPadPort;
    send.push_back(buildNetplayFrame(ACCEPT, accept, sizeof accept, nullptr));
    const WipedDigest sessionKey(
        handshakeMac(passwordKey.data(), kSessionKeyLabel, handshake.hostNonce.data(), handshake.guestNonce.data()));
    // Both ends derive the same key; the flag is true on the host and false on the guest. The
    // channel pointer must be set before this step.
    handshake.channel->setKey(sessionKey.data(), true);
    wipeSecrets(handshake);
    return kHandshakeDone;
  }
  // Reached by a second HELLO in state 1, a PROOF in state 0, or anything at all in state 2.
  wipeSecrets(handshake);
  return fail(handshake, "mensaje 0x" + hexByte(message.type) + " fuera de orden en el saludo");
}

// State 0 already waits for CHALLENGE, so the caller has to send buildHelloFrame's result itself
// beforehand. As on the host, payload sizes are taken for granted: 3 bytes for REJECT, 36 for
// CHALLENGE, 33 for ACCEPT.
int guestHandshakeStep(NetplayHandshake& handshake, const NetplayMessage& message, FrameList& send) {
  const uint8_t* payload = message.payload.data();
  // Tested before REJECT, which is otherwise accepted in both remaining states, so a late one
  // can't change the recorded reason.
  if (handshake.state == 2) return fail(handshake, "mensaje fuera de orden en el saludo");
  if (message.type == REJECT) {
    handshake.state = 2;
    handshake.rejectReason = payload[0];
    handshake.peerVersion = detail::get16(payload + 1);
    handshake.failure = rejectReasonName(payload[0]);
    wipeSecrets(handshake);
    return kHandshakeRejected;
  }
  if (handshake.state == 0 && message.type == CHALLENGE) {
    handshake.peerVersion = detail::get16(payload);
    // Checked before the nonce is used, which spares the slow key derivation when the versions
    // differ.
    if (handshake.peerVersion != int(kProtocolVersion)) {
      return fail(handshake, "el anfitrion usa la version " + std::to_string(handshake.peerVersion) + " del protocolo");
    }
    std::memcpy(handshake.hostNonce.data(), payload + 4, 32);
    if (!handshake.randomSource(handshake.guestNonce.data(), handshake.guestNonce.size())) {
      wipeSecrets(handshake);
      return fail(handshake, "sin fuente de numeros aleatorios");
    }
    // Kept in the handshake, not in a local as on the host, because verifying ACCEPT in the next
    // step needs it again.
    handshake.passwordKey = derivePasswordKey(handshake.password, handshake.hostNonce.data());
    const WipedDigest guestProof(handshakeMac(handshake.passwordKey.data(), kGuestProofLabel,
                                              handshake.hostNonce.data(), handshake.guestNonce.data()));
    uint8_t proof[64];
    std::memcpy(proof, handshake.guestNonce.data(), 32);
    std::memcpy(proof + 32, guestProof.data(), 32);
    send.push_back(buildNetplayFrame(PROOF, proof, sizeof proof, nullptr));
    handshake.state = 1;
    return kHandshakeContinue;
  }
  if (handshake.state == 1 && message.type == ACCEPT) {
    handshake.state = 2;
    const WipedDigest hostProof(handshakeMac(handshake.passwordKey.data(), kHostProofLabel, handshake.hostNonce.data(),
                                             handshake.guestNonce.data()));
    // This is where the guest learns that the host knows the password too; no session key is set
    // before it passes.
    if (!constantTimeEqual(hostProof.data(), payload, 32)) {
      wipeSecrets(handshake);
      return fail(handshake, "el anfitrion no conoce la contrasena");
    }
    if (payload[32] != kGuestPadPort) {
      wipeSecrets(handshake);
      return fail(handshake, "puerto del mando no valido");
    }
    const WipedDigest sessionKey(handshakeMac(handshake.passwordKey.data(), kSessionKeyLabel,
                                              handshake.hostNonce.data(), handshake.guestNonce.data()));
    handshake.channel->setKey(sessionKey.data(), false);
    wipeSecrets(handshake);
    return kHandshakeDone;
  }
  wipeSecrets(handshake);
  return fail(handshake, "mensaje fuera de orden en el saludo");
}

}  // namespace velk::netplay
