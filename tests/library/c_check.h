/* The C tests' one check: a failed condition is said with its place and counted, and the
 * test goes on, so that one run names every failure; main answers whether any came. */
#ifndef KELP_TEST_C_CHECK_H
#define KELP_TEST_C_CHECK_H

#include <stdio.h>

static int failures = 0;

#define CHECK(condition)                                                                           \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);          \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

#endif
