// The two ends of a run, and the output-file transaction: a regular output is
// written to a temporary file beside it, which replaces it only once
// complete, so that a failure or a signal leaves the old content.
#ifndef BWTS_CLI_OUTPUT_H
#define BWTS_CLI_OUTPUT_H

#include <sys/stat.h>
#include <sys/types.h>

namespace cli {

// One of the two ends of the run: a named file or a standard stream.
struct stream {
  int fd = -1;
  const char *path = nullptr;  // nullptr: the standard stream
  const char *name = nullptr;  // for messages
  struct stat st {};
  bool have_st = false;
  // Regular output only: written to a temporary file, renamed over `target`.
  const char *target = nullptr;
  bool replaces = false;  // target exists: take over its owner and mode
  mode_t mode = 0;
  int slot = 0;  // which temporary file: 0 the output, 1 an index, 2 a rows file beside it
};

bool same_file(const stream &a, const stream &b);

// Removes the temporary file on the fatal signals (except those the caller
// set to be ignored), then dies of the same signal. A file-size limit makes
// writes fail instead of killing the run.
void catch_fatal_signals();

// Opens the output before reading so that a bad path fails fast, and refuses
// the input itself. A regular file (or a new one) goes through a temporary
// file; a device, pipe or terminal is written directly.
// Slots 1 and 2 are for further files written in the same run.
stream open_output(const char *path, bool closed, const stream &in, int slot = 0);

// Closing is where a delayed write error shows; only then is the run a
// success, and only then does the temporary file replace the named output.
void close_output(const stream &out);

// After a failure: removes the temporary file, if any.
void abandon_output();

}  // namespace cli

#endif
