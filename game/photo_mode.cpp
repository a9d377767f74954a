// Photo mode, the game's side: race freeze, the player camera's car and
// camera choice and their return, the speed effects, the caption. See
// photo_mode.h. Game thread only; the host's photo-mode state is reached
// through its own locked operations.
#include "game/photo_mode.h"

#include "game/free_camera.h"
#include "game/game_layer.h"
#include "game/gearbox.h"
#include "game/opponents.h"
#include "game/replay.h"
#include "game/slot_call.h"

#include "core/host_state.h"
#include "core/ps2_runtime.h"
#include "present/overlays.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace velk::game {
namespace {

using namespace photo;
using namespace camera;

// Freezes the race in photo mode and lets the player choose the car and camera shown. Three hooks
// share the work: the race hook skips the game's update, the view hook saves the game's car and
// camera, applies the pending choices and writes them into guest memory, and the effects hook
// masks some effects for one call. g_selection links them: while held is set it has both the
// current choice and the game's own values. When photo mode ends, restoreGameCarAndCamera puts
// those values back and clears it.
GuestFunction g_slotRaceUpdate = nullptr, g_slotViewUpdate = nullptr, g_slotSpeedEffects = nullptr;
PhotoModeSelection g_selection;
// The last state written to the log, so that a line appears on a change and not at each frame.
bool g_loggedFrozen = false, g_loggedEffectsOff = false;

bool inGameRange(uint32_t address) { return address >= 0x10'0000 && address <= 0x1FF'FFFF; }

// Up to `maximum` printable bytes ending in a zero byte within maximum + 1.
std::string readPrintable(const uint8_t* rdram, uint32_t address, uint32_t maximum) {
  std::string text;
  for (uint32_t i = 0; i <= maximum; ++i) {
    const int c = guestRead8(rdram, address + i);
    if (c == 0) return text;
    // A control character, or text still going at index maximum, gives an empty result, not a cut
    // one. With a maximum of 31, 31 characters and a zero pass, and a 32nd character does not.
    if (c < 32 || i == maximum) return {};
    text.push_back(static_cast<char>(c));
  }
  return {};
}

}  // namespace

PhotoModeSelection& photoModeSelection() { return g_selection; }

// Forgets the selection without writing to the guest; the hooks' slots are untouched.
void resetPhotoModeGameSide() {
  g_selection = PhotoModeSelection{};
  g_loggedFrozen = g_loggedEffectsOff = false;
}

std::string readGuestPrintable(const uint8_t* rdram, uint32_t address) {
  return inGameRange(address) ? readPrintable(rdram, address, 47) : std::string();
}

std::string readGuestNameAt(const uint8_t* rdram, uint32_t record, uint32_t baseOffset, uint32_t offsetOffset) {
  if (!isValidGuestPointer(record)) return {};
  const uint32_t base = guestRead32(rdram, record + baseOffset), offset = guestRead32(rdram, record + offsetOffset);
  // The record holds a base address and an offset to add to it. Both are checked before the sum is
  // formed, and an offset of 64 KB or more is refused.
  if (!isValidGuestPointer(base) || offset >= 0x1'0000) return {};
  return readGuestPrintable(rdram, base + offset);
}

// Finds the whole row of cars from one of them. cars and slots are filled together and share their
// index; an invalid car or an index byte out of range gives an empty list.
CarList carList(const uint8_t* rdram, uint32_t car) {
  CarList list;
  if (!isValidGuestPointer(car)) return list;
  const uint32_t k = guestRead8(rdram, car + kCarIndexByte);
  if (k >= kMaxCars) return list;
  const uint32_t owner = guestRead32(rdram, car + kCarOwner);
  for (uint32_t i = 0; i < kMaxCars; ++i) {
    // Steps from the given car's own index k: for k = 3, record 0 lies three record sizes before
    // it. The unsigned difference wraps, and the address sum wraps back to the right place.
    const uint32_t record = car + (i - k) * kCarRecordSize;
    // The row ends at the first record with another owner, or whose index byte is not its place in
    // the row.
    if (guestRead32(rdram, record + kCarOwner) != owner || guestRead8(rdram, record + kCarIndexByte) != int(i)) break;
    const uint32_t participant = guestRead32(rdram, record + kCarParticipant);
    const bool hasDriver = isValidGuestPointer(participant);
    list.cars.push_back(record);
    list.slots.push_back({hasDriver, hasDriver ? guestRead8(rdram, participant + kParticipantPosition) : -1});
  }
  // Positions count from 0, so one that is not below the number of cars cannot be right and
  // becomes -1, unplaced. This waits until the list is complete, as its length is the limit.
  for (CarSlot& slot : list.slots)
    if (slot.position >= static_cast<int>(list.slots.size())) slot.position = -1;
  return list;
}

// Moves through the cars with a driver in race order, not in slot order, and returns a slot index,
// or -1 when no car has a driver.
int pickNextCar(const std::vector<CarSlot>& slots, int current, int step) {
  std::vector<int> candidates;
  for (int i = 0; i < static_cast<int>(slots.size()); ++i)
    if (slots[i].hasDriver) candidates.push_back(i);
  if (candidates.empty()) return -1;
  // Unplaced cars compare as equal to one another, so the stable sort keeps them in slot order.
  std::stable_sort(candidates.begin(), candidates.end(), [&](int a, int b) {
    const int pa = slots[a].position, pb = slots[b].position;
    if ((pa < 0) != (pb < 0)) return pb < 0;  // unplaced after all placed cars
    return pa >= 0 && pa < pb;
  });
  const auto found = std::find(candidates.begin(), candidates.end(), current);
  // With no current car in the list, a step back starts at the last car and any other step at the
  // first.
  if (found == candidates.end()) return step < 0 ? candidates.back() : candidates.front();
  const int n = static_cast<int>(candidates.size()), k = static_cast<int>(found - candidates.begin());
  // The remainder can be negative, so n is added before the second one: with 5 cars, k = 0 and
  // step -1, -1 + 5 gives 4, the last car.
  return candidates[(n + (k + step) % n) % n];
}

CarCaptionInfo carCaptionInfo(const uint8_t* rdram, uint32_t car, int32_t number) {
  CarCaptionInfo info;
  info.number = number;
  if (!isValidGuestPointer(car)) return info;
  const uint32_t driver = guestRead32(rdram, car + kCarDriver);
  if (isValidGuestPointer(driver) && guestRead32(rdram, driver + kDriverUseDisplayName) != 0)
    info.name = readGuestPrintable(rdram, guestRead32(rdram, driver + kDriverDisplayName));
  // The full name is used when the display name is switched off or cannot be read.
  if (info.name.empty()) info.name = readGuestNameAt(rdram, driver, kDriverStrings, kDriverFullName);
  info.team = readGuestNameAt(rdram, guestRead32(rdram, car + kCarTeam), kTeamStrings, kTeamName);
  return info;
}

std::string driverSurname(const uint8_t* rdram, uint32_t car) {
  if (!isValidGuestPointer(car)) return {};
  const uint32_t driver = guestRead32(rdram, car + kCarDriver);
  if (!isValidGuestPointer(driver)) return {};
  const uint32_t base = guestRead32(rdram, driver + kDriverStrings), offset = guestRead32(rdram, driver + kDriverSurname);
  // The limits are tighter than for the other names: an offset of at most 512 and up to 31
  // characters.
  if (!isValidGuestPointer(base) || offset > 512) return {};
  return readPrintable(rdram, base + offset, 31);
}

void showCarCaption(const uint8_t* rdram, uint32_t car) {
  const CarList list = carList(rdram, car);
  const auto found = std::find(list.cars.begin(), list.cars.end(), car);
  const int position = found == list.cars.end() ? -1 : list.slots[found - list.cars.begin()].position;
  // Positions count from 0 and the caption from 1; an unplaced or unlisted car gets number 0.
  const CarCaptionInfo info = carCaptionInfo(rdram, car, position + 1);
  setReplayCarInfo({info.name, info.team, info.number});
  eventLine(std::cout, "modo-foto") << "rotulo: " << info.name << " / " << info.team << " / " << info.number
                                    << " (apellido " << driverSurname(rdram, car) << ")\n";
}

// Moves step places through the combined list of cameras, wrapping at its ends, and records the
// result in g_selection for the view hook to write again on later frames.
void chooseCamera(uint8_t* rdram, uint32_t camera, const CameraSet& set, int step) {
  PhotoModeSelection& s = g_selection;
  const int total = combinedCameraCount(set);
  const int d = wrapCameraIndex(rdram, set, s.index, step);
  if (d < 0 || d >= total) {
    eventLine(std::cout, "modo-foto") << "no hay camaras que elegir\n";
    return;
  }
  const CameraChoice choice = cameraChoiceFor(set, d);
  // Kind 0 is a driving camera, 1 a replay one and 2 television. The values are saved before
  // applyCameraChoice acts on the set, and once for the same container or list: a later save would
  // take photo mode's own choice for the game's.
  if (choice.kind != 0) {
    if (!s.containerSaved || set.tvContainer != s.savedContainer) {
      s.savedContainer = set.tvContainer;
      s.savedEntry = set.tvContainer ? guestRead32(rdram, set.tvContainer + kContainerCurrent) : 0;
      s.savedReplayList = set.replayList;
      s.savedReplayIndex = set.replayList ? guestRead32(rdram, set.replayList + kListCurrent) : 0;
      s.containerSaved = true;
    }
  } else if (!s.drivingSaved || set.drivingList != s.savedDrivingList) {
    s.savedDrivingList = set.drivingList;
    s.savedDrivingIndex = set.drivingList ? guestRead32(rdram, set.drivingList + kListCurrent) : 0;
    s.drivingSaved = set.drivingList != 0;
  }
  s.mode = applyCameraChoice(rdram, camera, set, choice);
  // Replay and television cameras need a particular entry in the container; -1 leaves the
  // container alone for driving cameras.
  s.forcedEntry = choice.kind == 1 ? set.replayEntry : choice.kind == 2 ? set.tvEntry : -1;
  s.index = d;
  const CameraCounts counts = cameraCounts(set);
  showNotice(cameraCaptionName(counts, d, useEnglishTexts()));
  std::ostream& out = eventLine(std::cout, "modo-foto");
  out << "camara " << d << " de " << total << " (";
  if (choice.kind == 2) {
    out << "television";
  } else {
    out << (choice.kind == 0 ? "conduccion " : "repeticion ") << choice.subIndex;
  }
  out << "; " << counts.drivingCount << " de conduccion, " << counts.replayCount << " de repeticion)\n";
}

void chooseCar(const uint8_t* rdram, int step) {
  PhotoModeSelection& s = g_selection;
  const CarList list = carList(rdram, s.car);
  const auto found = std::find(list.cars.begin(), list.cars.end(), s.car);
  // A car that is no longer in the row counts as -1, and pickNextCar then starts from one end.
  const int current = found == list.cars.end() ? -1 : static_cast<int>(found - list.cars.begin());
  const int a = pickNextCar(list.slots, current, step);
  if (a < 0) {
    eventLine(std::cout, "modo-foto") << "no hay coches que elegir\n";
    return;
  }
  // Changes the selection alone; hookPhotoModeEntry writes the car into the camera later in the
  // same call.
  s.car = list.cars[a];
  showCarCaption(rdram, s.car);
  eventLine(std::cout, "modo-foto") << "coche " << a << " de " << list.cars.size() << " (ranura 0x" << std::hex
                                    << s.car << std::dec << ", puesto " << list.slots[a].position + 1 << ")\n";
}

// Returns what photo mode changed, then ends the hold. Without a hold it does nothing, so the race
// and view hooks can both call it and the first one does the work.
void restoreGameCarAndCamera(uint8_t* rdram, uint32_t camera) {
  PhotoModeSelection& s = g_selection;
  if (!s.held) return;
  // The saved values belong to one camera. If there is none now, or a different one, nothing is
  // written to the guest and the selection is just dropped.
  const bool same = camera != 0 && camera == s.camera;
  if (same) {
    guestWrite32(rdram, camera + kFollowedCar, s.gameCar);
    guestWrite32(rdram, camera + kMode, s.gameMode);
    // Only into the lists and container they were taken from: another race
    // has built new ones.
    const CameraSet set = resolveCameraSet(rdram, camera);
    // An unchanged list address is the sign that the saved index still belongs to it.
    if (s.drivingSaved && set.drivingList == s.savedDrivingList) {
      guestWrite32(rdram, set.drivingList + kListCurrent, s.savedDrivingIndex);
      guestWrite32(rdram, set.drivingList + kListCleared, 0);
    }
    if (s.containerSaved && set.tvContainer == s.savedContainer && set.tvContainer != 0) {
      guestWrite32(rdram, set.tvContainer + kContainerCurrent, s.savedEntry);
      if (set.replayList != 0 && set.replayList == s.savedReplayList) {
        guestWrite32(rdram, set.replayList + kListCurrent, s.savedReplayIndex);
        guestWrite32(rdram, set.replayList + kListCleared, 0);
      }
    }
  }
  std::ostream& out = eventLine(std::cout, "modo-foto");
  out << (same ? "vuelven el coche y la camara del juego (coche 0x" : "otra carrera: nada que devolver (coche 0x")
      << std::hex << s.gameCar << std::dec << ", camara " << s.gameMode;
  if (s.drivingSaved) out << ", de conduccion " << s.savedDrivingIndex;
  if (s.containerSaved) out << ", de television " << s.savedEntry << " (a bordo " << s.savedReplayIndex << ")";
  out << ")\n";
  // Comes after the log line, which still needs the saved values. It clears held as well.
  s = PhotoModeSelection{};
}

void hookRaceFreeze(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  // A pc elsewhere means the function is being carried on partway. Such a call goes through to the
  // game even in photo mode, so an update already begun can finish.
  const bool entered = ctx->pc == kRaceUpdate;
  if (entered) {
    // Photo mode is asked for with the game's pause state, read from the guest; an invalid game
    // pointer counts as not paused.
    const uint32_t game = guestRead32(rdram, kGameState);
    enterPhotoModeFromPause(isValidGuestPointer(game) && guestRead32(rdram, game + kPauseWord) != 0);
  }
  const bool frozen = entered && isPhotoModeActive();
  if (frozen != g_loggedFrozen) {
    eventLine(std::cout, "modo-foto") << (frozen ? "carrera congelada\n" : "carrera en marcha\n");
    g_loggedFrozen = frozen;
  }
  if (frozen) {
    ctx->pc = returnAddress(ctx);  // the race does not advance
    return;
  }
  if (entered) {
    // The game's car and camera are back before the race advances again, even if the view hook has
    // not run since photo mode ended.
    if (g_selection.held) restoreGameCarAndCamera(rdram, findPlayerCamera(rdram));
    replayControlStep(rdram, ctx);
  }
  // Read before the slot call, which may change the register, because measureAiPace needs it
  // afterwards.
  const uint32_t steps = argument(ctx, 0);  // as the game's function gets it
  noteRaceStepArgument(steps);             // the gear log shows it
  g_slotRaceUpdate(rdram, ctx, runtime);
  static const bool measurePace = std::getenv("VEXRA_IA_MEDIR") != nullptr;  // read once
  if (entered && measurePace) measureAiPace(rdram, steps);
}

void hookPhotoModeEntry(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  static const bool cameraDiagnostics = std::getenv("VEXRA_CAMARA_DIAG") != nullptr;  // read once
  const uint32_t views = argument(ctx, 0);
  // Calls carried on partway, or without a valid views pointer, pass straight through, so the
  // selection is handled once per update.
  if (ctx->pc != kViewUpdate || !isValidGuestPointer(views)) return g_slotViewUpdate(rdram, ctx, runtime);
  PhotoModeSelection& s = g_selection;
  const uint32_t player = findPlayerCamera(rdram);
  if (isPhotoModeActive() && player != 0) {
    const CameraSet set = resolveCameraSet(rdram, player);
    // Another player camera ends the old hold. That clears held, so the block below takes the new
    // camera's values as the game's.
    if (s.held && s.camera != player) restoreGameCarAndCamera(rdram, player);
    if (!s.held) {
      s = PhotoModeSelection{};
      s.held = true;
      s.camera = player;
      // The game's values double as the first choice, so entering photo mode changes nothing in
      // the picture's car or mode until the player steps.
      s.car = s.gameCar = guestRead32(rdram, player + kFollowedCar);
      s.mode = s.gameMode = guestRead32(rdram, player + kMode);
      s.index = currentCameraIndex(rdram, player, set);
      const CameraCounts counts = cameraCounts(set);
      eventLine(std::cout, "modo-foto") << "coche 0x" << std::hex << s.car << std::dec << ", camara del jugador "
                                        << s.mode << " (" << counts.drivingCount << " de conduccion, "
                                        << counts.replayCount << " de repeticion, television "
                                        << (counts.hasTv ? "si" : "no") << "; la " << s.index << ")\n";
      showCarCaption(rdram, s.car);
    }
    // One 64-bit value carries two signed step counts, cars in the low half and cameras in the
    // high half: 0xFFFFFFFF00000001 means one car forward and one camera back.
    const uint64_t steps = takePhotoModeLookDelta();
    const auto carSteps = static_cast<int32_t>(steps & 0xFFFF'FFFFu);
    const auto cameraSteps = static_cast<int32_t>(steps >> 32);
    if (carSteps != 0) chooseCar(rdram, carSteps);
    if (cameraSteps != 0) chooseCamera(rdram, player, set, cameraSteps);
    if (carSteps != 0 || cameraSteps != 0) noteFreeCameraChoice(secondsSinceStart());
    // Written again every frame, so the game cannot take the choice back.
    guestWrite32(rdram, player + kFollowedCar, s.car);
    guestWrite32(rdram, player + kMode, s.mode);
    if (s.forcedEntry >= 0 && set.tvContainer != 0)
      guestWrite32(rdram, set.tvContainer + kContainerCurrent, static_cast<uint32_t>(s.forcedEntry));
  } else {
    // Also reached when photo mode is active but there is no player camera; an existing hold is
    // then dropped without writing.
    restoreGameCarAndCamera(rdram, player);
  }
  // Runs after the writes above, so this same update works with the chosen car and camera.
  g_slotViewUpdate(rdram, ctx, runtime);
  if (cameraDiagnostics) logCameraChange(rdram, views);
}

// Takes the effect bits out of the guest's mask for the length of one call. Outside photo mode the
// call goes to the game unchanged.
void hookSpeedEffects(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t effects = argument(ctx, 0);
  if (ctx->pc != kSpeedEffects || !isValidGuestPointer(effects)) return g_slotSpeedEffects(rdram, ctx, runtime);
  const bool active = isPhotoModeActive();
  const uint32_t mask = guestRead32(rdram, effects + kEffectMask);
  if (active != g_loggedEffectsOff) {
    g_loggedEffectsOff = active;
    std::ostream& out = eventLine(std::cout, "modo-foto");
    out << "efectos de velocidad 0x" << std::hex << effects << ": mascara 0x" << mask;
    if (active) {
      out << " dibujada como 0x" << (mask & ~kEffectBits);
    } else {
      if (const uint32_t player = guestRead32(rdram, kPlayerGlobal); isValidGuestPointer(player))
        out << ", byte del jugador 1 0x" << guestRead8(rdram, player + 0x14);
      if (const uint32_t profile = guestRead32(rdram, kProfileGlobal); isValidGuestPointer(profile))
        out << std::dec << ", perfil: highspeedblur=" << guestRead32(rdram, profile + 0x234)
            << " highspeedzoom=" << guestRead32(rdram, profile + 0x238)
            << " enginevibration=" << guestRead32(rdram, profile + 0x23C);
    }
    out << std::dec << '\n';
  }
  if (!active) return g_slotSpeedEffects(rdram, ctx, runtime);
  // The effects draw switched off; the game's mask is back once the function
  // is done, also on an unwind.
  guestWrite32(rdram, effects + kEffectMask, mask & ~kEffectBits);
  // Puts back the mask as it was read on entry, so the value printed in the log and the one
  // restored are the same.
  ScopeGuard restore([&] { guestWrite32(rdram, effects + kEffectMask, mask); });
  // Run to its end here: if it gave the thread back halfway, the guard would restore the mask
  // while part of the function was still to run.
  runSlotToCompletion(g_slotSpeedEffects, rdram, ctx, runtime);
}

// The install functions fill the slots that the hooks call through, so a hook must not run before
// its own installation.
void installRaceFreezeHook(PS2Runtime* runtime) {
  hookGuestFunction(runtime, kRaceUpdate, hookRaceFreeze, g_slotRaceUpdate, "hookRaceFreeze");
}
void installSpeedEffectsHook(PS2Runtime* runtime) {
  hookGuestFunction(runtime, kSpeedEffects, hookSpeedEffects, g_slotSpeedEffects, "hookSpeedEffects");
}
void installPhotoModeEntryHook(PS2Runtime* runtime) {
  hookGuestFunction(runtime, kViewUpdate, hookPhotoModeEntry, g_slotViewUpdate, "hookPhotoModeEntry");
}

}  // namespace velk::game
