// Calls the game's own functions at their addresses (game_functions.S), as
// the game does: the script heap set-up with the menus' and the race's sizes,
// an ordinary malloc, the malloc of a script heap buffer (from the call site
// the layer recognises), and free of both blocks.
unsigned free_calls;
unsigned heap_size_seen;
unsigned results[8];

void* game_malloc(unsigned size);
void game_free(void* p);
void game_heap_setup(unsigned size);
void* game_take_heap_buffer(unsigned size);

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
  return 0;
}
