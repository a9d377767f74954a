// Scripted input: pad presses of port 0 given in advance, at fixed moments
// (VEXRA_PULSAR) or after named events of the game (VEXRA_GUION).
//
// The lists are built once before guest code runs; from then on only the
// game thread (its pad reads and event hooks) touches them.
#include "diagnostics.h"

#include "core/handler_names.h"
#include "core/ps2_runtime.h"
#include "input/input.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <utility>

namespace velk::debug {
namespace {

// Bytes of the DualShock 2 answer; button bits are active low; bit 8 = no
// button; -1 = no pressure or axis byte.
constexpr std::array<PadInputRow, 20> kPadInputs = {{
    {"select", 2, 0, -1, -1, 128},       {"l3", 2, 1, -1, -1, 128},
    {"r3", 2, 2, -1, -1, 128},           {"start", 2, 3, -1, -1, 128},
    {"arriba", 2, 4, 10, -1, 128},       {"derecha", 2, 5, 8, -1, 128},
    {"abajo", 2, 6, 11, -1, 128},        {"izquierda", 2, 7, 9, -1, 128},
    {"l2", 3, 0, 17, -1, 128},           {"r2", 3, 1, 19, -1, 128},
    {"l1", 3, 2, 16, -1, 128},           {"r1", 3, 3, 18, -1, 128},
    {"triangulo", 3, 4, 12, -1, 128},    {"circulo", 3, 5, 13, -1, 128},
    {"cruz", 3, 6, 14, -1, 128},         {"cuadrado", 3, 7, 15, -1, 128},
    {"stick-izq", 2, 8, -1, 6, 0},       {"stick-der", 2, 8, -1, 6, 255},
    {"stick-arriba", 2, 8, -1, 7, 0},    {"stick-abajo", 2, 8, -1, 7, 255},
}};

// Optional blanks, sign, digits; 0 without digits.
int lenientInteger(std::string_view text) {
  // The copy supplies the terminating zero that strtol needs; a view into the middle of a list has
  // none of its own.
  const std::string copy(text);
  return static_cast<int>(std::strtol(copy.c_str(), nullptr, 10));
}

// The longest decimal prefix (sign, fraction, exponent); 0 without one.
double lenientDecimal(std::string_view text) {
  const std::string copy(text);
  return std::strtod(copy.c_str(), nullptr);
}

// The pieces are views into the caller's text, which must outlive them. An empty piece between two
// commas is kept, but a trailing comma adds none: "a,,b" gives three pieces and "a," gives one.
std::vector<std::string_view> splitAtCommas(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// "name" or "name:duration" (default 0.2 s).
void splitButton(std::string_view part, std::string_view& name, double& duration) {
  // "cruz:0.5" gives cruz for 0.5 s. "cruz:" gives a duration of 0, not the default, and such a
  // press is still applied once.
  const size_t colon = part.find(':');
  name = part.substr(0, colon);
  duration = colon == std::string_view::npos ? 0.2 : lenientDecimal(part.substr(colon + 1));
}

ScheduledPress pressOf(const PadInputRow& row, double start, double duration) {
  ScheduledPress press;
  press.start = start;
  press.duration = duration;
  press.row = row;
  return press;
}

// The pad library's own scePadRead, wrapped by scriptedPadRead.
GuestFunction originalPadRead = nullptr;

// The port and the buffer address are taken from the argument registers before the library call,
// which may change the context. The library fills the answer first, and the presses are then
// written over it.
void scriptedPadRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t port = ctx->gpr[kRegA0].u32[0];
  const uint32_t address = ctx->gpr[kRegA0 + 2].u32[0];
  originalPadRead(rdram, ctx, runtime);
  // Presses go only into a successful answer of port 0; for a result of 0 the buffer is left as
  // the library made it.
  if (port != 0 || ctx->gpr[kRegV0].u32[0] == 0) return;
  ScriptedInput& input = scriptedInput();
  // With this flag set the wrapper neither edits the answer nor raises the "pad" event.
  if (input.gameAppliesPresses) return;
  // The first successful read raises the event "pad", once. It comes before the presses are
  // applied, so an entry with delay 0 already shows in this same answer.
  if (!input.firstPadReadSeen && !input.script.empty()) {
    input.firstPadReadSeen = true;
    stepInputScript("pad");
  }
  GuestSpan block = runtime->memory.guestSpan(address, 32);
  if (block) applyScheduledPresses(block.data, 32, secondsSinceStart());
}

}  // namespace

const std::array<PadInputRow, 20>& padInputTable() { return kPadInputs; }

// The match is exact, case and blanks included. The result points into the constant table, so it
// stays valid; an unknown name gives null.
const PadInputRow* findPadInput(std::string_view name) {
  for (const PadInputRow& row : kPadInputs)
    if (name == row.name) return &row;
  return nullptr;
}

ScriptedInput& scriptedInput() {
  static ScriptedInput input;
  return input;
}

// An entry reads event#occurrence+delay:button:duration, with the occurrence and the duration
// optional. "pad#2+1.5:cruz:0.3" presses cruz for 0.3 s, starting 1.5 s after the second "pad".
// Pieces without a plus, a colon after it or a known button are skipped, and the count printed
// leaves them out.
void loadInputScript(const char* guion) {
  if (!guion) return;
  ScriptedInput& input = scriptedInput();
  size_t accepted = 0;
  for (std::string_view piece : splitAtCommas(guion)) {
    const size_t plus = piece.find('+');
    if (plus == std::string_view::npos) continue;
    // Searched from the plus onwards, so the event name may itself hold colons.
    const size_t colon = piece.find(':', plus);
    if (colon == std::string_view::npos) continue;
    InputScriptEntry entry;
    std::string_view name;
    splitButton(piece.substr(colon + 1), name, entry.duration);
    std::string_view event = piece.substr(0, plus);
    const size_t hash = event.find('#');
    if (hash != std::string_view::npos) {
      // Counting starts at 1, so "#0" or a "#" without digits means the first occurrence.
      entry.occurrence = std::max(1, lenientInteger(event.substr(hash + 1)));
      event = event.substr(0, hash);
    }
    const PadInputRow* row = findPadInput(name);
    if (!row) continue;
    entry.event.assign(event);
    entry.row = *row;
    entry.delay = lenientDecimal(piece.substr(plus + 1, colon - plus - 1));
    input.script.push_back(std::move(entry));
    ++accepted;
  }
  std::cout << "[vexra:guion] " << accepted << " entradas" << std::endl;
}

// An entry reads start:button:duration, in seconds since the start: "12.5:cruz:0.3" holds cruz
// from 12.5 to 12.8. A piece without a colon or with an unknown button adds nothing.
void loadScheduledPresses(const char* pulsar) {
  if (!pulsar) return;
  ScriptedInput& input = scriptedInput();
  for (std::string_view piece : splitAtCommas(pulsar)) {
    const size_t colon = piece.find(':');
    if (colon == std::string_view::npos) continue;
    const double start = lenientDecimal(piece.substr(0, colon));
    std::string_view name;
    double duration = 0.2;
    splitButton(piece.substr(colon + 1), name, duration);
    for (const PadInputRow& row : kPadInputs)
      if (name == row.name) input.presses.push_back(pressOf(row, start, duration));
  }
  std::cout << "[vexra:pulsar] " << input.presses.size() << " pulsaciones programadas" << std::endl;
}

void loadScheduledPressesFromEnvironment() {
  // Before guest code runs: one thread.
  if (std::exchange(scriptedInput().environmentLoaded, true)) return;
  loadInputScript(std::getenv("VEXRA_GUION"));
  loadScheduledPresses(std::getenv("VEXRA_PULSAR"));
}

void stepInputScript(std::string_view event) {
  const double now = secondsSinceStart();
  ScriptedInput& input = scriptedInput();
  auto found = input.eventCounts.find(event);
  // A string is built only the first time a name is seen; later lookups use the view.
  if (found == input.eventCounts.end()) found = input.eventCounts.emplace(std::string(event), 0).first;
  const int count = ++found->second;
  for (InputScriptEntry& entry : input.script) {
    if (entry.fired || entry.event != event || entry.occurrence != count) continue;
    entry.fired = true;
    input.presses.push_back(pressOf(entry.row, now + entry.delay, entry.duration));
    std::cout << "[vexra:guion] t=" << now << " " << entry.event << " -> " << entry.row.name << " en "
              << now + entry.delay << " s durante " << entry.duration << " s" << std::endl;
  }
}

// Writes each press that is due over the pad answer. Ended presses stay in the list and are
// skipped by their application count. When two presses set the same axis byte, the later one in
// the list wins.
void applyScheduledPresses(uint8_t* answer, size_t bytes, double now) {
  for (ScheduledPress& press : scriptedInput().presses) {
    if (now < press.start) continue;
    // A press first seen after its end is applied once, then never again.
    if (now >= press.start + press.duration && press.applications != 0) continue;
    if (press.applications++ == 0)
      std::cout << "[vexra:pulsar] t=" << now << " byte " << press.row.byte << " bit " << press.row.bit
                << " durante " << press.duration << " s" << std::endl;
    const PadInputRow& row = press.row;
    // Clearing the bit means pressed: cruz, bit 6, turns 0xFF into 0xBF. Stick rows carry bit 8
    // and skip this step. The size checks keep a short answer from being written past its end.
    if (row.bit < 8 && size_t(row.byte) < bytes) answer[row.byte] &= uint8_t(~(1u << row.bit));
    if (row.pressureByte >= 0 && size_t(row.pressureByte) < bytes) answer[row.pressureByte] = 255;
    if (row.axisByte >= 0 && size_t(row.axisByte) < bytes) answer[row.axisByte] = uint8_t(row.axisValue);
  }
}

bool installScriptedPadRead() {
  if (!std::getenv("VEXRA_GUION") && !std::getenv("VEXRA_PULSAR")) return false;
  // A non-null pointer doubles as the mark of an earlier installation, so a second call doesn't
  // wrap again.
  if (originalPadRead) return true;
  loadScheduledPressesFromEnvironment();
  // Set before the wrapper is installed, because the wrapper calls through this pointer without
  // checking it.
  originalPadRead = &velk::input::scePadRead;
  return installHandlerImplementation(HandlerList::Library, "scePadRead", &scriptedPadRead);
}

// Drops the lists, the counts and the loaded mark together, so the next installation reads the
// environment again.
void resetScriptedInput() {
  scriptedInput() = ScriptedInput{};
  originalPadRead = nullptr;
}

}  // namespace velk::debug
