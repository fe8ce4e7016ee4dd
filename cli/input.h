// Reading a whole input, for the plain and the collection modes alike.
#ifndef BWTS_CLI_INPUT_H
#define BWTS_CLI_INPUT_H

#include <cstddef>
#include <cstdint>

#include "cli/output.h"

namespace cli {

// Below this, the int32_t entry points: half the work memory of the 64-bit
// ones.
constexpr int64_t kWideFrom = (int64_t)INT32_MAX + 1;
// From kWideFrom up to below this, the transforms take the uint32_t entry
// points, with the same 4 bytes of work per byte; from here on, the 64-bit
// ones. (Collections of kWideFrom strings or more, but fewer bytes than
// kWideFrom, take the uint32_t ones too.)
constexpr int64_t kU32Until = (int64_t)UINT32_MAX + 1;

// A buffer for a transform's data or work array; released with free().
void *alloc_large(size_t bytes);

// Opens INPUT (nullptr: standard input) and finds how many bytes it holds
// from where it stands, 0 when it has no size; `hint` follows a failure to
// open it.
stream open_input(const char *path, bool closed, const char *hint, int64_t *size);

// Reads the whole stream into a buffer released with free().
uint8_t *read_all(const stream &in, int64_t size_hint, int64_t *length);

}  // namespace cli

#endif
