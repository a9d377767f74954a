/* Loads ELF parts from the disc with SifLoadElfPart, named as a game may
 * name them (lower case, backslashes, a version suffix), and says what it
 * got: the answer, the entry point and the first word the part placed.
 *   "parte: <answer> epc=0x<entry> marca=<word at 0x800000>"
 *   "grande: <answer>"  (a part larger than the loader reads) */
#include <ps2/libs.h>

typedef struct {
    uint32_t entry, gp, sp, reserved;
} SifExecData;
int SifLoadElfPart(const char *path, const char *section, SifExecData *data);

#define PART_ADDRESS 0x00800000u

static char line[128];

int main(void)
{
    SifExecData data = {0, 0, 0, 0};
    int answer = SifLoadElfPart("cdrom0:\\data\\part.elf;1", "", &data);
    sprintf(line, "parte: %d epc=0x%x marca=%x", answer, data.entry, *(volatile uint32_t *)PART_ADDRESS);
    puts(line);
    answer = SifLoadElfPart("cdrom0:\\data\\grande.elf;1", "", &data);
    sprintf(line, "grande: %d", answer);
    puts(line);
    return 0;
}
