/*
 * A plain C program using the library: compiled as strict C99 and linked by
 * the C compiler driver alone, so that the header needs no C++ and the static
 * library needs no C++ runtime. Calls every _ex form at every width, with
 * default and explicit parameters, and checks that each gives the bytes and
 * the rows of the older names. Exits 0 when all agree.
 */
#include <stdio.h>
#include <string.h>

#include "bwts.h"

#define MAX 64

static int failures = 0;

static void expect(int good, const char *what, const char *text) {
  if (!good) {
    fprintf(stderr, "c_program: %s on \"%s\"\n", what, text);
    ++failures;
  }
}

static int reports = 0;
static int count_reports(void *user, int32_t phase, int32_t level, int64_t length) {
  (void)user;
  (void)phase;
  (void)level;
  (void)length;
  ++reports;
  return 0;
}

/* The plain transforms, both directions, every width, against the older
 * names; in place for the _ex forms, so that the older ones' separate
 * buffers are compared with it too. */
static void plain(const char *text) {
  const int32_t n = (int32_t)strlen(text);
  const uint8_t *T = (const uint8_t *)text;
  uint8_t want[MAX], got[MAX], back[MAX];
  int32_t w32[MAX];
  uint32_t wu[MAX];
  int64_t w64[MAX];
  bwts_params p = BWTS_PARAMS_INIT;
  p.threads = 2;
  p.progress = count_reports;

  expect(bwts_forward(T, want, w32, n) == BWTS_OK, "bwts_forward", text);
  expect(bwts_inverse(want, back, w32, n) == BWTS_OK && memcmp(back, T, (size_t)n) == 0,
         "bwts_inverse", text);

  memcpy(got, T, (size_t)n);
  expect(bwts_forward_ex(got, got, w32, n, NULL) == BWTS_OK && !memcmp(got, want, (size_t)n),
         "bwts_forward_ex", text);
  expect(bwts_inverse_ex(got, got, w32, n, &p) == BWTS_OK && !memcmp(got, T, (size_t)n),
         "bwts_inverse_ex", text);

  memcpy(got, T, (size_t)n);
  expect(bwts_forward_u32_ex(got, got, wu, n, &p) == BWTS_OK && !memcmp(got, want, (size_t)n),
         "bwts_forward_u32_ex", text);
  expect(bwts_forward_u32(T, back, wu, n) == BWTS_OK && !memcmp(back, want, (size_t)n),
         "bwts_forward_u32", text);
  expect(bwts_inverse_u32_ex(got, got, wu, n, NULL) == BWTS_OK && !memcmp(got, T, (size_t)n),
         "bwts_inverse_u32_ex", text);
  expect(bwts_inverse_u32(want, back, wu, n) == BWTS_OK && !memcmp(back, T, (size_t)n),
         "bwts_inverse_u32", text);

  memcpy(got, T, (size_t)n);
  expect(bwts_forward64_ex(got, got, w64, n, &p) == BWTS_OK && !memcmp(got, want, (size_t)n),
         "bwts_forward64_ex", text);
  expect(bwts_forward64(T, back, w64, n) == BWTS_OK && !memcmp(back, want, (size_t)n),
         "bwts_forward64", text);
  expect(bwts_inverse64_ex(got, got, w64, n, NULL) == BWTS_OK && !memcmp(got, T, (size_t)n),
         "bwts_inverse64_ex", text);
  expect(bwts_inverse64(want, back, w64, n) == BWTS_OK && !memcmp(back, T, (size_t)n),
         "bwts_inverse64", text);
}

/* The collection transforms: the strings of text cut at each space. */
static void collection(const char *text) {
  uint8_t T[MAX], want[MAX], got[MAX], back[MAX];
  int32_t len32[MAX], rows32[MAX], w32[MAX], r32[MAX];
  int64_t len64[MAX], rows64[MAX], w64[MAX], r64[MAX];
  uint32_t wu[MAX];
  int32_t count = 0, n = 0, i;
  const char *s = text;
  bwts_params p = BWTS_PARAMS_INIT;
  p.threads = 0;
  p.progress = count_reports;
  for (;;) {
    const char *end = strchr(s, ' ');
    const int32_t len = end ? (int32_t)(end - s) : (int32_t)strlen(s);
    memcpy(T + n, s, (size_t)len);
    len32[count] = len;
    len64[count++] = len;
    n += len;
    if (!end) break;
    s = end + 1;
  }

  expect(bwts_collection_forward(T, len32, count, want, rows32, w32) == BWTS_OK,
         "bwts_collection_forward", text);
  expect(bwts_collection_inverse(want, len32, rows32, count, back, w32) == BWTS_OK &&
             !memcmp(back, T, (size_t)n),
         "bwts_collection_inverse", text);

  expect(bwts_collection_forward_ex(T, len32, count, got, r32, w32, &p) == BWTS_OK &&
             !memcmp(got, want, (size_t)n) && !memcmp(r32, rows32, sizeof(int32_t) * count),
         "bwts_collection_forward_ex", text);
  expect(bwts_collection_inverse_ex(got, len32, r32, count, got, w32, NULL) == BWTS_OK &&
             !memcmp(got, T, (size_t)n),
         "bwts_collection_inverse_ex", text);

  expect(bwts_collection_forward_u32_ex(T, len64, count, got, r64, wu, NULL) == BWTS_OK &&
             !memcmp(got, want, (size_t)n),
         "bwts_collection_forward_u32_ex", text);
  for (i = 0; i < count; ++i) expect(r64[i] == rows32[i], "u32 rows", text);
  expect(bwts_collection_inverse_u32_ex(got, len64, r64, count, got, wu, &p) == BWTS_OK &&
             !memcmp(got, T, (size_t)n),
         "bwts_collection_inverse_u32_ex", text);

  expect(bwts_collection_forward64(T, len64, count, want, rows64, w64) == BWTS_OK,
         "bwts_collection_forward64", text);
  expect(bwts_collection_forward64_ex(T, len64, count, got, r64, w64, &p) == BWTS_OK &&
             !memcmp(got, want, (size_t)n) && !memcmp(r64, rows64, sizeof(int64_t) * count),
         "bwts_collection_forward64_ex", text);
  expect(bwts_collection_inverse64_ex(got, len64, r64, count, got, w64, NULL) == BWTS_OK &&
             !memcmp(got, T, (size_t)n),
         "bwts_collection_inverse64_ex", text);
}

static int stop_at_once(void *user, int32_t phase, int32_t level, int64_t length) {
  (void)user;
  (void)phase;
  (void)level;
  (void)length;
  return 1;
}

int main(void) {
  static const char *texts[] = {"banana", "mississippi", "abracadabra", "a", "",
                                "ab ba abab", "the quick brown fox jumps over the lazy dog"};
  size_t i;
  for (i = 0; i < sizeof texts / sizeof *texts; ++i) {
    plain(texts[i]);
    collection(texts[i]);
  }
  if (reports == 0) {
    fprintf(stderr, "c_program: no progress reported\n");
    ++failures;
  }
  {
    /* A callback that stops the call; its buffers untouched. */
    uint8_t buf[7] = "banana";
    int32_t work[6];
    bwts_params p = BWTS_PARAMS_INIT;
    p.progress = stop_at_once;
    expect(bwts_forward_ex(buf, buf, work, 6, &p) == BWTS_ERROR_CANCELLED &&
               memcmp(buf, "banana", 6) == 0,
           "cancelled bwts_forward_ex", "banana");
    /* A struct of no known size is refused. */
    p.progress = NULL;
    p.size = 4;
    expect(bwts_forward_ex(buf, buf, work, 6, &p) == BWTS_ERROR_ARGUMENT, "size 4", "banana");
  }
  /* No buffers are needed for no bytes; a byte needs them. */
  expect(bwts_forward(NULL, NULL, NULL, 0) == BWTS_OK, "empty input", "");
  expect(bwts_forward_ex(NULL, NULL, NULL, 1, NULL) == BWTS_ERROR_ARGUMENT, "null buffers", "");
  if (strcmp(bwts_version(), BWTS_VERSION_STRING) != 0) {
    fprintf(stderr, "c_program: library %s, header %s\n", bwts_version(), BWTS_VERSION_STRING);
    ++failures;
  }
  return failures == 0 ? 0 : 1;
}
