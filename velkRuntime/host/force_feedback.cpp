// Wheel force feedback through SDL_Haptic (evdev force feedback on Linux).
#include "haptic_effect.h"
#include "host/host.h"
#include "sdl_init.h"

#include <SDL.h>

#include <algorithm>

namespace velk::host {
namespace {

// SDL uses the same constants as effect types and as feature bits, so the result serves both
// toSdlHapticEffect and the mask test in supports.
Uint16 hapticType(ForceKind kind) {
  switch (kind) {
    case ForceKind::Constant: return SDL_HAPTIC_CONSTANT;
    case ForceKind::Ramp: return SDL_HAPTIC_RAMP;
    case ForceKind::Sine: return SDL_HAPTIC_SINE;
    case ForceKind::Triangle: return SDL_HAPTIC_TRIANGLE;
    case ForceKind::SawtoothUp: return SDL_HAPTIC_SAWTOOTHUP;
    case ForceKind::SawtoothDown: return SDL_HAPTIC_SAWTOOTHDOWN;
    case ForceKind::Spring: return SDL_HAPTIC_SPRING;
    case ForceKind::Damper: return SDL_HAPTIC_DAMPER;
    case ForceKind::Friction: return SDL_HAPTIC_FRICTION;
  }
  // A value outside the enum gives 0, which matches no feature bit, so upload refuses it.
  return 0;
}

// A template because SDL's constant, ramp and periodic structs share these field names but no base
// type. Condition effects have no envelope.
template <class Effect>
void copyEnvelope(Effect& out, const ForceEnvelope& envelope) {
  out.attack_length = envelope.attackLength;
  out.attack_level = envelope.attackLevel;
  out.fade_length = envelope.fadeLength;
  out.fade_level = envelope.fadeLevel;
}

}  // namespace

// SDL_HapticEffect is a union: the kind decides which member is filled, and SDL reads that member
// according to type. Zeroing it first gives every field not set below a defined value.
SDL_HapticEffect toSdlHapticEffect(const ForceEffect& effect) {
  SDL_HapticEffect out;
  SDL_zero(out);
  SDL_HapticDirection direction;
  SDL_zero(direction);
  if (effect.directionKind == ForceDirection::SteeringAxis) {
    direction.type = SDL_HAPTIC_STEERING_AXIS;
  } else {
    direction.type = SDL_HAPTIC_POLAR;
    // A polar direction uses only the first entry, in hundredths of a degree: 9000 is 90 degrees.
    direction.dir[0] = effect.direction;
  }
  // The host's marker for "endless" is translated rather than passed on, so the two constants need
  // not be equal.
  const Uint32 length = effect.length == kForceInfinite ? SDL_HAPTIC_INFINITY : effect.length;
  switch (effect.kind) {
    case ForceKind::Constant:
      out.type = SDL_HAPTIC_CONSTANT;
      out.constant.direction = direction;
      out.constant.length = length;
      out.constant.delay = effect.delay;
      out.constant.level = effect.level;
      copyEnvelope(out.constant, effect.envelope);
      break;
    case ForceKind::Ramp:
      out.type = SDL_HAPTIC_RAMP;
      out.ramp.direction = direction;
      out.ramp.length = length;
      out.ramp.delay = effect.delay;
      out.ramp.start = effect.rampStart;
      out.ramp.end = effect.rampEnd;
      copyEnvelope(out.ramp, effect.envelope);
      break;
    case ForceKind::Sine:
    case ForceKind::Triangle:
    case ForceKind::SawtoothUp:
    case ForceKind::SawtoothDown:
      out.type = hapticType(effect.kind);
      out.periodic.direction = direction;
      out.periodic.length = length;
      out.periodic.delay = effect.delay;
      out.periodic.period = effect.period;
      out.periodic.magnitude = effect.magnitude;
      out.periodic.offset = effect.offset;
      out.periodic.phase = effect.phase;
      copyEnvelope(out.periodic, effect.envelope);
      break;
    case ForceKind::Spring:
    case ForceKind::Damper:
    case ForceKind::Friction:
      out.type = hapticType(effect.kind);
      out.condition.direction = direction;
      out.condition.length = length;
      out.condition.delay = effect.delay;
      // The condition arrays have one entry per axis. Only the first is set; the others stay zero.
      out.condition.right_coeff[0] = effect.rightCoefficient;
      out.condition.left_coeff[0] = effect.leftCoefficient;
      out.condition.right_sat[0] = effect.rightSaturation;
      out.condition.left_sat[0] = effect.leftSaturation;
      out.condition.deadband[0] = effect.deadband;
      out.condition.center[0] = effect.centre;
      break;
  }
  return out;
}

struct ForceFeedback::State {
  SdlSubsystem haptic;
  SDL_Haptic* device = nullptr;
  unsigned features = 0;
  std::string lastError;
  // The destructor body runs before the members are destroyed, so the device is closed while the
  // haptic member still exists.
  ~State() {
    if (device != nullptr) SDL_HapticClose(device);
  }
};

ForceFeedback::ForceFeedback() : m_state(std::make_unique<State>()) {}
ForceFeedback::~ForceFeedback() = default;

// The haptic subsystem has to be up before a device can be opened. Each early return destroys self
// and, with it, whatever was acquired so far. SDL wants a haptic device closed before the joystick
// it came from, so the joystick must stay open for as long as the returned object lives.
std::unique_ptr<ForceFeedback> ForceFeedback::open(Joystick& joystick, std::string& error) {
  std::unique_ptr<ForceFeedback> self(new ForceFeedback());
  if (!self->m_state->haptic.acquire(SDL_INIT_HAPTIC, error)) {
    error = "no se pudo iniciar la fuerza de SDL: " + error;
    return nullptr;
  }
  auto* native = static_cast<SDL_Joystick*>(joystick.nativeJoystick());
  if (native == nullptr || SDL_JoystickIsHaptic(native) != SDL_TRUE) {
    error = joystick.name() + " no tiene fuerza (force feedback)";
    return nullptr;
  }
  self->m_state->device = SDL_HapticOpenFromJoystick(native);
  if (self->m_state->device == nullptr) {
    error = std::string("no se pudo abrir la fuerza de ") + joystick.name() + ": " +
            SDL_GetError();
    return nullptr;
  }
  // Read once; the supports functions then only test bits and make no SDL call.
  self->m_state->features = SDL_HapticQuery(self->m_state->device);
  return self;
}

bool ForceFeedback::supports(ForceKind kind) const {
  return (m_state->features & hapticType(kind)) != 0;
}

bool ForceFeedback::supportsGain() const { return (m_state->features & SDL_HAPTIC_GAIN) != 0; }

bool ForceFeedback::supportsAutocentre() const {
  return (m_state->features & SDL_HAPTIC_AUTOCENTER) != 0;
}

// False means either that the device has no gain control or that SDL refused; lastError is not
// changed in either case. Out-of-range values are clamped, so 150 becomes 100 and -5 becomes 0.
bool ForceFeedback::setGain(int percent) {
  if (!supportsGain()) return false;
  return SDL_HapticSetGain(m_state->device, std::clamp(percent, 0, 100)) == 0;
}

// Zero switches autocentring off. Clamping and failure work as in setGain.
bool ForceFeedback::setAutocentre(int percent) {
  if (!supportsAutocentre()) return false;
  return SDL_HapticSetAutocenter(m_state->device, std::clamp(percent, 0, 100)) == 0;
}

// Stores the effect on the device without starting it. The id returned is what update, run, stop
// and destroy take; -1 or another negative value means failure, with the reason in lastError.
int ForceFeedback::upload(const ForceEffect& effect) {
  if (!supports(effect.kind)) {
    m_state->lastError = "el dispositivo no admite este efecto";
    return -1;
  }
  SDL_HapticEffect native = toSdlHapticEffect(effect);
  // SDL keeps its own copy of the effect, so the local one may go out of scope.
  const int id = SDL_HapticNewEffect(m_state->device, &native);
  if (id < 0) m_state->lastError = SDL_GetError();
  return id;
}

// Changes a stored effect under the same id. The kind must be the one it was uploaded with, since
// SDL does not let an update change the type.
bool ForceFeedback::update(int id, const ForceEffect& effect) {
  SDL_HapticEffect native = toSdlHapticEffect(effect);
  if (SDL_HapticUpdateEffect(m_state->device, id, &native) != 0) {
    m_state->lastError = SDL_GetError();
    return false;
  }
  return true;
}

bool ForceFeedback::run(int id, std::uint32_t iterations) {
  // Iterations repeat the whole effect, envelope included, whereas an infinite length holds a
  // single pass after its attack.
  const Uint32 count = iterations == kForceInfinite ? SDL_HAPTIC_INFINITY : iterations;
  if (SDL_HapticRunEffect(m_state->device, id, count) != 0) {
    m_state->lastError = SDL_GetError();
    return false;
  }
  return true;
}

bool ForceFeedback::stop(int id) {
  if (SDL_HapticStopEffect(m_state->device, id) != 0) {
    m_state->lastError = SDL_GetError();
    return false;
  }
  return true;
}

// SDL stops the effect first if it is running. The id is no longer valid afterwards.
void ForceFeedback::destroy(int id) { SDL_HapticDestroyEffect(m_state->device, id); }

bool ForceFeedback::stopAll() { return SDL_HapticStopAll(m_state->device) == 0; }

// Success does not clear the text, so it means something only right after upload, update, run or
// stop has failed.
std::string ForceFeedback::lastError() const { return m_state->lastError; }

}  // namespace velk::host
