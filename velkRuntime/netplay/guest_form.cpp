// The guest window's connection form: what typing and the pad do to it, and
// the check of the typed data before a session starts; the state screen's
// texts. No drawing here: the window draws what these decide.

#include "netplay/guest.h"

#include <cctype>

namespace velk::netplay {
namespace {

// Turns keyboard text, pad button words and pointer positions into changes of the connection form,
// and form contents into a checked configuration. The typing functions edit the field chosen by
// selectedRow: rows 0, 1 and 2 are address, port and password, while row 3 holds no text. Pad
// functions compare the current button word with the previous one, so the caller has to keep the
// last word between calls. validateConnectionForm is the gate between the typed strings and
// NetplayGuestConfig.
constexpr uint16_t kPadUp = 1u << 4, kPadDown = 1u << 6, kPadCross = 1u << 14;

const char* const kScreenStateNames[7] = {
    "SIN CONEXIÓN", "CONECTANDO", "COMPROBANDO LA CONTRASEÑA", "CONECTADO", "RECHAZADO", "DESCONECTADO", "ERROR"};
// The index is the bit number in the button word, so the order must agree with kPadUp, kPadDown
// and kPadCross: bits 4, 6 and 14 are ARRIBA, ABAJO and CRUZ.
const char* const kPadButtonNames[16] = {"SELECT", "L3", "R3", "START", "ARRIBA",    "DERECHA", "ABAJO", "IZQUIERDA",
                                         "L2",     "R2", "L1", "R1",    "TRIANGULO", "CIRCULO", "CRUZ",  "CUADRADO"};

// The cast to unsigned char matters because isspace is undefined for negative values, which bytes
// of UTF-8 text can be. An all-blank text gives an empty string.
std::string trimmed(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
  return text.substr(first, last - first);
}

bool newlyPressed(uint16_t buttons, uint16_t previous, uint16_t bit) { return (buttons & bit) && !(previous & bit); }

}  // namespace

// An address with a colon is taken as IPv6 and bracketed to keep the port apart: "::1" with 50650
// becomes "[::1]:50650". The address must come without brackets.
std::string formatHostPort(const std::string& address, uint16_t port) {
  return (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

GuestConnectionForm& GuestConnectionForm::operator=(const GuestConnectionForm& other) {
  if (this == &other) return *this;
  address = other.address;
  port = other.port;
  password.assign(other.password);  // within the room taken at construction
  selectedRow = other.selectedRow;
  showPassword = other.showPassword;
  message = other.message;
  return *this;
}

void typeIntoForm(GuestConnectionForm& form, const std::string& text) {
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    // Only printable ASCII passes, so one byte is one character and the size limits below count
    // both.
    if (code < 32 || code > 126) continue;
    // Each character is judged alone: a refused one is dropped and the rest of a longer text still
    // goes in. Spaces are refused here but accepted in the password.
    if (form.selectedRow == 0 && c != ' ' && form.address.size() < GuestConnectionForm::kAddressLimit) {
      form.address += c;
    } else if (form.selectedRow == 1 && c >= '0' && c <= '9' && form.port.size() < GuestConnectionForm::kPortLimit) {
      form.port += c;
    } else if (form.selectedRow == 2 && form.password.size() < GuestConnectionForm::kPasswordLimit) {
      form.password += c;
    }
  }
}

void eraseFromForm(GuestConnectionForm& form) {
  std::string* field = form.selectedRow == 0   ? &form.address
                       : form.selectedRow == 1 ? &form.port
                       : form.selectedRow == 2 ? &form.password
                                               : nullptr;
  if (field != nullptr && !field->empty()) field->pop_back();
}

// Writes config only after all checks pass, so a failure leaves it untouched and puts the reason
// in form.message. Success does not clear an earlier message.
bool validateConnectionForm(GuestConnectionForm& form, NetplayGuestConfig& config) {
  const std::string address = trimmed(form.address);
  if (address.empty()) {
    form.message = "Escribe la dirección IP del anfitrión.";
    return false;
  }
  uint16_t port = 50650;
  const std::string portText = trimmed(form.port);
  if (!portText.empty()) {
    std::string host, error;
    bool portGiven = false;
    // The dummy host "x" lets the address parser check the port field too; the host it returns is
    // discarded.
    if (!parseHostAddress("x:" + portText, host, port, portGiven, error) || !portGiven) {
      form.message = "Puerto no válido (de 1 a 65535): " + portText;
      return false;
    }
  }
  std::string host, error;
  bool portGiven = false;
  // port goes in holding the port field's value or 50650, and whatever it holds after this call is
  // what config receives.
  if (!parseHostAddress(address, host, port, portGiven, error)) {
    form.message = "Dirección no válida: " + address;
    return false;
  }
  // The password is measured and stored untrimmed, so blanks at its ends count.
  if (form.password.size() < 4 || form.password.size() > GuestConnectionForm::kPasswordLimit) {
    form.message = "La contraseña debe tener entre 4 y 256 caracteres.";
    return false;
  }
  config.address = host;
  config.port = port;
  config.password = form.password;
  return true;
}

FormPadStep formPadNavigation(int32_t selectedRow, uint16_t buttons, uint16_t previousButtons, bool anyKeyDown) {
  FormPadStep step{selectedRow, false};
  if (anyKeyDown) return step;
  const bool down = newlyPressed(buttons, previousButtons, kPadDown);
  const bool up = newlyPressed(buttons, previousButtons, kPadUp);
  if (down && !up) step.selectedRow = (selectedRow + 1) % 4;
  // Adding 3 modulo 4 is one step up without a negative remainder: row 0 goes to row 3. Up and
  // down pressed together leave the row alone.
  if (up && !down) step.selectedRow = (selectedRow + 3) % 4;
  step.submit = newlyPressed(buttons, previousButtons, kPadCross);
  return step;
}

int32_t formRowAt(float x, float y) {
  if (x < 14 || x > 498) return -1;
  for (int32_t row = 0; row < 4; ++row)
    if (y >= 132 + 36.0f * row && y <= 168 + 36.0f * row) return row;
  return -1;
}

// Enter counts whatever else is held, while the pad's cross is ignored as long as a key is down.
bool formBackRequested(bool enterPressed, uint16_t buttons, uint16_t previousButtons, bool anyKeyDown) {
  return enterPressed || (!anyKeyDown && newlyPressed(buttons, previousButtons, kPadCross));
}

const char* guestStateScreenName(uint32_t state) { return state < 7 ? kScreenStateNames[state] : "?"; }

std::string pressedButtonsText(const NetplayPadRecord& record) {
  std::string text;
  for (int bit = 0; bit < 16; ++bit) {
    if (!(record.buttons & (1u << bit))) continue;
    if (!text.empty()) text += ' ';
    text += kPadButtonNames[bit];
  }
  // Names follow bit order, so 0x4010 gives "ARRIBA CRUZ"; no button gives "-".
  return text.empty() ? "-" : text;
}

}  // namespace velk::netplay
