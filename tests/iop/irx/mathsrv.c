/* An IOP module that serves the EE and exports a library.
 *
 * Its entry keeps its argument strings, registers the library "irxmath"
 * (version 1.2: 4 add, 5 note) and starts a thread that registers an RPC
 * server on SID 0x80001300 and parks in sceSifRpcLoop. The server answers
 * every call with a report of what happened on the IOP:
 *   word 0  0x5EC0DE01 (the guest server answered)
 *   word 1  argc        word 2  the notes taken (note())
 *   word 3  RPC calls served so far, this one included
 *   words 4-11  the first eight notes
 *   bytes 48-111  the argument strings, joined by '|' */
#include <sif_rpc_server.h>

#define SERVER_SID 0x80001300

extern char irxmath_export_table[];

static uint32_t buffer[64];
static int argumentCount;
static char argumentText[64];
static uint32_t notes[8];
static int noteCount;
static int callsServed;

int irxmath_nothing(void) { return 0; }
int irxmath_add(int a, int b) { return a + b; }
int irxmath_note(uint32_t value)
{
    if (noteCount < 8) notes[noteCount] = value;
    return ++noteCount;
}

static void* serve(int function, void* data, int size)
{
    uint32_t* words = data;
    int i;
    (void)function;
    (void)size;
    ++callsServed;
    words[0] = 0x5EC0DE01;
    words[1] = argumentCount;
    words[2] = noteCount;
    words[3] = callsServed;
    for (i = 0; i < 8; i++) words[4 + i] = notes[i];
    memcpy(&words[12], argumentText, sizeof argumentText);
    return data;
}

static SifRpcService_t service = {SERVER_SID, serve, buffer};

int irx_main(int argc, char** argv)
{
    int i, at = 0;
    argumentCount = argc;
    for (i = 0; i < argc; i++) {
        int n = strlen(argv[i]);
        if (at + n + 2 > (int)sizeof argumentText) break;
        if (i) argumentText[at++] = '|';
        strcpy(argumentText + at, argv[i]);
        at += n;
    }
    if (RegisterLibraryEntries(irxmath_export_table) != 0) return MODULE_NO_RESIDENT_END;
    sifServeRpc(&service, 40);
    return MODULE_RESIDENT_END;
}
