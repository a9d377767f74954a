/* The bundled demo program: it greets on the terminal, then draws a moving
 * picture through the GS, one frame per vblank, until the window is closed.
 *
 * The loop is the shape of a game's: each part adds its share of the frame,
 * the frame's GIF packet goes to the GS through VIF1, the loop waits for the
 * vblank and flips to the buffer just drawn. A part is added with one row in
 * `parts` (see demo.h). */
#include "demo.h"

#include <ps2/kernel.h>
#include <ps2/libs.h>

/* Sum of the first n squares, in 64 bits so that the kit's divide helper is
 * exercised: n(n+1)(2n+1)/6. */
static unsigned long long sum_of_squares(unsigned long long n)
{
    return n * (n + 1) * (2 * n + 1) / 6;
}

static void greet(void)
{
    char line[96];
    puts("Hola desde Vexra: programa de prueba R5900");
    unsigned long long total = sum_of_squares(1000);
    sprintf(line, "suma de cuadrados 1..1000 = %u", (unsigned int)total);
    puts(line);
    sprintf(line, "hilo %d, memoria 0x%x", GetThreadId(), GetMemorySize());
    puts(line);
}

static const struct demo_part parts[] = {
    {"iop", iop_start, 0},
    {"sonido", sound_start, sound_frame},
    {"pelicula", movie_start, 0}, /* plays to its end before the first frame */
    {"escena", scene_start, scene_frame},
    {"vif1", vif_start, vif_frame},
    {"vu1", vu1_start, vu1_frame},
    {"tarjeta", card_start, card_frame},
    {"vu0", 0, vu0_frame},
    {"jugador2", player2_start, player2_frame}, /* port 2: a network guest's ship */
    {"opciones", 0, options_frame}, /* how the options window opens */
    {"mando", pad_start, pad_frame}, /* last: the ship flies over the rest */
};
#define PART_COUNT (int)(sizeof parts / sizeof parts[0])

/* Two packet buffers: one is built while the DMA may still read the other. */
#define PACKET_QUADWORDS 2048
static uint64_t packet_memory[2][2 * PACKET_QUADWORDS] __attribute__((aligned(64)));

int main(void)
{
    greet();
    display_start();
    vblank_start();
    for (int i = 0; i < PART_COUNT; ++i)
        if (parts[i].start)
            parts[i].start();

    struct gif_packet packet;
    struct demo_frame frame;
    frame.packet = &packet;
    for (unsigned number = 0;; ++number) {
        gif_begin(&packet, packet_memory[number & 1], PACKET_QUADWORDS);
        frame.number = number;
        display_begin_frame(&packet);
        for (int i = 0; i < PART_COUNT; ++i)
            if (parts[i].frame)
                parts[i].frame(&frame);
        vif_send(&packet);
        vblank_wait();
        display_flip();
        /* Said once the scene's first picture is on the display, not before:
           until then the window still shows the movie's last picture, and
           whoever waits for this line (a player's log, the program tests)
           means the scene. */
        if (number == 0)
            puts("demo: dibujando hasta que se cierre la ventana");
    }
}
