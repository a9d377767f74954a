/* A kit program for the window test, shaped like a game's loop: every
 * vblank a GS library double buffer is swapped and a red full-screen frame
 * is drawn into its back buffer by a GIF chain of the packet library. The
 * test asks the host for captures of the picture from outside (the request
 * file named by VELK_CAPTURA_PETICION) while the loop runs; the program ends
 * when the test leaves the file "fin" in its folder (host0:fin), or after
 * about a minute of frames. */
#include "graphics_calls.h"

uint8_t dbuff[560] __attribute__((aligned(16)));

static int exists(const char *path) {
  const int fd = fioOpen(path, O_RDONLY);
  if (fd < 0) return 0;
  fioClose(fd);
  return 1;
}

int main(void) {
  sceGsResetGraph(0, 1, 2, 1);
  kit_set_def_dbuff(dbuff, 0, 640, 448, 1, 0);
  for (int frame = 0; frame < 3600; ++frame) {
    sceGsSwapDBuff(dbuff, frame & 1);
    draw_full_screen(0x800000FF);
    sceGsSyncV(0);
    if (exists("host0:fin")) {
      puts("[ventana] fin");
      return 0;
    }
  }
  puts("[ventana] sin fin");
  return 1;
}
