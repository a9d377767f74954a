// The bridge keys of the netplay page: the hosting status snapshot (refreshed
// by "red_estado"), its addresses and texts one number at a time, and the
// password typed on the game's keyboard, letter by letter. Every host copy
// of a password is wiped once used; passwords are never printed.

#include "game/game_layer.h"
#include "game/page_state.h"

#include "debug/diagnostics.h"

#include <cmath>
#include <iostream>

namespace velk::game {
namespace {

// The volatile writes keep the compiler from dropping the zeros as dead stores. The whole buffer
// is cleared, not just the letters counted, and the typing session ends with it.
void clearTyped(PageState& state) {
  volatile char* bytes = state.password.data();
  for (size_t i = 0; i < state.password.size(); ++i) bytes[i] = 0;
  state.passwordCount = 0;
  state.typing = state.invalid = false;
}

// Length without a number, else the code of byte i.
void textAnswer(const std::string& text, const BridgeRequest& request, BridgeAnswer& answer) {
  if (!request.hasNumber) {
    answer.value = static_cast<float>(text.size());
    return;
  }
  const float i = request.number;
  // The finite and range tests come before the cast, which would be undefined for such numbers. A
  // fraction is cut off, so 2.7 reads byte 2; the unsigned cast makes bytes above 127 come out as
  // 128..255.
  answer.found = std::isfinite(i) && i >= 0 && i < static_cast<float>(text.size());
  answer.value = answer.found ? static_cast<float>(static_cast<unsigned char>(text[static_cast<size_t>(i)])) : 0.0f;
}

}  // namespace

void resetPageHandlers() {
  PageState& state = pageState();
  // Wipes the letters first, because the plain assignment that follows does not guarantee that the
  // zeros reach memory.
  clearTyped(state);
  state = PageState{};
}

bool optionsNetplayPage(const BridgeRequest& request, BridgeAnswer& answer) {
  PageState& state = pageState();
  GameOptionsBridge* bridge = gameOptionsBridge();
  const std::string& key = request.key;
  // A reference into the page state: the status, address, port and text keys below answer from the
  // last "red_estado" snapshot, so values read one at a time belong together.
  NetworkPageStatus& net = state.network;
  if (key == "red_estado") {
    net = bridge ? bridge->menuNetworkStatus(500) : NetworkPageStatus{};
    answer.value = static_cast<float>(net.state);
    std::cout << "[opciones-juego] JUEGO EN RED PC: estado " << net.state << ", puerto " << net.port << ", "
              << net.addressOctets.size() << " direcciones\n";
  } else if (key == "red_direcciones") {
    answer.value = static_cast<float>(net.addressOctets.size());
  } else if (key == "red_puerto_activo") {
    answer.value = static_cast<float>(net.port);
  } else if (key == "red_octeto") {
    // Octets are numbered across all addresses, four to each: 6 is octet 2 of address 1. A missing
    // or non-finite number becomes -1 and is answered as not found.
    const long i = request.hasNumber && std::isfinite(request.number) ? std::lround(request.number) : -1;
    answer.found = i >= 0 && static_cast<size_t>(i) < 4 * net.addressOctets.size();
    answer.value = answer.found ? static_cast<float>(net.addressOctets[static_cast<size_t>(i) / 4][i % 4]) : 0.0f;
  } else if (key == "red_motivo") {
    textAnswer(net.errorText, request, answer);
  } else if (key == "red_invitado") {
    textAnswer(net.guestText, request, answer);
  } else if (key == "red_clave_empezar") {
    // Starting again drops the letters and the invalid mark of an earlier attempt.
    clearTyped(state);
    state.typing = true;
    answer.value = 1;
  } else if (key == "red_clave_letra") {
    const float x = request.number;
    // Only whole codes of printable ASCII pass; a NaN fails the comparison with its floor.
    const bool letter = request.hasNumber && x == std::floor(x) && x >= 32 && x <= 126;
    if (state.typing && letter && state.passwordCount < state.password.size()) {
      state.password[state.passwordCount++] = static_cast<char>(static_cast<int>(x));
      answer.value = 1;
    } else {
      // One refused letter, or one too many for the buffer, spoils the whole entry. Otherwise a
      // password shorter than the one typed could be set without notice.
      if (state.typing) state.invalid = true;
      answer.found = false;
    }
  } else if (key == "red_clave_poner") {
    // Zero letters or at least eight are accepted; five, for example, are rejected before the
    // bridge is asked.
    bool valid = state.typing && !state.invalid && (state.passwordCount == 0 || state.passwordCount >= 8);
    std::string text(state.password.data(), state.passwordCount);
    for (char c : text) valid = valid && c >= 32 && c <= 126;
    // Taken before clearTyped sets the count to 0, since the rejection message needs it.
    const uint64_t count = state.passwordCount;
    clearTyped(state);
    const bool accepted = valid && bridge && bridge->menuSetNetworkPassword(text);
    // Runs whether or not the bridge accepted the text, so no path leaves this copy behind.
    debug::wipeString(text);
    answer.value = accepted ? 1.0f : 0.0f;
    std::cout << "[opciones-juego] JUEGO EN RED PC: contrasena del teclado" << (accepted ? " puesta" : " rechazada");
    if (!accepted) std::cout << " (" << count << " caracteres)";
    std::cout << '\n';
  } else if (key == "red_clave_azar") {
    const bool accepted = bridge && bridge->menuSetNetworkPassword("");
    answer.value = accepted ? 1.0f : 0.0f;
    std::cout << "[opciones-juego] JUEGO EN RED PC: contrasena al azar" << (accepted ? " puesta" : " rechazada")
              << '\n';
  } else if (key == "red_clave_ver") {
    // Each request fetches the password anew, answers with its length or one byte, and wipes the
    // local copy.
    std::string password = bridge ? bridge->menuNetworkPassword() : std::string();
    textAnswer(password, request, answer);
    debug::wipeString(password);
  } else {
    // The key is not one of this page's, and the answer is left untouched.
    return false;
  }
  return true;
}

}  // namespace velk::game
