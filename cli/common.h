// What every part of the program shares: the one way a run fails, and the
// write loop that every output goes through.
#ifndef BWTS_CLI_COMMON_H
#define BWTS_CLI_COMMON_H

#include <cstdint>

namespace cli {

// Prints "bwts: <message>" as one line on standard error, after running the
// cleanups registered with at_failure (newest first), and exits with status 1.
[[noreturn]] void fail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// A cleanup for fail() to run before its message: removing a temporary
// output, wiping the progress line. The parts that own such state register
// it, so that this floor needs none of them. At most four.
void at_failure(void (*cleanup)());

// Writes all n bytes or fails naming `name`; with `progress`, reports the
// writing phase on the progress line.
void write_all(int fd, const char *name, const uint8_t *p, int64_t n, bool progress = false);

}  // namespace cli

#endif
