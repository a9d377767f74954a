// Prepares two races as the game does, through the game's race preparation at
// its own address (race_functions.S): race mode 3, whose record in the
// profile (record 1) has the prepared race's distance, first with damage on
// in that record, then with it off.
unsigned results[16];

// The race preparation object: +0xF8 the race's distance, +0x120 its flags.
unsigned preparation[0x130 / 4];
// The player's profile: +0 the race mode, +0x7C the race-mode records (8 bytes each).
unsigned profile[0x100 / 4];

void game_prepare_race(unsigned* preparation, unsigned* profile);

int main(void) {
  const unsigned distance = 0x40400000;  // 3.0f
  preparation[0xF8 / 4] = distance;
  profile[0] = 3;
  profile[(0x7C + 8) / 4] = distance;
  profile[(0x7C + 8 + 4) / 4] = 0x10;  // damage on
  game_prepare_race(preparation, profile);
  results[0] = preparation[0x120 / 4];

  profile[(0x7C + 8 + 4) / 4] = 0;  // damage off
  game_prepare_race(preparation, profile);
  results[1] = preparation[0x120 / 4];
  results[2] = 0x600d;
  return 0;
}
