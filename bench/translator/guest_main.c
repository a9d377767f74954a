/* The guest side of the benchmark: the host calls the kernels by address. */
int main(void) { return 0; }
