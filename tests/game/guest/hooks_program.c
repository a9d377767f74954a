// Calls the game's own functions at their addresses (game_functions.S), as
// the game does: the script heap set-up with the menus' and the race's sizes,
// an ordinary malloc, the malloc of a script heap buffer (from the call site
// the layer recognises), and free of both blocks; then the game's os.getenv
// on a Lua state laid out as the game's Lua keeps it, with a "velk:" name and
// with another. Last, with photo mode on, the game's speed effects, whose
// function gives the thread away in the middle (a higher-priority watcher
// wakes on a semaphore and looks at the effects' mask).
#include <kit/threads.h>

unsigned free_calls;
unsigned heap_size_seen;
unsigned getenv_calls;
unsigned results[24];

// A Lua string object: its characters start at +16.
struct LuaString {
  unsigned header[4];
  char chars[16];
};
struct LuaString velkPage = {{0, 0, 0, 11}, "velk:pagina"};
struct LuaString home = {{0, 0, 0, 4}, "HOME"};
unsigned stack[16];  // slots of two words: tag, value
unsigned state[24];  // the Lua state: top at +8, base at +12
int game_getenv(unsigned* L);

void* game_malloc(unsigned size);
void game_free(void* p);
void game_heap_setup(unsigned size);
void* game_take_heap_buffer(unsigned size);

// The speed-effects object: its mask at +0x0C (the low 3 bits switch the effects on).
unsigned effects[4] = {0, 0, 0, 0x3F};
unsigned mask_before_yield, mask_after_yield;  // as the game's function read them
void game_speed_effects(unsigned* object);
static int watcher_sema;
static char watcher_stack[0x4000] __attribute__((aligned(16)));
static void watcher(void* argument) {
  (void)argument;
  WaitSema(watcher_sema);
  results[16] = effects[3];
}
// Called by the game's speed-effects function: the watcher runs at once.
void yield_to_watcher(void) { SignalSema(watcher_sema); }

int main(void) {
  game_heap_setup(0x200000);
  results[0] = heap_size_seen;
  game_heap_setup(0x100000);
  results[1] = heap_size_seen;
  results[2] = (unsigned)game_malloc(0x100);
  results[3] = (unsigned)game_take_heap_buffer(0x400000);
  game_free((void*)results[3]);
  results[4] = free_calls;
  game_free((void*)results[2]);
  results[5] = free_calls;
  results[6] = 0x600d;

  // G("velk:pagina", 2.6): the number rounds to 3, one result pushed.
  state[3] = (unsigned)&stack[0];
  stack[0] = 4;  // string
  stack[1] = (unsigned)&velkPage;
  stack[2] = 3;           // number
  stack[3] = 0x40266666;  // 2.6f
  state[2] = (unsigned)&stack[4];
  results[7] = game_getenv(state);
  results[8] = state[2] - (unsigned)&stack[0];
  results[9] = stack[4];
  results[10] = stack[5];
  // G("velk:pagina"): the page stays.
  state[2] = (unsigned)&stack[2];
  game_getenv(state);
  results[11] = stack[3];
  // G("HOME") is the game's own.
  stack[1] = (unsigned)&home;
  results[12] = game_getenv(state);
  results[13] = getenv_calls;

  ChangeThreadPriority(GetThreadId(), 64);
  watcher_sema = kit_make_sema(0, 1);
  StartThread(kit_make_thread(watcher, watcher_stack, sizeof watcher_stack, 10), 0);
  game_speed_effects(effects);
  results[17] = mask_before_yield;
  results[18] = mask_after_yield;
  results[19] = effects[3];
  results[20] = 0x600d;
  return 0;
}
