// Reads a stream through the game's bit reader (bit_reader_functions.S) as
// the game's decoders do: bit counts from 1 to 32 (0 asks for 32), starting
// near the end of the buffer so that the reads run through a refill.
// results[0..47] are the reads, then the record's consumed count, its mask
// byte, its current byte and the file read's state word; results[53..61]
// the same from a record that is its own buffer.
unsigned results[64];
unsigned char stream_buffer[1024] __attribute__((aligned(64)));
unsigned char source[64];
unsigned state_word;
unsigned char record[208] __attribute__((aligned(16)));

unsigned game_read_bits(void* stream, unsigned bits);

static void put32(unsigned offset, unsigned value) { *(unsigned*)(record + offset) = value; }

int main(void) {
  *(volatile unsigned*)0x4B0158 = (unsigned)stream_buffer;
  for (unsigned i = 0; i < 1024; ++i) stream_buffer[i] = (unsigned char)(i * 37 + 11);
  for (unsigned i = 0; i < 64; ++i) source[i] = (unsigned char)(i * 13 + 5);
  state_word = 3;
  record[36] = 128;
  put32(40, 0);
  put32(60, 1000);
  put32(64, 7);
  put32(20, (unsigned)source);
  put32(144, (unsigned)&state_word);
  put32(204, 0x1A3728);
  static const unsigned char counts[48] = {1, 3, 8, 0, 17, 5,  32, 9, 2,  31, 16, 7,  24, 1,  0, 13,
                                           6, 8, 8, 8, 33, 12, 11, 4, 29, 3,  0,  15, 20, 21, 2, 9,
                                           0, 0, 0, 0, 0,  0,  0,  0, 0,  0,  0,  0,  0,  0,  0, 0};
  for (unsigned i = 0; i < 48; ++i) results[i] = game_read_bits(record, counts[i]);
  results[48] = *(unsigned*)(record + 60);
  results[49] = record[36];
  results[50] = *(unsigned*)(record + 40);
  results[51] = state_word;

  // A record that is its own buffer: the reads fetch the record's own bytes,
  // its consumed count among them while it grows.
  *(volatile unsigned*)0x4B0158 = (unsigned)record;
  record[36] = 128;
  put32(60, 50);
  for (unsigned i = 0; i < 6; ++i) results[53 + i] = game_read_bits(record, i == 2 ? 0 : 13);
  results[59] = *(unsigned*)(record + 60);
  results[60] = record[36];
  results[61] = *(unsigned*)(record + 40);
  results[52] = 0x600d;
  return 0;
}
