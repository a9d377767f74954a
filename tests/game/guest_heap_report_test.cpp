// The report of the game's own heaps, from a newlib heap and a pool laid out
// at the game's addresses.

#include "game_fixture.h"

#include <sstream>

namespace velk::game::testing {
namespace {

using GuestHeapReport = GameTest;

TEST_F(GuestHeapReport, NewlibChunksPoolsAndMinimums) {
  resetGuestHeapReport();
  putWord(0x3F'90DC, 0x1F0'0000);  // break
  putWord(0x3F'8A20, 0x30'0000);   // heap start: the first chunk is at 0x300008
  putWord(0x3F'8610, 0x30'00C8);   // top chunk
  putWord(0x30'00C8 + 4, 0x1001);  // its size 0x1000, the last chunk in use
  putWord(0x30'0008 + 4, 0x41);    // three chunks of 64 bytes: used, free, used
  putWord(0x30'0048 + 4, 0x41);
  putWord(0x30'0088 + 4, 0x40);
  // The game's allocator: a general pool with one region of 4096 bytes, 1000 used.
  putWord(0x3F'EC0C, 0x31'0000);
  putWord(0x31'0000, 0x32'0000);
  putWord(0x31'000C, 1000);
  putWord(0x32'000C, 4096);
  putWord(0x31'0000 + 24, 0x33'0000);  // one free block of 512 in the first free list
  putWord(0x33'0000, 512);
  std::ostringstream out;
  guestHeapReport(rdram, out);
  const std::string report = out.str();
  EXPECT_NE(report.find("[vexra:malloc-libre] tamanos iniciales: pequeno=0 general=0 crecer=0 otro=0\n"),
            std::string::npos);
  EXPECT_NE(report.find(" newlib: brk=0x1f00000 fin=0x1fe0000 sin_usar=917504 top=4096 libres=64 mayor_libre=64 "
                        "trozos=3\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("[vexra:malloc-libre]   juego general: util=4096 usados=1000 maximo=0 regiones=1 libres=512 "
                        "mayor_libre=512 bloques_libres=1\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("minimo desde la linea anterior: newlib(sin_usar+top)=921600 general(util-usados)=3096\n"),
            std::string::npos)
      << report;
  // A chunk that runs past the top ends the walk early.
  resetGuestHeapReport();
  putWord(0x30'0088 + 4, 0x1000);
  std::ostringstream broken;
  guestHeapReport(rdram, broken);
  EXPECT_NE(broken.str().find("trozos=2 (recorrido incompleto)\n"), std::string::npos) << broken.str();
}

}  // namespace
}  // namespace velk::game::testing
