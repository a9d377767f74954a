// The guest script (VELK_INVITADO_GUION): a comma-separated list of
// evento[#n]+retraso:boton[:duracion] entries that lets a guest run with no
// one at the keyboard. Each entry waits for the n-th occurrence of a window
// event, then after its delay holds a pad button for a while, takes a
// capture or closes the window.

#include "netplay/guest.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace velk::netplay {
namespace {

// Bit n of the pad's button word.
const char* const kButtonNames[16] = {"select", "l3", "r3", "start", "arriba",    "derecha", "abajo", "izquierda",
                                      "l2",     "r2", "l1", "r1",    "triangulo", "circulo", "cruz",  "cuadrado"};

// An empty or all-blank text comes back as an empty string, because both scans stop where first
// meets last.
std::string trimSpacesAndTabs(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
  while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
  return text.substr(first, last - first);
}

// A decimal or 0x-hexadecimal floating-point number that uses up the whole
// text; leading white space is allowed.
bool parseSeconds(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  // The first test refuses text with no number in it, the second refuses leftovers such as "2s".
  // strtod also accepts "inf" and "nan", so callers check isfinite themselves.
  return end != text.c_str() && *end == '\0';
}

bool isScriptEvent(const std::string& name) {
  for (const char* event : kGuestScriptEvents) {
    if (name == event) return true;
  }
  return false;
}

bool parseEntry(const std::string& entry, GuestScriptEntry& out, const char*& reason) {
  const size_t plus = entry.find('+');
  // The colon is looked for after the plus, so a missing plus and a missing colon both end up as
  // npos and share one error.
  const size_t colon = plus == std::string::npos ? std::string::npos : entry.find(':', plus + 1);
  if (colon == std::string::npos) {
    reason = "se espera evento[#n]+retraso:boton[:duracion]";
    return false;
  }
  std::string event = entry.substr(0, plus);
  const size_t hash = event.find('#');
  if (hash != std::string::npos) {
    const std::string number = event.substr(hash + 1);
    // Six digits at most keep the value at 999999 or less, which fits both long and int32_t. "#",
    // "#0" and "#2x" all give 0 and are refused below.
    bool digits = !number.empty() && number.size() <= 6;
    for (char c : number) digits = digits && c >= '0' && c <= '9';
    const long occurrence = digits ? std::strtol(number.c_str(), nullptr, 10) : 0;
    if (occurrence < 1) {
      reason = "#n debe ser un numero de 1 en adelante";
      return false;
    }
    out.occurrence = static_cast<int32_t>(occurrence);
    event.resize(hash);
  }
  if (!isScriptEvent(event)) {
    reason = "evento desconocido";
    return false;
  }
  out.event = event;
  if (!parseSeconds(entry.substr(plus + 1, colon - plus - 1), out.delay) || !std::isfinite(out.delay) ||
      out.delay < 0) {
    reason = "retraso en segundos, 0 o mas";
    return false;
  }
  std::string button = entry.substr(colon + 1);
  const size_t durationColon = button.find(':');
  if (durationColon != std::string::npos) {
    // A duration is checked even for "captura" and "cerrar", though the runner does not use it for
    // them.
    if (!parseSeconds(button.substr(durationColon + 1), out.duration) || !std::isfinite(out.duration) ||
        !(out.duration > 0)) {
      reason = "duracion en segundos, mas de 0";
      return false;
    }
    button.resize(durationColon);
  }
  if (button == "captura") {
    out.capture = true;
    return true;
  }
  if (button == "cerrar") {
    out.close = true;
    return true;
  }
  for (int bit = 0; bit < 16; ++bit) {
    if (button == kButtonNames[bit]) {
      out.buttons = static_cast<uint16_t>(1u << bit);
      return true;
    }
  }
  reason = "boton desconocido";
  return false;
}

}  // namespace

// The index is the session state number, as scriptEventForState relies on. Index 0, "formulario",
// has no state that maps to it, so state 0 gives null.
const char* const kGuestScriptEvents[7] = {"formulario", "conectando",   "contrasena", "conectado",
                                           "rechazado",  "desconectado", "error"};

const char* scriptEventForState(uint32_t state) {
  return state >= 1 && state <= 6 ? kGuestScriptEvents[state] : nullptr;
}

// All or nothing: entries is replaced once the whole list has parsed, and a bad entry leaves it
// untouched. Empty text is a valid script with no entries, but an empty entry, as in "a,,b" or
// after a trailing comma, is an error.
bool parseGuestScript(const std::string& text, std::vector<GuestScriptEntry>& entries, std::string& error) {
  std::vector<GuestScriptEntry> parsed;
  if (!text.empty()) {
    size_t position = 0;
    for (;;) {
      const size_t comma = text.find(',', position);
      const std::string entry =
          trimSpacesAndTabs(text.substr(position, comma == std::string::npos ? std::string::npos : comma - position));
      GuestScriptEntry out;
      const char* reason = "";
      if (!parseEntry(entry, out, reason)) {
        error = "VELK_INVITADO_GUION: entrada no valida '" + entry + "' (" + reason + ")";
        return false;
      }
      parsed.push_back(std::move(out));
      if (comma == std::string::npos) break;
      position = comma + 1;
    }
  }
  entries = std::move(parsed);
  error.clear();
  return true;
}

GuestScriptRunner::GuestScriptRunner(std::vector<GuestScriptEntry> entries) {
  m_entries.reserve(entries.size());
  for (GuestScriptEntry& entry : entries) m_entries.push_back(Armed{std::move(entry)});
}

// Counts occurrences per event name and arms the entries waiting for exactly this one. With
// "conectado#2+1.5", the second "conectado" at time 10 sets fireTime to 11.5. A negative fireTime
// means not armed yet, so now must not be negative.
void GuestScriptRunner::onEvent(const std::string& name, double now) {
  int32_t count = 0;
  for (auto& counter : m_eventCounts) {
    if (counter.first == name) count = ++counter.second;
  }
  if (count == 0) {
    m_eventCounts.emplace_back(name, 1);
    count = 1;
  }
  for (Armed& armed : m_entries) {
    if (armed.fireTime < 0 && armed.entry.event == name && armed.entry.occurrence == count) {
      armed.fireTime = now + armed.entry.delay;
    }
  }
}

// Returns what the script wants at this moment; now must be on the same clock, in seconds, as the
// one given to onEvent. Captures and closing happen once, while a button is reported again on each
// step until its duration is over.
GuestScriptStep GuestScriptRunner::step(double now) {
  GuestScriptStep step;
  for (Armed& armed : m_entries) {
    if (armed.done || armed.fireTime < 0 || armed.fireTime > now) continue;
    const GuestScriptEntry& entry = armed.entry;
    if (entry.capture || entry.close) {
      if (entry.capture) ++step.captures;
      if (entry.close) step.close = true;
      armed.done = true;
      continue;
    }
    // A button is held at least on the first step after it fires, however
    // late that step comes.
    if (!armed.pressed || now < armed.fireTime + entry.duration) {
      // Entries that overlap are merged, so two buttons can be held together.
      step.buttons = static_cast<uint16_t>(step.buttons | entry.buttons);
      armed.pressed = true;
    } else {
      armed.done = true;
    }
  }
  return step;
}

}  // namespace velk::netplay
