/* Compiled as C99 in the test build: the public header must not need C++. */
#include "bwts.h"

int32_t (*const bwts_header_c_forward)(const uint8_t *, uint8_t *, int32_t *, int32_t) =
    bwts_forward;
int32_t (*const bwts_header_c_inverse)(const uint8_t *, uint8_t *, int32_t *, int32_t) =
    bwts_inverse;
