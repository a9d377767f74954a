/* Helpers of the kit's C test program (a second translation unit). */
#ifndef GUEST_TESTS_C_HELPERS_H
#define GUEST_TESTS_C_HELPERS_H

const char *dayName(int day);
int sumTable(int n);
int dispatch(int operation, int a, int b);

#endif
