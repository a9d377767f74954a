// The pad library: two ports of one DualShock 2 each (slot 0 only, no
// multitap). Commands complete at once: each accepted mode, pressure or
// request command leaves one answer of 5 ("EXECCMD") for scePadGetState,
// then the port reads 6 ("STABLE"). A read fills the game's 32-byte block
// from the override, the report of the user's controls, or the fallback.

#include "input/guest_calls.h"
#include "input/input_state.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace velk::input {

using detail::argSigned;
using detail::argWord;
using detail::setReturn;
using detail::setReturnU32;

namespace {

// The answers of scePadGetState; scePadStateIntToStr gives the same numbers their names.
constexpr int32_t kStateDisconnected = 0;
constexpr int32_t kStateExecCmd = 5;
constexpr int32_t kStateStable = 6;

detail::PadLibraryState& pads() { return detail::state().pad; }

// Must pass before a port number indexes the two-entry port array; the slot takes no part in the
// index.
bool validPort(int32_t port, int32_t slot) { return (port == 0 || port == 1) && slot == 0; }

// The port of a0/a1 when it is valid and open, else null; ports lock held.
PadPortState* openPort(const R5900Context* ctx) {
  const int32_t port = argSigned(ctx, 0);
  if (!validPort(port, argSigned(ctx, 1))) return nullptr;
  PadPortState& record = pads().ports[static_cast<size_t>(port)];
  return record.isOpen ? &record : nullptr;
}

// Closes both ports and drops their history. The injected override and the actuator alignment are
// not part of the port records and stay as they are.
void resetPorts() {
  std::lock_guard lock(pads().portsMutex);
  for (PadPortState& port : pads().ports) port = PadPortState{};
}

// A command on an open port: applied, then one pending answer of 5.
template <class Apply>
void portCommand(R5900Context* ctx, int32_t refused, Apply apply) {
  // Held through apply, because openPort returns a pointer into the shared port array.
  std::lock_guard lock(pads().portsMutex);
  PadPortState* port = openPort(ctx);
  if (!port) {
    // Each handler chooses its answer for a closed or invalid port: the mode and pressure commands
    // pass 0, scePadSetButtonInfo passes 1.
    setReturn(ctx, refused);
    return;
  }
  apply(*port);
  // The request already reads as complete, while commandState keeps the single 5 that the next
  // scePadGetState hands out.
  port->requestState = 0;
  port->commandState = kStateExecCmd;
  setReturn(ctx, 1);
}

// Copies a name into the game's 32-byte buffer (at most 31 characters).
void copyName(uint8_t* rdram, R5900Context* ctx, const char* name) {
  GuestSpan buffer = detail::guestRecord(rdram, argWord(ctx, 1), 32);
  if (!buffer) {
    setReturn(ctx, -1);
    return;
  }
  // The limit of 31 leaves room for the terminator. COMPLETE puts eight letters and a zero at byte
  // 8; of the rest, only byte 31 is written.
  const size_t length = std::min<size_t>(std::strlen(name), 31);
  std::memcpy(buffer.data, name, length);
  buffer.data[length] = 0;
  buffer.data[31] = 0;
  setReturn(ctx, 0);
}

}  // namespace

// Port 0 is always enabled. The switch is read once, on the first call, so changing it later has
// no effect. With it on, any other number passes too, so callers also check the port's range.
bool padPortEnabled(int port) {
  detail::PadLibraryState& pad = pads();
  std::call_once(pad.secondPadFlagOnce, [&] { pad.secondPadForced = detail::switchOn("VELK_MANDO2"); });
  if (port == 0) return true;
  if (pad.secondPadForced) return true;
  if (port == 1) return setPort2Connected(1);
  return false;
}

// Fills one 32-byte block in three steps: copy the port's settings under the lock, gather the
// input without it, then lock again to record the result. On false nothing has been written to the
// block or the record.
bool padReadPort(int port, int slot, PS2Runtime* runtime, uint8_t* block, uint32_t address) {
  if (!block || !padPortEnabled(port)) return false;
  PadPortState portCopy;
  {
    std::lock_guard lock(pads().portsMutex);
    if (!validPort(port, slot) || !pads().ports[static_cast<size_t>(port)].isOpen) return false;
    // The copy lets the report, which polls devices and the wheel, be built without holding the
    // ports lock. The block follows the settings as they were here, even if a command changes the
    // mode meanwhile.
    portCopy = pads().ports[static_cast<size_t>(port)];
  }
  PadState state;
  bool fromOverride = false, fromReport = false;
  {
    std::lock_guard lock(pads().overrideMutex);
    // The override wins over the other sources on either port, since it is stored once and not per
    // port.
    if (pads().overrideActive) {
      state = pads().overrideState;
      fromOverride = true;
    }
  }
  if (!fromOverride) {
    PadReport report{};
    // Only the input bytes of the report are taken. Its id byte is ignored, because
    // writeGuestPadBlock sets the id from the port's own mode.
    if (runtime && buildPadReport(port, slot, report.data(), report.size())) {
      state.buttons = static_cast<uint16_t>(report[2] | (report[3] << 8));
      state.rightX = report[4];
      state.rightY = report[5];
      state.leftX = report[6];
      state.leftY = report[7];
      std::copy_n(report.begin() + 8, 12, state.pressures.begin());
      // A neutral report leaves byte 20 at zero, so its pressures are not treated as measured
      // ones.
      state.hasPressures = report[20] != 0;
      fromReport = true;
    } else if (std::shared_ptr<InputDevices> devices = inputDevices()) {
      // The gamepad goes first so that the movement keys can replace its left stick; the other way
      // round the gamepad would overwrite them.
      readFallbackPad(*devices, state);
      readFallbackKeys(*devices, state, portCopy.analog);
    }
  }
  writeGuestPadBlock(block, state, portCopy);
  std::lock_guard lock(pads().portsMutex);
  // The live record is fetched again instead of storing portCopy back, which would undo a mode or
  // pressure command that arrived during the read.
  PadPortState& record = pads().ports[static_cast<size_t>(port)];
  record.lastState = state;
  std::copy_n(block, 32, record.lastGuestBlock.begin());
  record.readCount += 1;
  record.lastFromOverride = fromOverride;
  record.lastFromReport = fromReport;
  record.hasRead = true;
  record.readAddress = address;
  return true;
}

// The buttons are stored as given, so they must be active low: 0xFFFF means nothing held. The
// sticks come left first here, while PadState lists the right one first. The state is used by each
// read until padClearInjectedState.
void padInjectRemoteState(uint16_t buttons, uint8_t leftX, uint8_t leftY, uint8_t rightX, uint8_t rightY) {
  std::lock_guard lock(pads().overrideMutex);
  PadState& state = pads().overrideState;
  state.buttons = buttons;
  state.leftX = leftX;
  state.leftY = leftY;
  state.rightX = rightX;
  state.rightY = rightY;
  pads().overrideActive = true;
}

// Resets the stored state as well as the flag, so a snapshot taken afterwards shows a neutral
// override.
void padClearInjectedState() {
  std::lock_guard lock(pads().overrideMutex);
  pads().overrideActive = false;
  pads().overrideState = PadState{};
}

// The override and the ports are copied under their own locks, one after the other and never
// nested. Each half is consistent in itself, but a read may fall between the two.
PadPortsSnapshot snapshotPadPorts() {
  PadPortsSnapshot snapshot;
  {
    std::lock_guard lock(pads().overrideMutex);
    const PadState& state = pads().overrideState;
    snapshot.override = pads().overrideActive ? 1 : 0;
    snapshot.overrideButtons = state.buttons;
    snapshot.overrideRightX = state.rightX;
    snapshot.overrideRightY = state.rightY;
    snapshot.overrideLeftX = state.leftX;
    snapshot.overrideLeftY = state.leftY;
  }
  std::lock_guard lock(pads().portsMutex);
  for (size_t i = 0; i < 2; ++i) {
    const PadPortState& port = pads().ports[i];
    PadPortsSnapshot::Row& row = snapshot.ports[i];
    row.isOpen = port.isOpen;
    row.analog = port.analog;
    row.pressureMode = port.pressureMode;
    row.lastFromOverride = port.lastFromOverride;
    row.lastFromReport = port.lastFromReport;
    row.hasRead = port.hasRead;
    row.buttonInfoMask = port.buttonInfoMask;
    row.buttons = port.lastState.buttons;
    row.dmaAddress = port.dmaAddress;
    row.requestState = static_cast<uint32_t>(port.requestState);
    row.readCount = static_cast<uint32_t>(port.readCount);
    row.readAddress = port.readAddress;
    row.rightX = port.lastState.rightX;
    row.rightY = port.lastState.rightY;
    row.leftX = port.lastState.leftX;
    row.leftY = port.lastState.leftY;
    row.lastGuestBlock = port.lastGuestBlock;
  }
  return snapshot;
}

// --- the handlers -----------------------------------------------------------------

void scePadInit(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  resetPorts();
  setReturn(ctx, 1);
}
void scePadInit2(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { scePadInit(rdram, ctx, runtime); }
// Ending does the same as starting: both ports are closed and forgotten, and the answer is 1.
void scePadEnd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { scePadInit(rdram, ctx, runtime); }

void scePadPortOpen(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const int32_t port = argSigned(ctx, 0);
  const uint32_t buffer = argWord(ctx, 2);
  GuestSpan dma;
  // A zero buffer address is accepted and the port opens without a buffer. A non-zero address that
  // gives no 32-byte span refuses the open with 0.
  if (buffer != 0) dma = detail::guestRecord(rdram, buffer, 32);
  if (!validPort(port, argSigned(ctx, 1)) || (buffer != 0 && !dma)) {
    setReturn(ctx, 0);
    return;
  }
  if (dma) std::memset(dma.data, 0, 32);
  std::lock_guard lock(pads().portsMutex);
  PadPortState& record = pads().ports[static_cast<size_t>(port)];
  // Opening always returns to digital mode with pressures off, the full button mask and no pending
  // answer, even if the port was already open. The last reading and the read count are kept.
  record.isOpen = true;
  record.analog = false;
  record.pressureMode = false;
  record.buttonInfoMask = 0xFFFF;
  record.dmaAddress = buffer;
  record.requestState = 0;
  record.commandState = 0;
  setReturn(ctx, 1);
}

void scePadPortClose(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  const int32_t port = argSigned(ctx, 0);
  if (!validPort(port, argSigned(ctx, 1))) {
    setReturn(ctx, 0);
    return;
  }
  std::lock_guard lock(pads().portsMutex);
  PadPortState& record = pads().ports[static_cast<size_t>(port)];
  // The analogue flag, the button mask and the buffer address survive the close, so
  // scePadGetButtonMask and scePadGetDmaStr go on answering them until the next open or init.
  record.isOpen = false;
  record.requestState = 0;
  record.commandState = 0;
  record.pressureMode = false;
  setReturn(ctx, 1);
}

void scePadRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const int32_t port = argSigned(ctx, 0);
  const uint32_t address = argWord(ctx, 2);
  GuestSpan block = detail::guestRecord(rdram, address, 32);
  if (!block) {
    setReturn(ctx, 0);  // no block written (callers read any non-zero answer as one)
    return;
  }
  const bool read = padReadPort(port, argSigned(ctx, 1), runtime, block.data, address);
  // Only a successful read on port 0 queues wheel input, and it comes after the block is written.
  if (read && port == 0) queueFakeWheelInput(rdram, address);
  setReturn(ctx, read ? 1 : 0);
}

// Answers 0 for a port that is invalid, closed or not enabled; in that last case a pending 5 is
// not used up.
void scePadGetState(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  std::lock_guard lock(pads().portsMutex);
  PadPortState* port = openPort(ctx);
  int32_t answer = kStateDisconnected;
  if (port && padPortEnabled(argSigned(ctx, 0))) {
    // The exchange hands out the 5 exactly once. After scePadSetMainMode the first call answers 5
    // and the second 6, unless another command comes between them.
    answer = port->commandState != 0 ? std::exchange(port->commandState, 0) : kStateStable;
  }
  setReturn(ctx, answer);
}

void scePadGetReqState(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  const int32_t port = argSigned(ctx, 0);
  std::lock_guard lock(pads().portsMutex);
  // A closed port is accepted here and reads 0, because both closing and resetting clear its
  // request state.
  setReturn(ctx, validPort(port, argSigned(ctx, 1)) ? pads().ports[static_cast<size_t>(port)].requestState : 0);
}

void scePadSetReqState(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  std::lock_guard lock(pads().portsMutex);
  if (PadPortState* port = openPort(ctx)) {
    // Any non-zero request becomes 1, so the stored state is only ever complete or busy. The call
    // answers 1 even when the port is refused.
    port->requestState = argWord(ctx, 2) != 0 ? 1 : 0;
    port->commandState = kStateExecCmd;
  }
  setReturn(ctx, 1);
}

void scePadReqIntToStr(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  copyName(rdram, ctx, argWord(ctx, 0) != 0 ? "BUSY" : "COMPLETE");
}

void scePadStateIntToStr(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const char* name = "UNKNOWN";
  switch (argSigned(ctx, 0)) {
    case 0: name = "DISCONNECTED"; break;
    case 1: name = "FINDPAD"; break;
    case 5: name = "EXECCMD"; break;
    case 6: name = "STABLE"; break;
    default: break;
  }
  copyName(rdram, ctx, name);
}

void scePadInfoMode(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  std::lock_guard lock(pads().portsMutex);
  const PadPortState* port = openPort(ctx);
  int32_t result = 0;
  if (port) {
    const int32_t term = argSigned(ctx, 2), index = argSigned(ctx, 3);
    // Terms 1 and 2 give the current mode id, 7 for analogue and 4 for digital. Term 3 gives that
    // mode's place in the table that term 4 lists: index -1 asks for its length, 0 gives 4 and 1
    // gives 7.
    if (term == 1 || term == 2) result = port->analog ? 7 : 4;
    if (term == 3) result = port->analog ? 1 : 0;
    if (term == 4) result = index == -1 ? 2 : index == 0 ? 4 : index == 1 ? 7 : 0;
  }
  setReturn(ctx, result);
}

void scePadSetMainMode(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  // The lock argument (a3) changes nothing: the mode button does not exist here.
  const bool analog = argWord(ctx, 2) != 0;
  portCommand(ctx, 0, [&](PadPortState& port) { port.analog = analog; });
}

// Pressures count as supported on any open port, in digital mode too.
void scePadInfoPressMode(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  std::lock_guard lock(pads().portsMutex);
  setReturn(ctx, openPort(ctx) ? 1 : 0);
}

void scePadEnterPressMode(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  portCommand(ctx, 0, [](PadPortState& port) { port.pressureMode = true; });
}

void scePadExitPressMode(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  portCommand(ctx, 0, [](PadPortState& port) { port.pressureMode = false; });
}

// Only the low 16 bits of a2 are kept. A button outside the mask still reports its press in the
// button word, but its pressure byte stays 0.
void scePadSetButtonInfo(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  const uint16_t mask = static_cast<uint16_t>(argWord(ctx, 2));
  portCommand(ctx, 1, [&](PadPortState& port) { port.buttonInfoMask = mask; });
}

void scePadGetButtonMask(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  const int32_t port = argSigned(ctx, 0);
  std::lock_guard lock(pads().portsMutex);
  setReturn(ctx, validPort(port, argSigned(ctx, 1)) ? pads().ports[static_cast<size_t>(port)].buttonInfoMask : 0xFFFF);
}

void scePadInfoAct(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  std::lock_guard lock(pads().portsMutex);
  const int32_t actuator = argSigned(ctx, 2);
  int32_t result = 0;
  // A negative actuator number asks for the count, which is 2. Numbers 0 and 1 exist and answer 1;
  // higher ones answer 0.
  if (openPort(ctx)) result = actuator < 0 ? 2 : actuator <= 1 ? 1 : 0;
  setReturn(ctx, result);
}

void scePadSetActAlign(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t port = argWord(ctx, 0);
  // The port is read unsigned, so a negative number turns into a huge one and fails this one test.
  // The answer is 1 whether or not an alignment was stored.
  if (port <= 1) {
    if (GuestSpan data = detail::guestRecord(rdram, argWord(ctx, 2), 6))
      std::copy_n(data.data, 6, pads().actuatorAlign[port].begin());
  }
  setReturn(ctx, 1);
}

void scePadSetActDirect(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  // Set before the data is looked at, so a bad port or an unreadable record still answers 1.
  setReturn(ctx, 1);
  const uint32_t port = argWord(ctx, 0);
  GuestSpan data = port <= 1 ? detail::guestRecord(rdram, argWord(ctx, 2), 6) : GuestSpan{};
  if (!data) return;
  // The alignment says which data byte drives which motor: 0 the small
  // (on/off) motor, 1 the big one (0..255); a later byte of a kind wins.
  float small = 0.0f, big = 0.0f;
  const std::array<uint8_t, 6>& align = pads().actuatorAlign[port];
  // With alignment bytes 0 and 1 first and data bytes 1 and 128, small is 1.0 and big is 128 /
  // 255, about 0.50. Alignment values other than 0 and 1 drive no motor.
  for (size_t k = 0; k < 6; ++k) {
    if (align[k] == 0) small = data.data[k] != 0 ? 1.0f : 0.0f;
    if (align[k] == 1) big = static_cast<float>(data.data[k]) / 255.0f;
  }
  // Only a change reaches the host pad. The exact comparison of floats works because the same data
  // byte always gives the same value.
  if (small == pads().lastSmall[port] && big == pads().lastBig[port]) return;
  pads().lastSmall[port] = small;
  pads().lastBig[port] = big;
  // The small motor is sent at 0.6 strength. lastSmall holds the unscaled value, which is what the
  // comparison above needs.
  setPadVibration(static_cast<int>(port), small * 0.6f, big);
}

void scePadInfoComb(uint8_t*, R5900Context* ctx, PS2Runtime*) { setReturn(ctx, 0); }

void scePadGetDmaStr(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  const int32_t port = argSigned(ctx, 0);
  std::lock_guard lock(pads().portsMutex);
  // An invalid port hands a2 back: no caller looks at the value.
  setReturn(ctx, validPort(port, argSigned(ctx, 1)) ? static_cast<int32_t>(pads().ports[static_cast<size_t>(port)].dmaAddress)
                                                    : argSigned(ctx, 2));
}

void scePadGetFrameCount(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  // Returns the value before the increment. The counter advances by one per call of this handler,
  // on any port, not with the video frames.
  setReturnU32(ctx, pads().frameCounter.fetch_add(1));
}

// The two limits agree with validPort: ports 0 and 1, slot 0 only.
void scePadGetPortMax(uint8_t*, R5900Context* ctx, PS2Runtime*) { setReturn(ctx, 2); }
void scePadGetSlotMax(uint8_t*, R5900Context* ctx, PS2Runtime*) { setReturn(ctx, 1); }
void scePadGetModVersion(uint8_t*, R5900Context* ctx, PS2Runtime*) { setReturn(ctx, 0x200); }
void scePadSetVrefParam(uint8_t*, R5900Context* ctx, PS2Runtime*) { setReturn(ctx, 1); }
void scePadSetWarningLevel(uint8_t*, R5900Context* ctx, PS2Runtime*) { setReturn(ctx, 0); }

}  // namespace velk::input
