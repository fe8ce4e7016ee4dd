// The one way a run fails, and the write loop of every output.
#include "cli/common.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/progress.h"

namespace cli {
namespace {

// Registered cleanups, run by fail() in reverse order of registration; only the first four
// registrations are kept and later ones are silently dropped.
void (*g_cleanups[4])() = {};
int g_cleanup_count = 0;

}  // namespace

void at_failure(void (*cleanup)()) {
  if (g_cleanup_count < 4) g_cleanups[g_cleanup_count++] = cleanup;
}

void fail(const char *fmt, ...) {
  char line[2048];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  // Counts down from the newest, so a cleanup registered later runs before those registered
  // earlier.
  for (int k = g_cleanup_count; k-- > 0;) g_cleanups[k]();
  fprintf(stderr, "bwts: %s\n", line);
  exit(1);
}

void write_all(int fd, const char *name, const uint8_t *p, int64_t n, bool progress) {
  const int64_t total = n;
  if (progress) progress_bytes("writing", 0, total);
  while (n > 0) {
    // At most 16 MiB per write: 40 MiB goes out as 16, 16 and 8 MiB.
    size_t chunk = n > (1 << 24) ? (size_t)1 << 24 : (size_t)n;
    ssize_t put = write(fd, p, chunk);
    if (put < 0) {
      // An interrupted write is retried with the same chunk.
      if (errno == EINTR) continue;
      fail("cannot write %s: %s", name, strerror(errno));
    }
    // A write that accepts nothing would otherwise loop forever.
    if (put == 0) fail("cannot write %s: no progress", name);
    p += put;
    n -= put;
    if (progress) progress_bytes("writing", total - n, total);
  }
}

}  // namespace cli
