/* A kit program calling the host-answered C library by name: formatted
 * output, memory and strings, the heap, maths, stdio and fio on host0:, and
 * an unimplemented library function. Results go to `results` and `text`,
 * which the test reads from guest memory after the run. */
#include <ps2/libs.h>

int stack_sprintf(char *dst);
int stack_double_sprintf(char *dst);
int register_double_sprintf(char *dst);
int valist_vsprintf(char *dst);
int sceDeci2Open(void);

volatile int results[48];
char text[8][64];
char big[400];
char copy[400];
char readBack[64];

int main(void) {
  results[0] = sprintf(text[0], "%d-%s-%x", 42, "kit", 0xbeef);
  results[1] = snprintf(text[1], 8, "%s", "truncated text");
  results[2] = stack_sprintf(text[2]);
  results[3] = stack_double_sprintf(text[3]);
  results[4] = register_double_sprintf(text[4]);
  results[5] = valist_vsprintf(text[5]);
  results[6] = printf("%d %d\n", 10, 20);
  results[7] = puts("hello from the guest");

  memset(big, 'x', 300);
  big[300] = 0;
  results[8] = strlen(big);
  results[9] = sprintf(copy, "<%s>", big); /* longer than 255 characters */
  results[10] = strcmp(copy + 1, big);
  results[11] = strchr(big, 0) - big;
  results[12] = memcmp(big, copy + 1, 300);

  char *p = malloc(100);
  results[13] = (int)p & 15;
  char *q = memalign(64, 32);
  results[14] = (int)q & 63;
  results[15] = (int)calloc(0x10000, 0x10000);
  memcpy(p, "abcdef", 7);
  char *r = realloc(p, 4000);
  results[16] = strcmp(r, "abcdef");
  results[17] = r != 0;
  free(r);
  free(q);

  srand(99);
  int high = 0;
  for (int i = 0; i < 100; ++i) high |= rand() & ~0x7FFF;
  results[18] = high;
  results[19] = abs(-12345);
  float root = sqrt(2.0f);
  results[20] = *(int *)&root;
  float angle = atan(1.0f);
  results[21] = *(int *)&angle;

  FILE *out = fopen("host0:stdio.txt", "w");
  results[22] = out != 0;
  results[23] = fwrite("stdio line", 1, 10, out);
  results[24] = fclose(out);
  results[25] = (int)fopen("host0:../escape.txt", "w");
  results[26] = (int)fopen("/tmp/escape.txt", "w");

  int fd = fioOpen("host0:fio.bin", 0x0202);
  results[27] = fd;
  results[28] = fioWrite(fd, "fio bytes", 9);
  results[29] = fioClose(fd);
  fd = fioOpen("host0:fio.bin", 0x0001);
  results[30] = fioLseek(fd, 4, 0);
  results[31] = fioRead(fd, readBack, 64);
  fioClose(fd);
  results[32] = fioOpen("host0:../escape.bin", 0x0202);
  results[33] = fioMkdir("host0:dir");
  results[34] = fioRmdir("host0:fio.bin"); /* a file: not removed */
  results[35] = fioRemove("host0:dir");    /* a directory: not removed */
  results[36] = fioRemove("host0:fio.bin");
  results[37] = fioRmdir("host0:dir");

  int reported = 0;
  for (int i = 0; i < 10; ++i) reported += sceDeci2Open();
  results[38] = reported;
  results[39] = 0x600D;
  return 0;
}
