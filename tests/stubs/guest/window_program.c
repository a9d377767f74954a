/* A kit program for the window test: a red full-screen frame drawn by a GIF
 * chain of the packet library into the back buffer of a GS library double
 * buffer and swapped onto the display; once a few vblanks have shown it, the
 * program asks the host for a capture of its window (the request file named
 * by VELK_CAPTURA_PETICION, host0:peticion in the test's folder) and ends
 * when the picture has been written, or after about ten seconds. */
#include "graphics_calls.h"

uint8_t dbuff[560] __attribute__((aligned(16)));
volatile int32_t results[8];

static int exists(const char *path) {
  const int fd = fioOpen(path, O_RDONLY);
  if (fd < 0) return 0;
  fioClose(fd);
  return 1;
}

int main(void) {
  sceGsResetGraph(0, 1, 2, 1);
  kit_set_def_dbuff(dbuff, 0, 640, 448, 1, 0);
  sceGsSwapDBuff(dbuff, 0);
  draw_full_screen(0x800000FF);
  sceGsSwapDBuff(dbuff, 1);
  for (int i = 0; i < 10; ++i) sceGsSyncV(0);

  const int fd = fioOpen("host0:peticion", O_WRONLY | O_CREAT | O_TRUNC);
  fioWrite(fd, "foto.png\n", 9);
  fioClose(fd);
  for (int i = 0; i < 600; ++i) {
    sceGsSyncV(0);
    if (exists("host0:capturas/foto.png")) {
      puts("[ventana] foto escrita");
      return 0;
    }
  }
  puts("[ventana] sin foto");
  return 1;
}
