// The progress line: one self-updating line on a terminal, drawn from the
// phases the program and the library report, and kept alive by a ticker so
// that the elapsed time moves even while nothing reports.
#ifndef BWTS_CLI_PROGRESS_H
#define BWTS_CLI_PROGRESS_H

#include <cstdint>

#include "bwts.h"

namespace cli {

double seconds_now();

// Starts the clock of the run; nothing is drawn until progress_show(true).
void progress_init();
// Turns drawing on (the line appears once the run has lasted a quarter of a
// second) or off (the line, if any, is wiped at once).
void progress_show(bool show);
// Wipes the line, if drawn, and draws no more: before a message or at the end.
void progress_stop();
// Only what a signal handler may do: wipe a drawn line.
void progress_wipe_from_signal();

// Reading or writing: `done` of `total` bytes, total 0 when unknown. A phase
// is known by its label: a new label starts a new phase.
void progress_bytes(const char *phase, int64_t done, int64_t total);
// The transform: a label, a detail after it, and a percentage (or -1).
void progress_work(const char *phase, const char *detail, int percent);

// The parameters of the library's calls: threads, and its reports drawn on
// the line.
bwts_params transform_params(int32_t threads);

// -v: bytes, seconds, speed and peak memory on one line.
void print_summary(int64_t bytes, bool inverse);

}  // namespace cli

#endif
