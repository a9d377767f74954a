// The game carries its own driver library for its steering wheel (a Driving
// Force Pro on port 0). Its 15 functions are replaced by host functions at
// their addresses in the game's code: the game then finds that wheel
// whenever the player has a usable one (or a fake one), reads it through its
// own wheel code, and its force commands reach the real wheel through the
// published ForceState (wheel_effects.cpp mirrors it at each pad report).
//
// Every guest record is checked whole before anything is changed: one that
// leaves guest memory makes the call answer kGuestRecordFault.

#include "core/ps2_runtime.h"
#include "input/guest_calls.h"
#include "input/input_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace velk::input {

using detail::argWord;
using detail::guestReturn;

namespace {

constexpr int32_t kLgOk = 0;
// Failure codes have the top bit set, so they are negative as int32_t; the mask in lgOpen keeps
// that bit clear in every handle.
constexpr int32_t kLgNoWheel = static_cast<int32_t>(0x8000'0002u);
constexpr int32_t kLgBadArgument = static_cast<int32_t>(0x8000'0004u);
constexpr int32_t kLgAlreadyOpen = static_cast<int32_t>(0x8000'0005u);
constexpr int32_t kLgNoInput = static_cast<int32_t>(0x8000'0006u);
// convertForceFeedbackEffect knows kinds 0 to 8. Download and update answer kLgBadArgument for a
// higher kind, so none reaches wheel.effects.
constexpr uint8_t kLastGameKind = 8;
// readEffect copies this many bytes into GuestForceEffect::bytes, so the two sizes must change
// together.
constexpr size_t kEffectBytes = 60;
// Six words: the size of the description written by lgEntry2f6d38 and of one record from
// guestWheelStateRecord.
constexpr size_t kStateBytes = 24;

// One state serves all the library functions. Those that use it lock its mutex first, and helpers
// such as findEffect and logWheelCommand rely on their caller holding that lock.
detail::NativeWheelState& native() { return detail::state().nativeWheel; }

// memcpy puts no alignment demand on the pointer, which a cast to uint32_t* would.
void putWord(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }
uint32_t getWord(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, 4);
  return value;
}

// A 4-byte out word, checked before the call changes anything.
GuestSpan outWord(uint8_t* rdram, uint32_t address) { return detail::guestRecord(rdram, address, 4); }

// Copies the whole record to host memory, so callers can do this before taking the mutex and then
// work on a copy the guest cannot change. On failure the effect is left as it was.
bool readEffect(uint8_t* rdram, uint32_t address, GuestForceEffect& effect) {
  GuestSpan span = detail::guestRecord(rdram, address, kEffectBytes);
  if (!span) return false;
  std::memcpy(effect.bytes.data(), span.data, kEffectBytes);
  return true;
}

// At most 64 ids of a guest list; false when the list leaves guest memory.
bool readIds(uint8_t* rdram, uint32_t address, uint32_t count, std::vector<uint32_t>& ids) {
  // The cap also keeps n * 4 at 256 or less, so a huge guest count cannot overflow the size that
  // is checked.
  const uint32_t n = std::min<uint32_t>(count, 64);
  GuestSpan span = detail::guestRecord(rdram, address, n * 4);
  // An empty list is valid whatever its span: ids is cleared and the call goes on with nothing to
  // do.
  if (!span && n != 0) return false;
  ids.clear();
  for (uint32_t i = 0; i < n; ++i) ids.push_back(getWord(span.data + 4 * i));
  return true;
}

// Runs with the native wheel mutex held by the caller. Any code other than kLgOk adds the error
// mark to the line.
void logWheelCommand(const char* command, uint32_t id, int32_t code, const std::string& text) {
  if (!native().diagnostics) return;
  std::fprintf(stderr, "[volante] t=%.2f %s id=0x%x%s%s%s\n", secondsSinceStart(), command, id, text.empty() ? "" : " ",
               text.c_str(), code != kLgOk ? " (error)" : "");
}

// Publishes the game's effects for the wheel; the native wheel mutex held
// (it is taken before the ForceState mutex).
void submitForceEffect(detail::NativeWheelState& wheel) {
  // The new list is built in full before the ForceState mutex is taken, so a reader waits only for
  // the swap and not for the conversions.
  std::vector<HostForceEffect> effects;
  int32_t gain = 255;
  bool centring = true;
  // With the wheel closed the defaults above go out: no effects, full gain and centring on. That
  // is how lgClose takes the game's forces off the wheel.
  if (wheel.open) {
    // Property 3 is the gain and property 2 the centring switch. Right after lgOpen they are 255
    // and 0, so an open wheel starts with full gain and centring off.
    gain = wheel.properties[3];
    centring = wheel.properties[2] != 0;
    for (const detail::NativeWheelState::GameEffect& game : wheel.effects) {
      HostForceEffect effect;
      effect.id = game.id;
      // Converted again at each publication from the game's own record, so the stored effect stays
      // as the game wrote it and inversion or scaling is never applied twice.
      effect.parameters = convertForceFeedbackEffect(game.effect, wheel.invert, wheel.steeringScale);
      effect.playing = game.playing;
      effect.startCount = game.startCount;
      effects.push_back(effect);
    }
  }
  ForceState& published = forceState();
  std::lock_guard lock(published.mutex);
  published.effects = std::move(effects);
  published.gain = gain;
  published.centring = centring;
  // Raised under the same lock as the data, so a reader that sees a new version also sees the
  // list, gain and centring that belong to it.
  ++published.version;
}

// The pointer leads into the vector: use it only while the mutex is held and before an effect is
// added or erased.
detail::NativeWheelState::GameEffect* findEffect(detail::NativeWheelState& wheel, uint32_t id) {
  for (detail::NativeWheelState::GameEffect& effect : wheel.effects)
    if (effect.id == id) return &effect;
  return nullptr;
}

// Closing makes the last handle invalid at once, and the next open gives a different number, so a
// handle kept from an earlier open is refused too.
bool handleIsOpen(const detail::NativeWheelState& wheel, uint32_t handle) {
  return wheel.open && static_cast<int32_t>(handle) == wheel.handle;
}

// --- the 15 functions ---------------------------------------------------------------

void lgStub(uint8_t*, R5900Context* ctx, PS2Runtime*) { guestReturn(ctx, kLgOk); }

// Connection poll: 1 once at the start and whenever availability changes.
void lgEntry2f6ce0(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t out = argWord(ctx, 0);
  if (out == 0) return guestReturn(ctx, kLgBadArgument);
  GuestSpan word = outWord(rdram, out);
  if (!word) return guestReturn(ctx, kGuestRecordFault);
  NativeWheelInput input;
  // Read before locking, because readWheelState takes the same mutex itself.
  const bool available = readWheelState(input);
  detail::NativeWheelState& wheel = native();
  std::lock_guard lock(wheel.mutex);
  // The answer uses up the change: the next two lines clear the flag and remember the
  // availability. If a wheel is unplugged between polls, the next poll writes 1 and the one after
  // it writes 0.
  putWord(word.data, wheel.changed || available != wheel.lastAvailable ? 1 : 0);
  wheel.changed = false;
  wheel.lastAvailable = available;
  guestReturn(ctx, kLgOk);
}

// The device description (six words; the last the open handle, else -1).
void lgEntry2f6d38(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t unit = argWord(ctx, 0), out = argWord(ctx, 1);
  if (out == 0) return guestReturn(ctx, kLgBadArgument);
  NativeWheelInput input;
  // The unit and the wheel are tested before the record, so a call for unit 1 answers kLgNoWheel
  // even if its out address is bad.
  if (unit != 0 || !readWheelState(input)) return guestReturn(ctx, kLgNoWheel);
  GuestSpan record = detail::guestRecord(rdram, out, kStateBytes);
  if (!record) return guestReturn(ctx, kGuestRecordFault);
  detail::NativeWheelState& wheel = native();
  std::lock_guard lock(wheel.mutex);
  const uint32_t words[6] = {18, 2024, 7, 0, 0, wheel.open ? static_cast<uint32_t>(wheel.handle) : 0xFFFF'FFFFu};
  for (size_t i = 0; i < 6; ++i) putWord(record.data + 4 * i, words[i]);
  guestReturn(ctx, kLgOk);
}

void lgOpen(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t unit = argWord(ctx, 0), out = argWord(ctx, 1);
  if (out == 0) return guestReturn(ctx, kLgBadArgument);
  // The out word is checked before the wheel is opened; otherwise a bad address would leave it
  // open with a handle the game never received.
  GuestSpan handleWord = outWord(rdram, out);
  if (!handleWord) return guestReturn(ctx, kGuestRecordFault);
  NativeWheelInput input;
  const bool available = readWheelState(input);
  detail::NativeWheelState& wheel = native();
  std::lock_guard lock(wheel.mutex);
  if (unit != 0 || !available) {
    // The out word is written on failure as well, so the game does not go on with whatever value
    // was there before.
    putWord(handleWord.data, 0xFFFF'FFFFu);
    return guestReturn(ctx, kLgNoWheel);
  }
  // A second open changes nothing: the game gets the current handle back along with the error
  // code, and its effects and properties stay.
  if (wheel.open) {
    putWord(handleWord.data, static_cast<uint32_t>(wheel.handle));
    return guestReturn(ctx, kLgAlreadyOpen);
  }
  wheel.open = true;
  wheel.openCount += 1;
  // The mask keeps 27 bits, so after the shift the largest handle is 0x7FFFFFF0, still positive as
  // int32_t. The low four bits are always zero.
  wheel.handle = (wheel.openCount & 0x7FF'FFFF) << 4;  // 0x10, 0x20, ...
  // Each open starts afresh, with centring off and gain 255. Nothing set or downloaded under an
  // earlier handle carries over.
  wheel.properties = {0, 0, 0, 255, 0, 0};
  wheel.effectCounter = 0;
  wheel.effects.clear();
  putWord(handleWord.data, static_cast<uint32_t>(wheel.handle));
  std::fprintf(stderr, "[pad] el juego abre el volante nativo (Driving Force Pro, handle 0x%x)\n",
               static_cast<unsigned>(wheel.handle));
  const WheelControls& controls = wheelControls();
  // The part of the real wheel's range that the game's lock covers. With lockDegrees 360 and
  // rangeDegrees 900 it is 0.4, while the log line below prints the inverse, x2.50.
  wheel.steeringScale = static_cast<double>(controls.lockDegrees) / static_cast<double>(controls.rangeDegrees);
  char text[128];
  std::snprintf(text, sizeof text, "giro = %g grados de tope a tope sobre grados_volante = %g (x%.2f)",
                static_cast<double>(controls.lockDegrees), static_cast<double>(controls.rangeDegrees),
                static_cast<double>(controls.rangeDegrees) / static_cast<double>(controls.lockDegrees));
  const bool fake = wheel.fixedFakeWheel || wheel.padFakeWheel;
  std::fprintf(stderr, "[pad] volante nativo: %s%s\n", text,
               fake ? " (VEXRA_VOLANTE_FALSO: la direccion falsa no se escala)" : "");
  // Must follow the reset and the new scale, since publication reads the properties, the effects
  // and steeringScale.
  submitForceEffect(wheel);
  guestReturn(ctx, kLgOk);
}

void lgClose(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  const uint32_t handle = argWord(ctx, 0);
  detail::NativeWheelState& wheel = native();
  std::lock_guard lock(wheel.mutex);
  if (!handleIsOpen(wheel, handle)) return guestReturn(ctx, kLgBadArgument);
  wheel.open = false;
  // Effect ids belong to one open. With the list empty, a later update, start, stop or unload of
  // an old id finds nothing and answers kLgBadArgument.
  wheel.effects.clear();
  std::fprintf(stderr, "[pad] el juego cierra el volante nativo (handle 0x%x)\n", handle);
  submitForceEffect(wheel);
  wheel.logState.clear();
  guestReturn(ctx, kLgOk);
}

void lgEntry2f6f68(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t handle = argWord(ctx, 0), index = argWord(ctx, 1), out = argWord(ctx, 2);
  detail::NativeWheelState& wheel = native();
  std::lock_guard lock(wheel.mutex);
  // Only properties 2 to 5 can be read or set. The range test must come before the array is
  // indexed, as the index is straight from the game.
  if (out == 0 || !handleIsOpen(wheel, handle) || index < 2 || index > 5) return guestReturn(ctx, kLgBadArgument);
  GuestSpan word = outWord(rdram, out);
  if (!word) return guestReturn(ctx, kGuestRecordFault);
  putWord(word.data, static_cast<uint32_t>(wheel.properties[index]));
  guestReturn(ctx, kLgOk);
}

void lgSetProperty(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  const uint32_t handle = argWord(ctx, 0), index = argWord(ctx, 1), value = argWord(ctx, 2);
  detail::NativeWheelState& wheel = native();
  std::lock_guard lock(wheel.mutex);
  if (!handleIsOpen(wheel, handle) || index < 2 || index > 5) return guestReturn(ctx, kLgBadArgument);
  wheel.properties[index] = static_cast<int32_t>(value);
  // Only these two are part of the published state. Properties 4 and 5 are just stored for
  // lgEntry2f6f68 to read back.
  if (index == 2 || index == 3) {
    submitForceEffect(wheel);
    if (wheel.diagnostics)
      std::fprintf(stderr, "[volante] t=%.2f propiedad %u = %u (%s)\n", secondsSinceStart(), index, value,
                   index == 2 ? "centrado propio del volante" : "ganancia");
  }
  guestReturn(ctx, kLgOk);
}

// The state of up to four handles, one 24-byte record each.
void lgEntry2f70e0(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t count = argWord(ctx, 0), handles = argWord(ctx, 1), out = argWord(ctx, 3);
  // Argument 2 must not be zero, but nothing is read from it. The limit of four also keeps both
  // sizes below small, at most 16 and 96 bytes.
  if (count < 1 || count > 4 || handles == 0 || argWord(ctx, 2) == 0 || out == 0)
    return guestReturn(ctx, kLgBadArgument);
  GuestSpan handleList = detail::guestRecord(rdram, handles, 4 * count);
  GuestSpan records = detail::guestRecord(rdram, out, static_cast<uint32_t>(kStateBytes) * count);
  if (!handleList || !records) return guestReturn(ctx, kGuestRecordFault);
  NativeWheelInput input;
  // One reading serves all the records, so every handle in a call sees the same moment of the
  // wheel.
  const bool available = readWheelState(input);
  detail::NativeWheelState& wheel = native();
  std::lock_guard lock(wheel.mutex);
  int32_t result = kLgOk;
  for (uint32_t i = 0; i < count; ++i) {
    const bool right = handleIsOpen(wheel, getWord(handleList.data + 4 * i));
    // A wrong handle or an absent wheel still gets a record, the empty one that a null input
    // produces, so no out slot keeps old data.
    const std::array<uint8_t, 24> record = guestWheelStateRecord(right && available ? &input : nullptr);
    std::memcpy(records.data + kStateBytes * i, record.data(), kStateBytes);
    // The last failing slot decides the answer, and a good slot after it does not clear the error.
    // With a wheel present, the list {open handle, wrong handle} fills record 0, empties record 1
    // and returns kLgBadArgument.
    if (!(right && available)) result = right ? kLgNoInput : kLgBadArgument;
  }
  guestReturn(ctx, result);
}

void lgDownloadForce(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t handle = argWord(ctx, 0), out = argWord(ctx, 1), address = argWord(ctx, 2);
  if (out == 0 || address == 0) return guestReturn(ctx, kLgBadArgument);
  GuestSpan idWord = outWord(rdram, out);
  GuestForceEffect effect;
  // Both guest addresses are checked before the lock and before an id is used up, so a fault
  // leaves the effect list and the counter alone.
  if (!idWord || !readEffect(rdram, address, effect)) return guestReturn(ctx, kGuestRecordFault);
  detail::NativeWheelState& wheel = native();
  std::lock_guard lock(wheel.mutex);
  uint32_t id = 0;
  int32_t result = kLgBadArgument;
  if (handleIsOpen(wheel, handle) && effect.kind() <= kLastGameKind) {
    // Runs from 1 to 65535 and then back to 1, never 0, so the low half of an id is never zero.
    wheel.effectCounter = wheel.effectCounter % 65535 + 1;
    // The handle goes in the upper half: the first effect under handle 0x10 gets id 0x100001.
    // Later calls pass just this id, without the handle.
    id = (handle << 16) | static_cast<uint32_t>(wheel.effectCounter);
    // A new effect is stored stopped with a start count of 0. It is published at once but does not
    // play until lgStartForce.
    wheel.effects.push_back({id, effect, false, 0});
    putWord(idWord.data, id);
    submitForceEffect(wheel);
    result = kLgOk;
  }
  logWheelCommand("carga", id, result, formatForceEffect(effect));
  guestReturn(ctx, result);
}

void lgUpdateForce(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t id = argWord(ctx, 0), address = argWord(ctx, 1);
  if (address == 0) return guestReturn(ctx, kLgBadArgument);
  GuestForceEffect effect;
  if (!readEffect(rdram, address, effect)) return guestReturn(ctx, kGuestRecordFault);
  detail::NativeWheelState& wheel = native();
  std::lock_guard lock(wheel.mutex);
  int32_t result = kLgBadArgument;
  // No handle comes with the call. The id alone is enough, because the list is emptied at each
  // open and close.
  if (detail::NativeWheelState::GameEffect* game = findEffect(wheel, id); game && effect.kind() <= kLastGameKind) {
    game->effect = effect;  // playing and the start count stay
    submitForceEffect(wheel);
    result = kLgOk;
  }
  if (wheel.diagnostics) {
    // At most one line a second per effect; a text equal to the last is only counted.
    detail::NativeWheelState::LogState& log = wheel.logState[id];
    // The text holds only the fields formatForceEffect prints, so a change in a constant effect's
    // envelope alone counts as a repeat here.
    const std::string text = formatForceEffect(effect);
    const double now = secondsSinceStart();
    // A negative log time means no line has been written yet, so the one-second wait does not
    // apply. Different texts at 5.0, 5.3, 5.6 and 6.1 s give a line at 5.0 and one at 6.1 ending
    // in "(+2 sin escribir)".
    if (text == log.text || (log.time >= 0 && now - log.time < 1.0)) {
      ++log.unwritten;
    } else {
      std::string line = text;
      if (log.unwritten > 0) line += " (+" + std::to_string(log.unwritten) + " sin escribir)";
      logWheelCommand("cambia", id, result, line);
      log.text = text;
      log.time = now;
      log.unwritten = 0;
    }
  }
  guestReturn(ctx, result);
}

// Starts (startCount + 1: the host restarts it) or stops every listed effect.
void playEffects(uint8_t* rdram, R5900Context* ctx, const std::vector<uint32_t>* single, bool start) {
  std::vector<uint32_t> ids;
  // A stop of one effect brings its id directly; the list calls read a count from argument 0 and
  // an address from argument 1.
  if (single) {
    ids = *single;
  } else {
    if (argWord(ctx, 1) == 0) return guestReturn(ctx, kLgBadArgument);
    if (!readIds(rdram, argWord(ctx, 1), argWord(ctx, 0), ids)) return guestReturn(ctx, kGuestRecordFault);
  }
  detail::NativeWheelState& wheel = native();
  std::lock_guard lock(wheel.mutex);
  int32_t result = kLgOk;
  for (uint32_t id : ids) {
    detail::NativeWheelState::GameEffect* game = findEffect(wheel, id);
    if (!game) {
      // An unknown id makes the call answer an error, but the other ids in the list are still
      // started or stopped.
      result = kLgBadArgument;
      continue;
    }
    game->playing = start;
    if (start) ++game->startCount;
  }
  // Published once after the loop, so all the effects of a list change in the same version.
  submitForceEffect(wheel);
  for (uint32_t id : ids) logWheelCommand(start ? "arranca" : "para", id, result, "");
  guestReturn(ctx, result);
}

void lgStartForce(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { playEffects(rdram, ctx, nullptr, true); }
void lgStopForce2(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { playEffects(rdram, ctx, nullptr, false); }
void lgStopForce(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const std::vector<uint32_t> id{argWord(ctx, 0)};
  playEffects(rdram, ctx, &id, false);
}

void lgUnloadForce(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  const uint32_t id = argWord(ctx, 0);
  detail::NativeWheelState& wheel = native();
  std::lock_guard lock(wheel.mutex);
  const size_t before = wheel.effects.size();
  std::erase_if(wheel.effects, [&](const detail::NativeWheelState::GameEffect& e) { return e.id == id; });
  const int32_t result = wheel.effects.size() != before ? kLgOk : kLgBadArgument;
  // The host learns of the removal by the effect's absence from the new list; there is no separate
  // delete message.
  submitForceEffect(wheel);
  // Drops the rate-limit entry, so the log map does not keep growing as the game loads and unloads
  // effects.
  wheel.logState.erase(id);
  logWheelCommand("quita", id, result, "");
  guestReturn(ctx, result);
}

}  // namespace

const std::vector<WheelLibraryFunction>& wheelLibraryFunctions() {
  // Built once and kept for the life of the program, so the returned reference stays valid. lgStub
  // stands at two addresses.
  static const std::vector<WheelLibraryFunction> functions = {
      {0x2f'6950, "lgStub", lgStub},
      {0x2f'6ce0, "lgEntry2f6ce0", lgEntry2f6ce0},
      {0x2f'6d38, "lgEntry2f6d38", lgEntry2f6d38},
      {0x2f'6e20, "lgOpen", lgOpen},
      {0x2f'6ee0, "lgClose", lgClose},
      {0x2f'6f68, "lgEntry2f6f68", lgEntry2f6f68},
      {0x2f'7038, "lgSetProperty", lgSetProperty},
      {0x2f'70e0, "lgEntry2f70e0", lgEntry2f70e0},
      {0x2f'72a8, "lgDownloadForce", lgDownloadForce},
      {0x2f'7408, "lgUpdateForce", lgUpdateForce},
      {0x2f'7550, "lgStartForce", lgStartForce},
      {0x2f'7660, "lgStopForce", lgStopForce},
      {0x2f'76e8, "lgStopForce2", lgStopForce2},
      {0x2f'77f8, "lgUnloadForce", lgUnloadForce},
      {0x2f'7880, "lgStub", lgStub},
  };
  return functions;
}

bool installWheelLibraryHooks(PS2Runtime* runtime) {
  // Stick mode leaves before any replacement, so the game keeps its own wheel functions.
  if (detail::environmentInteger("VEXRA_VOLANTE_STICK") != 0) {
    std::fprintf(stderr, "[pad] volante como stick (VEXRA_VOLANTE_STICK)\n");
    return false;
  }
  const char* fakeText = std::getenv("VEXRA_VOLANTE_FALSO");
  const bool padFake = fakeText && std::string_view(fakeText) == "mando";
  NativeWheelInput fixed;
  // The word "mando" wins over a fixed wheel, so the two fake modes are never both on.
  const bool fixedFake = !padFake && fakeText && parseFakeWheel(fakeText, fixed);

  // All or nothing: a game that calls a mix of its own wheel functions and
  // ours would see two different wheels.
  struct Replaced {
    uint32_t address;
    GuestFunction previous;
  };
  std::vector<Replaced> replaced;
  for (const WheelLibraryFunction& function : wheelLibraryFunctions()) {
    // Kept so that the replacement can be undone; null marks an address that had no function.
    const GuestFunction previous =
        runtime->hasGuestFunction(function.address) ? runtime->lookupGuestFunction(function.address) : nullptr;
    if (!runtime->replaceGuestFunction(function.address, function.function)) {
      // The function that failed is not in the list yet, so just the earlier replacements are put
      // back.
      for (const Replaced& undo : replaced) runtime->replaceGuestFunction(undo.address, undo.previous);
      std::fprintf(stderr, "[pad] volante nativo: no se pudo sustituir alguna funcion de liblgdev\n");
      return false;
    }
    replaced.push_back({function.address, previous});
  }
  detail::NativeWheelState& wheel = native();
  {
    std::lock_guard lock(wheel.mutex);
    wheel.padFakeWheel = padFake;
    wheel.fixedFakeWheel = fixedFake;
    // parseFakeWheel accepts any numbers, so they are brought into range here: "2,0.5,-1" becomes
    // steer 1, throttle 0.5 and brake 0.
    if (fixedFake)
      wheel.fixedFake = {std::clamp(fixed.steer, -1.0f, 1.0f), std::clamp(fixed.throttle, 0.0f, 1.0f),
                         std::clamp(fixed.brake, 0.0f, 1.0f), -1, 0};
    wheel.diagnostics = detail::environmentInteger("VEXRA_VOLANTE_DIAG") != 0;
    wheel.invert = detail::environmentInteger("VEXRA_VOLANTE_INVERTIR_FUERZA") != 0;
  }
  // Switched on last, once all 15 functions are in place and the settings are stored. The failing
  // paths above return without reaching it.
  setNativeWheelMode(true);

  if (wheel.diagnostics)
    std::fprintf(stderr, "[volante] VEXRA_VOLANTE_DIAG: se escriben las ordenes de fuerza del juego%s\n",
                 wheel.invert ? " (VEXRA_VOLANTE_INVERTIR_FUERZA)" : "");
  if (wheel.fixedFakeWheel || wheel.padFakeWheel) {
    std::fprintf(stderr, "[pad] volante nativo del juego: Driving Force Pro (falso: VEXRA_VOLANTE_FALSO=%s)\n",
                 fakeText);
  } else if (fakeText && *fakeText) {
    // A text that cannot be parsed does not stop the installation: the library stays hooked and
    // reads the real wheel.
    std::fprintf(stderr,
                 "[pad] VEXRA_VOLANTE_FALSO no valido ('%s'): <direccion>,<acelerador>,<freno> o mando\n", fakeText);
  }
  return true;
}

// Takes the native wheel mutex itself, so it must not be called with that mutex held. A fake wheel
// is always available.
bool readWheelState(NativeWheelInput& input) {
  detail::NativeWheelState& wheel = native();
  {
    std::lock_guard lock(wheel.mutex);
    if (wheel.padFakeWheel || wheel.fixedFakeWheel) {
      // Starts from the last pad report in both fake modes. A fixed wheel then replaces steering
      // and pedals, but its buttons and direction pad still come from the pad.
      input = wheel.padFake;
      if (wheel.fixedFakeWheel) {
        input.steer = wheel.fixedFake.steer;
        input.throttle = wheel.fixedFake.throttle;
        input.brake = wheel.fixedFake.brake;
      }
      return true;
    }
  }
  // The real wheel is read without the native wheel mutex.
  return readNativeWheelInput(input);
}

void queueFakeWheelInput(uint8_t* rdram, uint32_t address) {
  detail::NativeWheelState& wheel = native();
  std::lock_guard lock(wheel.mutex);
  // Without a fake wheel the report is not needed, so nothing is read from guest memory.
  if (!wheel.padFakeWheel && !wheel.fixedFakeWheel) return;
  GuestSpan pad = detail::guestRecord(rdram, address, 16);
  // The 16 bytes checked above cover pad[15], the last byte the conversion reads. If the record is
  // not valid, the previous pad state stays in use.
  if (pad) wheel.padFake = padReportToWheelState(pad.data);
}

}  // namespace velk::input
