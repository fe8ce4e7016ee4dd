/*
 * A plain C program using the library: compiled as strict C99 and linked by
 * the C compiler driver alone, so that the header needs no C++ and the static
 * library needs no C++ runtime. Exits 0 when the worked examples come out.
 */
#include <stdio.h>
#include <string.h>

#include "bwts.h"

static int check(const char *plain, const char *transformed) {
  uint8_t buf[64];
  int32_t work[64];
  const int32_t n = (int32_t)strlen(plain);
  int ok = 1;
  if (bwts_forward((const uint8_t *)plain, buf, work, n) != BWTS_OK ||
      memcmp(buf, transformed, (size_t)n) != 0)
    ok = 0;
  /* in place */
  if (ok && (bwts_inverse(buf, buf, work, n) != BWTS_OK || memcmp(buf, plain, (size_t)n) != 0))
    ok = 0;
  if (!ok) fprintf(stderr, "c_program: %s <-> %s failed\n", plain, transformed);
  return ok;
}

int main(void) {
  int ok = check("banana", "annbaa") & check("mississippi", "ipssmpissii") &
           check("abracadabra", "ardrcaaaabb");
  /* No buffers are needed for no bytes; a byte needs them. */
  if (bwts_forward(NULL, NULL, NULL, 0) != BWTS_OK) ok = 0;
  if (bwts_forward(NULL, NULL, NULL, 1) != BWTS_ERROR_ARGUMENT) ok = 0;
  {
    /* The threaded inverse links from C too (its threads are POSIX ones). */
    uint8_t buf[7] = "annbaa";
    int32_t work[6];
    if (bwts_inverse_mt(buf, buf, work, 6, 2) != BWTS_OK || memcmp(buf, "banana", 6) != 0) {
      fprintf(stderr, "c_program: bwts_inverse_mt failed\n");
      ok = 0;
    }
  }
  {
    /* The 64-bit entry points, with int64_t lengths and work arrays. */
    uint8_t out[7];
    int64_t work[6];
    if (bwts_forward64((const uint8_t *)"banana", out, work, 6) != BWTS_OK ||
        memcmp(out, "annbaa", 6) != 0) {
      fprintf(stderr, "c_program: bwts_forward64 failed\n");
      ok = 0;
    }
  }
  if (strcmp(bwts_version(), BWTS_VERSION_STRING) != 0) {
    fprintf(stderr, "c_program: library %s, header %s\n", bwts_version(), BWTS_VERSION_STRING);
    ok = 0;
  }
  return ok ? 0 : 1;
}
