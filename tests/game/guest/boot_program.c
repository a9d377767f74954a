// Booted by the real program as the game's boot file (SLES_913.57 with the
// game's entry point), so the game layer installs itself on it as on the
// game: the game's lua_load of a script the mods folder replaces, whose
// bytes the program prints; the game's rand, named rand in the ELF, on the
// game's state word; the game's scePadGetState, named so too, which the
// runtime's pad library answers under the layer's call log.
#include <stdio.h>

unsigned own_rand_calls;
unsigned own_pad_state_calls;
int rand(void);
int scePadGetState(int port, int slot);

typedef const char* (*ChunkReader)(void* L, void* data, unsigned* size);
int game_lua_load(void* L, ChunkReader reader, void* data, const char* name);

// The Lua state as far as the layer reads it: the global state at +16, whose
// bytes in use sit at +76.
static unsigned lua_global[32];
static unsigned lua_state[32];
static char loaded[512];
static unsigned loaded_size;

// What the game's lua_load does with the reader: reads the chunk piece by piece.
int read_chunk(void* L, ChunkReader reader, void* data, const char* name) {
  (void)name;
  loaded_size = 0;
  for (int piece = 0; piece < 64; ++piece) {
    unsigned size = 0;
    const char* bytes = reader(L, data, &size);
    if (!bytes || size == 0) break;
    for (unsigned i = 0; i < size && loaded_size + 1 < sizeof loaded; ++i) loaded[loaded_size++] = bytes[i];
  }
  loaded[loaded_size] = 0;
  return 0;
}

static const char game_chunk[] = "-- the game's own chunk";
static unsigned chunk_data[2];
// The game's C library record whose word at +88 is rand's state.
static unsigned rand_record[32];

int main(void) {
  lua_state[4] = (unsigned)lua_global;
  chunk_data[0] = (unsigned)game_chunk;
  chunk_data[1] = sizeof game_chunk - 1;
  game_lua_load(lua_state, (ChunkReader)0x2ac568, chunk_data, "@frontend/scripts/options/optionsmenu.lua");
  static char line[640];
  sprintf(line, "juego: trozo de %u bytes: %s", loaded_size, loaded);
  puts(line);
  // The game keeps the address of the record of its rand state at 0x3f8d64.
  rand_record[22] = 1;
  *(volatile unsigned*)0x3f8d64 = (unsigned)rand_record;
  const unsigned first = (unsigned)rand();
  const unsigned second = (unsigned)rand();
  sprintf(line, "juego: rand %u %u, estado %u, llamadas propias %u", first, second, rand_record[22], own_rand_calls);
  puts(line);
  const int state = scePadGetState(0, 0);
  sprintf(line, "juego: scePadGetState %d, llamadas propias %u", state, own_pad_state_calls);
  puts(line);
  puts("juego: fin");
  return 0;
}
