/* A kit program for the window test, shaped like a game's loop: every
 * vblank a GS library double buffer is swapped and a red full-screen frame
 * is drawn into its back buffer by a GIF chain of the packet library. After
 * half a second of frames the program asks the host for a capture of its
 * window (the request file named by VELK_CAPTURA_PETICION, host0:peticion in
 * the test's folder) and ends when the picture has been written, or after
 * about ten seconds. */
#include "graphics_calls.h"

uint8_t dbuff[560] __attribute__((aligned(16)));
volatile int32_t results[8];

static int exists(const char *path) {
  const int fd = fioOpen(path, O_RDONLY);
  if (fd < 0) return 0;
  fioClose(fd);
  return 1;
}

static int frame;

static void next_frame(void) {
  sceGsSwapDBuff(dbuff, frame++ & 1);
  draw_full_screen(0x800000FF);
  sceGsSyncV(0);
}

int main(void) {
  sceGsResetGraph(0, 1, 2, 1);
  kit_set_def_dbuff(dbuff, 0, 640, 448, 1, 0);
  for (int i = 0; i < 30; ++i) next_frame();

  const int fd = fioOpen("host0:peticion", O_WRONLY | O_CREAT | O_TRUNC);
  fioWrite(fd, "foto.png\n", 9);
  fioClose(fd);
  for (int i = 0; i < 600; ++i) {
    next_frame();
    if (exists("host0:capturas/foto.png")) {
      puts("[ventana] foto escrita");
      return 0;
    }
  }
  puts("[ventana] sin foto");
  return 1;
}
