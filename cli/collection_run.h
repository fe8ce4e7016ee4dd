// The program's collection mode: --collection FORMAT, or -d --collection.
#ifndef BWTS_CLI_COLLECTION_RUN_H
#define BWTS_CLI_COLLECTION_RUN_H

#include <cstdint>

#include "cli/args.h"

namespace cli {

// Runs the mode to the end (or fails with one line); returns the bytes of the
// original file, for the summary.
int64_t run_collection(const options &o, const bool closed[3]);

}  // namespace cli

#endif
