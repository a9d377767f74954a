// A race as the autopilot sees it: the 22 cars' state records laid out as the
// game keeps them, the game's scePadRead and the front end's graph.outcome at
// their addresses (autopilot_functions.S). One pad read per frame, 64 frames
// a second (`frames` is the run's clock: frames / 64 s, exact in binary).
//
// The program drives the player's car (record 21) with what the pad report
// says after the read: cross accelerates, square brakes, the left stick turns.
// Its phases:
//   menus  the front end has not reported the race yet;
//   grid   "game" reported, the guide (record 20) still waits at the start;
//   race   the guide laps a circle of radius 200 around (300, 300) at 30 m/s;
//   pause  the game state object's pause word is set;
//   stuck  the player's car is held still (against a wall).
#include <math.h>

unsigned results[32];
unsigned frames;

enum { kCars = 22, kRecordBytes = 1264, kFront = 0x100, kGuide = 20, kDriven = 21 };
enum { kMenuFrames = 20, kGridFrames = 20, kRaceFrames = 3200, kPauseFrames = 40, kStuckFrames = 480 };
// Each record sits in a car object: the forward direction 0xD0 bytes before it.
static float car_memory[(kFront + kCars * kRecordBytes) / 4] __attribute__((aligned(16)));
static unsigned char pad[32] __attribute__((aligned(16)));
// The game state object the word at 0x3fe3ec points at: +0x568 pauses the race.
static unsigned game_state[0x600 / 4] __attribute__((aligned(16)));

int game_pad_read(int port, int slot, unsigned char* data);
void game_graph_outcome(unsigned* L);

// The Lua state graph.outcome("game") sees: base at +12, top at +8, a slot
// of two words (tag 4: string), the string's characters at +16.
static unsigned game_string[8] = {0, 0, 0, 4, 0x656d6167, 0, 0, 0};  // "game"
static unsigned lua_stack[4];
static unsigned lua_state[16];

static const float kDt = 1.0f / 64.0f;
static const float kCentreX = 300.0f, kCentreZ = 300.0f, kRadius = 200.0f, kGuideSpeed = 30.0f;

static float* record(int k) { return car_memory + (kFront + k * kRecordBytes) / 4; }

static void place(int k, float x, float z, float vx, float vz, float fx, float fz) {
  float* r = record(k);
  r[0] = x, r[1] = 2.0f, r[2] = z, r[3] = 1.0f;
  r[4] = x + fx, r[5] = 2.0f, r[6] = z + fz, r[7] = 1.0f;
  r[8] = vx, r[9] = 0.0f, r[10] = vz, r[11] = 1.0f;
  r[15] = 1.0f;
  r[-0xD0 / 4] = fx;
  r[-0xC8 / 4] = fz;
}

static void place_guide(float angle, float speed) {
  const float s = sin(angle), c = cos(angle);
  place(kGuide, kCentreX + kRadius * s, kCentreZ - kRadius * c, speed * c, speed * s, c, s);
}

// The player's car, moved by the pad.
static float car_x = 290.0f, car_z = 100.0f, car_fx = 1.0f, car_fz = 0.0f, car_speed = 0.0f;

static int pressed(int bit) { return (pad[3] & bit) == 0; }
static int untouched(void) { return pad[3] == 0xFF && pad[6] == 0x80 && pad[14] == 0 && pad[15] == 0; }

static void read_pad(void) {
  ++frames;
  game_pad_read(0, 0, pad);
}

static void drive_the_car(void) {
  const float turn = (pad[6] - 127.5f) / 127.5f * 1.5f * kDt;  // at most 1.5 rad/s
  const float fx = car_fx * cos(turn) + car_fz * sin(turn), fz = car_fz * cos(turn) - car_fx * sin(turn);
  const float n = sqrt(fx * fx + fz * fz);
  car_fx = fx / n, car_fz = fz / n;
  if (pressed(0x40)) car_speed += 8.0f * kDt * pad[14] / 255.0f;
  if (pressed(0x80)) car_speed -= 15.0f * kDt * pad[15] / 255.0f;
  car_speed *= 0.999f;
  if (car_speed < 0.0f) car_speed = 0.0f;
  car_x += car_fx * car_speed * kDt, car_z += car_fz * car_speed * kDt;
  place(kDriven, car_x, car_z, car_fx * car_speed, car_fz * car_speed, car_fx, car_fz);
}

int main(void) {
  for (int k = 0; k < kCars; ++k) place(k, 1000.0f + 10.0f * k, 1000.0f, 0.0f, 0.0f, 1.0f, 0.0f);
  place_guide(0.0f, 0.0f);
  place(kDriven, car_x, car_z, 0.0f, 0.0f, car_fx, car_fz);
  results[11] = (unsigned)record(0);

  for (int i = 0; i < kMenuFrames; ++i) {
    read_pad();
    results[0] += !untouched();
  }

  lua_stack[0] = 4;
  lua_stack[1] = (unsigned)game_string;
  lua_state[3] = (unsigned)&lua_stack[0];
  lua_state[2] = (unsigned)&lua_stack[2];
  game_graph_outcome(lua_state);

  for (int i = 0; i < kGridFrames; ++i) {
    read_pad();
    results[1] += !untouched();
  }

  float angle = 0.0f;
  for (int i = 0; i < kRaceFrames; ++i) {
    angle += kGuideSpeed * kDt / kRadius;
    place_guide(angle, kGuideSpeed);
    read_pad();
    results[2] += pressed(0x40) && pad[14] == 255;
    results[3] += pressed(0x80);
    drive_the_car();
    if (i >= kRaceFrames / 2) {  // the second half: off the circle by at most
      const float dx = car_x - kCentreX, dz = car_z - kCentreZ;
      const float off = fabs(sqrt(dx * dx + dz * dz) - kRadius) * 100.0f;
      if (off > results[4]) results[4] = (unsigned)off;
    }
  }
  results[5] = (unsigned)(car_speed * 100.0f);

  *(volatile unsigned*)0x3fe3ec = (unsigned)game_state;
  game_state[0x568 / 4] = 1;
  for (int i = 0; i < kPauseFrames; ++i) {
    read_pad();
    results[12] += !untouched();
  }
  game_state[0x568 / 4] = 0;

  // Against a wall: the car stays where it is whatever the pad says.
  car_speed = 0.0f;
  place(kDriven, car_x, car_z, 0.0f, 0.0f, car_fx, car_fz);
  int reversing = 0, stick_before = 0;
  results[6] = ~0u;
  for (int i = 0; i < kStuckFrames; ++i) {
    read_pad();
    const int back = pressed(0x80) && pad[15] == 255 && !pressed(0x40);
    if (back && !reversing && results[6] == ~0u) {
      results[6] = i;
      results[8] = stick_before;
      results[9] = pad[6];
    }
    if (back && results[6] != ~0u && (unsigned)i == results[6] + results[7]) ++results[7];
    if (!back && results[6] != ~0u && (unsigned)i == results[6] + results[7] && !results[13])
      results[10] = pressed(0x40) && pad[14] == 255, results[13] = 1;
    reversing = back;
    stick_before = pad[6];
  }
  results[20] = 0x600d;
  return 0;
}
