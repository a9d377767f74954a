// The camera-parameter hook (far plane, field of view, the photo-mode free
// camera) and the camera diagnostics of VEXRA_LEJOS_DIAG, VEXRA_FOV_DIAG and
// VEXRA_CAMARA_DIAG. Game thread only; the diagnostics' state is created on
// first use and lives until exit.
#include "game/cameras.h"

#include "game/free_camera.h"
#include "game/game_layer.h"

#include "core/ps2_runtime.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <tuple>

namespace velk::game {
namespace {

using namespace camera;

// Guest entry points. A and B are hooked for logging alone, and the third value they log sits in a
// different register: argument 1 for A, argument 2 for B.
constexpr uint32_t kCameraParameters = 0x2C'5948, kFovCallA = 0x2C'5600, kFovCallB = 0x2C'5730;

// The hooks call through these without a null test, so a hook may run only once its installer has
// handed the slot to hookGuestFunction.
GuestFunction g_slotCameraParameters = nullptr, g_slotFovCallA = nullptr, g_slotFovCallB = nullptr;

// The latest values seen for one caller and camera pair, with the number of calls since the last
// printed table.
struct FovEntry {
  float fov = 0, horizontal = 0;
  uint32_t third = 0, count = 0;
};
struct CameraDiagnostics {
  int farPlaneLogging = -1;  // VEXRA_LEJOS_DIAG, -1 until read
  // Starts at 0, so an option of 0 at start prints no line; the first other value does.
  int32_t lastFovOption = 0;
  std::set<std::tuple<uint32_t, long, long>> farPlaneKeys;  // at most 200
  // Keyed by return address and camera address; emptied after each printed table.
  std::map<std::pair<uint32_t, uint32_t>, FovEntry> fovCalls;
  double lastFovPrint = 0;
  std::array<uint32_t, 12> signature{};
  // Without this flag, a first signature made of twelve zeros would equal the default and not be
  // reported as a change.
  bool signatureSeen = false;
  double lastChangeLine = 0;
};
CameraDiagnostics g_diag;

// The variable's presence is what counts: even a value of 0 or an empty one turns the log on.
bool farPlaneDiagnostics() {
  if (g_diag.farPlaneLogging < 0) g_diag.farPlaneLogging = std::getenv("VEXRA_LEJOS_DIAG") != nullptr;  // read once
  return g_diag.farPlaneLogging != 0;
}

// Prints one line per new combination of caller, near plane in hundredths and far plane in whole
// units, so near planes of 0.251 and 0.254 both give 25 and share a line. The angle is not part of
// the key: a call that differs in angle alone stays silent.
void logFarPlaneCall(const R5900Context* ctx) {
  if (!farPlaneDiagnostics() || g_diag.farPlaneKeys.size() >= 200) return;
  const float fov = floatArgument(ctx, 12), nearPlane = floatArgument(ctx, 13), farPlane = floatArgument(ctx, 14);
  // emplace tests and records the key in one step; second is false when the key was already there.
  if (!g_diag.farPlaneKeys.emplace(returnAddress(ctx), std::lround(nearPlane * 100), std::lround(farPlane)).second)
    return;
  eventLine(std::cout, "lejos") << "llamador=0x" << std::hex << returnAddress(ctx) << " camara=0x" << argument(ctx, 0)
                                << std::dec << " fov=" << fov << " cerca=" << nearPlane << " lejos=" << farPlane
                                << '\n';
}

// Call this after the game's function has run, so that the two angles read from the camera are the
// ones it left there. A later call from the same caller with the same camera overwrites the values
// and raises the count.
void logFovCall(const uint8_t* rdram, uint32_t ra, uint32_t camera, uint32_t third) {
  FovEntry& entry = g_diag.fovCalls[{ra, camera}];
  entry.fov = guestReadFloat(rdram, camera + 0x88);
  entry.horizontal = guestReadFloat(rdram, camera + 0x84);
  entry.third = third;
  ++entry.count;
  const double now = secondsSinceStart();
  // Printing happens inside a call, so a table waits for the first call at least 5 seconds after
  // the previous one, and nothing appears while the game makes no such calls.
  if (now - g_diag.lastFovPrint < 5) return;
  g_diag.lastFovPrint = now;
  for (const auto& [key, e] : g_diag.fovCalls)
    eventLine(std::cout, "fov") << "llamador 0x" << std::hex << key.first << " camara 0x" << key.second << std::dec
                                << " fov " << e.fov << " horizontal " << e.horizontal << " panoramica " << e.third
                                << " veces " << e.count << '\n';
  g_diag.fovCalls.clear();
}

// The arguments and return address are copied first because the game's function may overwrite the
// registers before the log needs them.
void hookFovCallA(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t ra = returnAddress(ctx), camera = argument(ctx, 0), third = argument(ctx, 1);
  g_slotFovCallA(rdram, ctx, runtime);
  logFovCall(rdram, ra, camera, third);
}
void hookFovCallB(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t ra = returnAddress(ctx), camera = argument(ctx, 0), third = argument(ctx, 2);
  g_slotFovCallB(rdram, ctx, runtime);
  logFovCall(rdram, ra, camera, third);
}

// Gives 0 when no player camera can be reached, so the log shows 0 both for that and for an empty
// field.
uint32_t followedCar(const uint8_t* rdram) {
  const uint32_t player = findPlayerCamera(rdram);
  return player ? guestRead32(rdram, player + kFollowedCar) : 0;
}

// The game functions that may change the followed car, one slot per address.
template <uint32_t Address>
GuestFunction g_slotCallDiag = nullptr;
// Compares the followed car on both sides of the game's function. The pc, arguments and return
// address are saved beforehand, since the call can change them all. A run that starts at a pc
// other than the function's entry is passed on but not logged, as its registers need not hold the
// arguments.
template <uint32_t Address>
void hookCameraCallDiag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const bool entered = ctx->pc == Address;
  const uint32_t a0 = argument(ctx, 0), a1 = argument(ctx, 1), ra = returnAddress(ctx);
  const uint32_t before = followedCar(rdram);
  g_slotCallDiag<Address>(rdram, ctx, runtime);
  const uint32_t after = followedCar(rdram);
  // 0x1F9078 is logged only when the car changed; the other hooked addresses are logged even when
  // it stayed the same.
  if (!entered || (Address == 0x1F'9078 && before == after)) return;
  eventLine(std::cout, "camaras") << "coche: func_" << std::hex << Address << " (0x" << a0 << ", 0x" << a1
                                  << ") desde 0x" << ra << ": +14 0x" << before << " -> 0x" << after << std::dec
                                  << '\n';
}

template <uint32_t Address>
GuestFunction g_slotNextDiag = nullptr;
// Logs before calling on, while the registers still hold the arguments, and only at the function's
// entry. Every address other than the two named here gets the container label.
template <uint32_t Address>
void hookNextCameraDiag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (ctx->pc == Address) {
    const char* label = Address == 0x2F'C078 ? "PlayerCam" : Address == 0x1F'D458 ? "conduccion" : "contenedor";
    eventLine(std::cout, "camaras") << "siguiente " << label << " 0x" << std::hex << argument(ctx, 0) << " desde 0x"
                                    << returnAddress(ctx) << std::dec << '\n';
  }
  g_slotNextDiag<Address>(rdram, ctx, runtime);
}

// The fold makes one hookGuestFunction call per address. Each address has its own instance of the
// hook and of the slot, which is how a plain function pointer knows which replaced function to
// call.
template <uint32_t... Addresses>
void installCallDiagnostics(PS2Runtime* runtime) {
  (hookGuestFunction(runtime, Addresses, hookCameraCallDiag<Addresses>, g_slotCallDiag<Addresses>,
                     "hookCameraCallDiag"),
   ...);
}
template <uint32_t... Addresses>
void installNextDiagnostics(PS2Runtime* runtime) {
  (hookGuestFunction(runtime, Addresses, hookNextCameraDiag<Addresses>, g_slotNextDiag<Addresses>,
                     "hookNextCameraDiag"),
   ...);
}

}  // namespace

void hookCameraParameters(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  // Entered anywhere but at the start, the registers need not hold the arguments, and adjusting
  // them would scale a value that is no longer the far plane.
  if (ctx->pc != kCameraParameters) return g_slotCameraParameters(rdram, ctx, runtime);
  // Comes before the scaling, so the log shows the game's own far plane.
  logFarPlaneCall(ctx);
  // The factors multiply: a far plane of 1000 with a circuit factor of 1.2 and VEXRA_LEJOS at 150
  // % becomes 1800.
  setFloatArgument(ctx, 14, floatArgument(ctx, 14) * readTrackDistanceFactor() * farPlaneFactor());
  const int32_t percent = readFovPercent();
  if (percent != g_diag.lastFovOption) {
    eventLine(std::cout, "fov") << "fov = " << percent << '\n';
    g_diag.lastFovOption = percent;
  }
  setFloatArgument(ctx, 12, widenFieldOfView(floatArgument(ctx, 12), percent));
  // Runs after the far plane and angle are adjusted, so the free camera starts from the widened
  // values.
  photoModeCamera(rdram, ctx);
  g_slotCameraParameters(rdram, ctx, runtime);  // last: the game computes its view from the adjusted values
}

// Walks from the view manager to the current view and from the race holder to the player camera,
// then reduces both to a signature that decides whether a line is due. It reads guest memory and
// writes none.
void logCameraChange(const uint8_t* rdram, uint32_t views) {
  const uint32_t base = guestRead32(rdram, views), stride = guestRead32(rdram, views + 0x0C);
  const uint32_t current = guestRead32(rdram, views + 0x10), mode = guestRead32(rdram, views + 0x14);
  const uint32_t slot = base + current * stride;
  const uint32_t view = guestRead32(rdram, guestRead32(rdram, slot + 0x44)), n = guestRead32(rdram, slot + 0x4C);
  const bool viewValid = isValidGuestPointer(view);
  const uint32_t cameraObject = viewValid ? guestRead32(rdram, view + 0x40) : 0;
  const uint32_t car = viewValid ? guestRead32(rdram, view + 0x0C) : 0;

  const uint32_t player = findPlayerCamera(rdram);
  const CameraSet set = player ? resolveCameraSet(rdram, player) : CameraSet{};
  const uint32_t director = player ? guestRead32(rdram, player + kDirector) : 0;
  const bool directorValid = isValidGuestPointer(director);
  // An absent object reads as 0, so the signature can be built without a player camera or with an
  // empty set.
  const auto word = [&](uint32_t object, uint32_t offset) { return object ? guestRead32(rdram, object + offset) : 0; };
  const auto directorWord = [&](uint32_t offset) {
    // All ones marks a missing director, which keeps it distinct from a director whose word is 0.
    return directorValid ? guestRead32(rdram, director + offset) : 0xFFFF'FFFFu;
  };
  // These twelve words define a change. Values printed below but left out here, such as the view's
  // address or the entry counts, do not trigger a line by themselves.
  const std::array<uint32_t, 12> signature = {mode,
                                              cameraObject,
                                              word(player, kMode),
                                              car,
                                              word(set.drivingList, kListCurrent),
                                              word(set.tvContainer, kContainerCurrent),
                                              word(set.replayList, kListCurrent),
                                              word(player, kRequested) & 0xFFFFu,
                                              directorWord(0x0C),
                                              directorWord(0x508),
                                              directorWord(0x510),
                                              directorWord(0x514)};
  const double now = secondsSinceStart();
  const bool changed = !g_diag.signatureSeen || signature != g_diag.signature;
  // A change prints at once; an unchanged state repeats a second or more after the last line of
  // either kind. After a change at 10.0 s the next plain line comes at 11.0 s at the earliest.
  if (!changed && now - g_diag.lastChangeLine < 1) return;
  g_diag.signature = signature;
  g_diag.signatureSeen = true;
  g_diag.lastChangeLine = now;

  std::ostream& out = eventLine(std::cout, "camaras");
  out << (changed ? "CAMBIO " : "") << std::hex << "vistas 0x" << views << " modo " << mode << " n " << n
      << " vista 0x" << view << " coche 0x" << car << " camara 0x" << cameraObject;
  if (isValidGuestPointer(cameraObject)) out << " (vt 0x" << guestRead32(rdram, cameraObject + kObjectType) << ")";
  if (player) {
    // The request is a pointer of its own and may be invalid while the player camera is not; its
    // fields then print as 0 and ffff.
    const uint32_t request = guestRead32(rdram, player + kRequest);
    const bool requestValid = isValidGuestPointer(request);
    const CameraCounts counts = cameraCounts(set);
    out << " jugador 0x" << player << " +14 0x" << word(player, kFollowedCar) << " +1c " << word(player, kRearm)
        << " tipo " << word(player, kType) << " pedido " << (requestValid ? guestRead32(rdram, request + 0x240) : 0)
        << " +90 " << word(player, kMode) << " television 0x" << set.tvContainer << " conduccion 0x"
        << set.drivingObject << " modo 0x" << set.drivingList << " [80] " << word(set.drivingList, kListCurrent)
        << std::dec << " de " << set.drivingCount << std::hex << " | contenedor [1c] " << word(set.tvContainer, 0x1C)
        << " [20] " << word(set.tvContainer, kContainerCurrent) << " a bordo 0x" << set.replayList << " ("
        << set.replayEntry << ") [80] " << word(set.replayList, kListCurrent) << std::dec << " de "
        << set.replayCount << " pista " << set.tvEntry << " lista " << counts.drivingCount << '+'
        << counts.replayCount << '+' << (counts.hasTv ? 1 : 0) << " actual "
        << currentCameraIndex(rdram, player, set) << std::hex << " | +18 "
        << (word(player, kRequested) & 0xFFFFu) << " pedido250 "
        << (requestValid ? guestRead32(rdram, request + 0x250) & 0xFFFFu : 0xFFFFu) << " director 0x" << director
        << " [c] " << directorWord(0x0C) << " [508] 0x" << directorWord(0x508) << " [510] " << directorWord(0x510)
        << " [514] " << directorWord(0x514);
  }
  // std::hex stays set on a stream, so decimal is restored before the next line is written.
  out << std::dec << '\n';
}

void installCameraParametersHook(PS2Runtime* runtime) {
  hookGuestFunction(runtime, kCameraParameters, hookCameraParameters, g_slotCameraParameters, "hookCameraParameters");
}

// Both variables are tested for presence alone, and without them none of these hooks is installed.
void installCameraDiagnostics(PS2Runtime* runtime) {
  if (std::getenv("VEXRA_CAMARA_DIAG")) {
    installNextDiagnostics<0x2F'BAB0, 0x2F'C078, 0x1F'D458>(runtime);
    installCallDiagnostics<0x1F'9368, 0x21'6890, 0x1F'9410, 0x1F'9078>(runtime);
  }
  if (std::getenv("VEXRA_FOV_DIAG")) {
    hookGuestFunction(runtime, kFovCallB, hookFovCallB, g_slotFovCallB, "hookFovCallB");
    hookGuestFunction(runtime, kFovCallA, hookFovCallA, g_slotFovCallA, "hookFovCallA");
  }
}

// Clears the log state only: the slots stay installed, and the factor cached by farPlaneFactor
// keeps its first value.
void resetCameraHooks() { g_diag = CameraDiagnostics{}; }

}  // namespace velk::game
