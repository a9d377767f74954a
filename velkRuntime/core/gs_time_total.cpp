/*
 * Holds the program's single nanosecond wait counter, starting at zero.
 */
#include "gs_time_total.h"

std::atomic<uint64_t> gsTimeTotal{0};
