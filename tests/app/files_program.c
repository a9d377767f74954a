/* Opens the guest's three file devices through fio and stdio and says what
 * it found: host0: and mc0: files it writes, and a cdrom0: file it reads.
 * Run from another directory, the files must land in the program's own
 * folders, never under the current directory. The same file is also read
 * by a name without a device that starts with a separator (a CD name), and
 * a host0: file is written with a second separator after the device. The
 * stdio read of the cdrom0: file also seeks into it and tells where it is. */
#include <ps2/libs.h>

static int writeWithFio(const char *path, const char *text, int length)
{
    int fd = fioOpen(path, 0x0602); /* write, create, truncate */
    if (fd < 0)
        return fd;
    int written = fioWrite(fd, text, length);
    fioClose(fd);
    return written;
}

/* The file's text, or "no" when it does not open. */
static void readWithFio(const char *path, char *buffer, int size)
{
    int fd = fioOpen(path, 0x0001); /* read */
    int got = fd < 0 ? -1 : fioRead(fd, buffer, size - 1);
    if (fd >= 0)
        fioClose(fd);
    if (got < 0) {
        strcpy(buffer, "no");
        return;
    }
    buffer[got] = 0;
}

/* The host's printf formats and writes nothing (as the library's does):
 * lines are formatted with sprintf and written with puts. */
static char line[128];

int main(void)
{
    char buffer[64];
    sprintf(line, "fio host0: %d", writeWithFio("host0:salida-fio.txt", "por fio", 7));
    puts(line);
    sprintf(line, "fio mc0: %d", writeWithFio("mc0:tarjeta.txt", "tarjeta", 7));
    puts(line);

    FILE *out = fopen("host0:salida-stdio.txt", "wb");
    if (out) {
        fwrite("por stdio", 1, 9, out);
        fclose(out);
    }
    sprintf(line, "stdio host0: %s", out ? "escrito" : "no");
    puts(line);

    FILE *in = fopen("cdrom0:\\ENTRADA.TXT;1", "rb");
    size_t got = 0, tail = 0;
    long end = -1;
    char rest[32];
    if (in) {
        got = fread(buffer, 1, sizeof buffer - 1, in);
        fseek(in, 4, 0); /* SEEK_SET */
        tail = fread(rest, 1, sizeof rest - 1, in);
        end = ftell(in);
        fclose(in);
    }
    buffer[got] = 0;
    rest[tail] = 0;
    sprintf(line, "stdio cdrom0: [%s]", in ? buffer : "no");
    puts(line);
    sprintf(line, "stdio cdrom0 desde 4: [%s] ftell=%ld", in ? rest : "no", end);
    puts(line);

    readWithFio("cdrom0:\\ENTRADA.TXT;1", buffer, sizeof buffer);
    sprintf(line, "fio cdrom0: [%s]", buffer);
    puts(line);
    readWithFio("\\ENTRADA.TXT;1", buffer, sizeof buffer);
    sprintf(line, "fio sin dispositivo: [%s]", buffer);
    puts(line);
    sprintf(line, "fio host0:// %d", writeWithFio("host0://salida-barras.txt", "barras", 6));
    puts(line);
    return 0;
}
