// What every part of the program shares: the one way a run fails, and the
// write loop that every output goes through.
#ifndef BWTS_CLI_COMMON_H
#define BWTS_CLI_COMMON_H

#include <cstdint>

namespace cli {

// Prints "bwts: <message>" as one line on standard error, after removing any
// temporary output file and wiping the progress line, and exits with status 1.
[[noreturn]] void fail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Writes all n bytes or fails naming `name`; with `progress`, reports the
// writing phase on the progress line.
void write_all(int fd, const char *name, const uint8_t *p, int64_t n, bool progress = false);

}  // namespace cli

#endif
