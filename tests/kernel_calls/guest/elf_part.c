/* A further EE executable part that the kernel tests load into guest
   memory: small data addressed through gp, a zero-filled bss. */
int part_value = 0x5A5A;
static int part_counter;
int part_table[64];

int main(void) {
  part_counter += part_value;
  part_table[3] = part_counter;
  return part_table[3];
}
