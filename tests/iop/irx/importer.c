/* An IOP module that imports "irxmath" from mathsrv.irx: version 1.1 binds
 * to the loaded 1.2 (same major version), version 2.0 to nothing, and index
 * 9 of 1.1 is not exported. It notes what each call answered:
 * add(40, 2), then the unexported index, then the 2.0 add (both 0, each
 * with a warning), then 0x1D0 + its own argc, then the length of its first
 * argument (read by a load in a call's delay slot); then, through the CD
 * drive, whether it found its own file on the disc, the file's size and
 * the first word of its first sector. */
#include <irx.h>

int math_add(int a, int b);
int math_note(uint32_t value);
int math_missing(void);
int math2_add(int a, int b);
int strlen_through_delay_slot(char** pointer);

static sceCdlFILE file;
static uint32_t sector[512];
static sceCdRMode mode = {0, 0, 0, 0};

int irx_main(int argc, char** argv)
{
    int found;
    math_note(math_add(40, 2));
    math_note(math_missing());
    math_note(math2_add(1, 1));
    math_note(0x1D0 + argc);
    math_note(argc > 0 ? strlen_through_delay_slot(&argv[0]) : 0);

    sceCdInit(1);
    found = sceCdSearchFile(&file, "\\IMPORTER.IRX;1");
    math_note(found);
    math_note(file.size);
    sector[0] = 0;
    if (found && sceCdRead(file.lsn, 1, sector, &mode)) sceCdSync(0);
    math_note(sector[0]);
    return MODULE_RESIDENT_END;
}
