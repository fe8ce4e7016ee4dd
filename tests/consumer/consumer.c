/* A C user of the installed library: round trip and version. Exits 0 on success. */
#include <bwts.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  const char *plain = "mississippi";
  uint8_t buf[11];
  int32_t work[11];
  if (bwts_forward((const uint8_t *)plain, buf, work, 11) != BWTS_OK ||
      memcmp(buf, "ipssmpissii", 11) != 0 || bwts_inverse(buf, buf, work, 11) != BWTS_OK ||
      memcmp(buf, plain, 11) != 0 || strcmp(bwts_version(), BWTS_VERSION_STRING) != 0) {
    fprintf(stderr, "consumer.c: wrong result\n");
    return 1;
  }
  return 0;
}
