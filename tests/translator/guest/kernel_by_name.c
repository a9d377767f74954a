/* Library functions the host answers by name: a GS double-buffer swap and a
 * directory listing through the file I/O library. The guest's own versions
 * answer values the host never gives, so the results show which one ran.
 * library_by_name.c adds its own results from out[8] on. */
#include <stdint.h>

__attribute__((noinline)) int Ps2SwapDBuff(int a, int b) { return 0x51 + a + b; }
__attribute__((noinline)) int fioDopen(const char* path) { return path[0] == 0 ? 0x61 : 0x62; }
__attribute__((noinline)) int fioDread(int fd, void* entry) { ((unsigned char*)entry)[40] = 'g'; return 0x70 + fd; }
__attribute__((noinline)) int fioDclose(int fd) { return 0x80 + fd; }

static unsigned char entry[300];

void library_by_name(uint32_t* out);

void kernel_by_name(uint32_t* out)
{
    out[0] = (uint32_t)Ps2SwapDBuff(1, 2);
    const int fd = fioDopen("host0:list");
    out[1] = (uint32_t)fd;
    out[2] = (uint32_t)fioDread(fd, entry);
    out[3] = entry[40];  /* the first letter of the entry's name */
    out[4] = (uint32_t)fioDread(fd, entry);  /* after the only entry */
    out[5] = (uint32_t)fioDclose(fd);
    library_by_name(out + 8);
}
