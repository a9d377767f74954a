/* The memory-card server through SIF RPC when its IRX is not on the disc:
 * the host stands in for it, and Open, Write, Seek, Read and Close round-trip
 * bytes to the card folder; a write carries its first bytes in the request.
 *   0       SifLoadModule of the card server's IRX
 *   1       client server field set (SID 0x80000400)
 *   2-4     Init: result, then 0x205 and 0x206
 *   5       Open (create, read and write) of /HELLO.BIN: the descriptor
 *   6       Write of 32 bytes       7  Seek to 0
 *   8       Read of 32 bytes        9  the bytes read back equal those written
 *   10      Close
 *   11      Open of /HEAD.BIN       12 Write of 5 head bytes and 10 more
 *   13      Close
 *   14      GetDir of "/*" with a table of 8 entries: the count
 *   15      the table holds HELLO.BIN
 *   16      GetEntSpace of "/"      17 of a folder that is not there
 *   18      Rename                  19 the other SID is served too
 *   20      done */
#include "iop_e2e.h"

volatile int results[RESULT_WORDS];

static sceSifClientData card, card2;

/* The card server's two request records. */
typedef struct {
    int port, slot, flags, maxEntries;
    void *table;
    char name[1024];
} NameRequest;
_Static_assert(sizeof(NameRequest) == 1044, "the name request is 1044 bytes");
typedef struct {
    int fd, port, slot, size, offset, origin;
    void *buffer;
    void *param;
    unsigned char data[16];
} DescriptorRequest;
_Static_assert(sizeof(DescriptorRequest) == 48, "the descriptor request is 48 bytes");

static NameRequest named __attribute__((aligned(64)));
static DescriptorRequest descriptor __attribute__((aligned(64)));
static int reply[4] __attribute__((aligned(64)));
static unsigned char written[32] __attribute__((aligned(64)));
static unsigned char readBack[32] __attribute__((aligned(64)));
static unsigned char listing[8 * 64] __attribute__((aligned(64)));

static void setName(const char *name, int flags)
{
    int i;
    named.port = 0;
    named.slot = 0;
    named.flags = flags;
    named.maxEntries = 8;
    named.table = listing;
    for (i = 0; name[i]; i++)
        named.name[i] = name[i];
    named.name[i] = 0;
}

static int byName(int rpc)
{
    reply[0] = 0x5555;
    SifCallRpc(&card, rpc, 0, &named, sizeof named, reply, 4, 0, 0);
    return reply[0];
}

static int byDescriptor(int rpc, int fd, int size, int offset, int origin, void *buffer)
{
    descriptor.fd = fd;
    descriptor.size = size;
    descriptor.offset = offset;
    descriptor.origin = origin;
    descriptor.buffer = buffer;
    descriptor.param = 0;
    reply[0] = 0x5555;
    SifCallRpc(&card, rpc, 0, &descriptor, sizeof descriptor, reply, 4, 0, 0);
    return reply[0];
}

int main(void)
{
    int i, fd;
    SifInitRpc(0);
    results[0] = SifLoadModule("cdrom0:\\MODULES\\MCSERV.IRX;1", 0, 0);
    SifBindRpc(&card, 0x80000400, 0);
    results[1] = card.server != 0;
    SifCallRpc(&card, 0xFE, 0, 0, 0, reply, 12, 0, 0);
    results[2] = reply[0];
    results[3] = reply[1];
    results[4] = reply[2];

    setName("/HELLO.BIN", 0x203);
    fd = byName(0x02);
    results[5] = fd;
    for (i = 0; i < 32; i++)
        written[i] = (unsigned char)(0x40 + i * 3);
    results[6] = byDescriptor(0x06, fd, 32, 0, 0, written);
    results[7] = byDescriptor(0x04, fd, 0, 0, 0, 0);
    results[8] = byDescriptor(0x05, fd, 32, 0, 0, readBack);
    results[9] = 1;
    for (i = 0; i < 32; i++)
        if (readBack[i] != written[i])
            results[9] = 0;
    results[10] = byDescriptor(0x03, fd, 0, 0, 0, 0);

    setName("/HEAD.BIN", 0x203);
    fd = byName(0x02);
    results[11] = fd;
    for (i = 0; i < 5; i++)
        descriptor.data[i] = (unsigned char)('a' + i);
    results[12] = byDescriptor(0x06, fd, 10, 0, 5, written);
    results[13] = byDescriptor(0x03, fd, 0, 0, 0, 0);

    setName("/*", 0);
    results[14] = byName(0x0D);
    results[15] = 0;
    for (i = 0; i < 8; i++) {
        const char *entryName = (const char *)listing + i * 64 + 32;
        if (entryName[0] == 'H' && entryName[1] == 'E' && entryName[2] == 'L')
            results[15] = 1;
    }
    setName("/", 0);
    results[16] = byName(0x12);
    setName("/NOWHERE", 0);
    results[17] = byName(0x12);
    results[18] = byDescriptor(0x14, 0, 0, 0, 0, 0);
    SifBindRpc(&card2, 0x80000480, 0);
    results[19] = card2.server != 0;
    results[20] = 1;
    return 0;
}
