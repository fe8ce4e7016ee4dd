// The progress line: on a terminal only, after a short delay so that quick
// runs never flash it, redrawn at most ten times a second when the work
// reports, at least every half second by the ticker, and wiped before
// anything else is printed. The main thread and the ticker share the state
// under one lock; a signal handler only reads whether a line is drawn.
#include "cli/progress.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "bwts.h"

namespace cli {
namespace {

const double kDelay = 0.25, kEvery = 0.1, kTick = 0.5;

enum class Kind { None, Bytes, Work };

struct line_state {
  bool show = false;
  bool ticker = false;  // the ticker thread runs
  double start = 0, phase_start = 0, last_draw = 0;
  const char *phase = nullptr;
  Kind kind = Kind::None;
  int64_t done = 0, total = 0;  // Bytes
  char detail[96] = "";         // Work
  int percent = -1;             // Work; -1 when the work cannot be counted
};

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
line_state g;
volatile sig_atomic_t g_drawn = 0;  // a line is on the terminal

const char kWipe[] = "\r\033[K";

void wipe_locked() {
  if (!g_drawn) return;
  (void)!write(2, kWipe, sizeof kWipe - 1);
  g_drawn = 0;
}

void draw_locked(double t) {
  char line[256];
  int len;
  if (g.kind == Kind::Bytes) {
    const double dt = t - g.phase_start;
    const double rate = dt > 0 ? (double)g.done / 1e6 / dt : 0;
    if (g.total > 0)
      len = snprintf(line, sizeof line, "\rbwts: %s %3d%%  %.1f MB/s\033[K", g.phase,
                     (int)(100 * g.done / g.total), rate);
    else
      len = snprintf(line, sizeof line, "\rbwts: %s %.1f MB  %.1f MB/s\033[K", g.phase,
                     (double)g.done / 1e6, rate);
  } else {
    char pct[16] = "";
    if (g.percent >= 0) snprintf(pct, sizeof pct, " %3d%%", g.percent);
    len = snprintf(line, sizeof line, "\rbwts: %s%s%s  %.1f s\033[K", g.phase, g.detail, pct,
                   t - g.start);
  }
  if (len <= 0) return;
  if ((size_t)len >= sizeof line) len = (int)sizeof line - 1;
  (void)!write(2, line, (size_t)len);
  g_drawn = 1;
  g.last_draw = t;
}

// Called with the lock held after the state changed.
void maybe_draw_locked(bool new_phase) {
  if (!g.show) return;
  const double t = seconds_now();
  if (t - g.start < kDelay) return;
  if (!new_phase && t - g.last_draw < kEvery) return;
  draw_locked(t);
}

// Keeps the elapsed time moving through phases that report nothing for long.
void *ticker(void *) {
  const struct timespec pause = {0, 250 * 1000 * 1000};
  for (;;) {
    nanosleep(&pause, nullptr);
    pthread_mutex_lock(&g_lock);
    const double t = seconds_now();
    if (g.show && g.phase && t - g.start >= kDelay && t - g.last_draw >= kTick) draw_locked(t);
    pthread_mutex_unlock(&g_lock);
  }
  return nullptr;
}

// Starts a phase (when the label changes) and takes its figures.
bool enter_locked(const char *phase, Kind kind) {
  const bool new_phase = phase != g.phase;
  if (new_phase) {
    g.phase = phase;
    g.phase_start = seconds_now();
  }
  g.kind = kind;
  return new_phase;
}

}  // namespace

double seconds_now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

void progress_init() { g.start = seconds_now(); }

void progress_show(bool show) {
  pthread_mutex_lock(&g_lock);
  g.show = show;
  if (!show) wipe_locked();
  if (show && !g.ticker) {
    // The ticker must not take the fatal signals meant for the run: they are
    // handled on the main thread, which holds them off at the right moments.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_t t;
    if (pthread_create(&t, nullptr, ticker, nullptr) == 0) {
      pthread_detach(t);
      g.ticker = true;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  pthread_mutex_unlock(&g_lock);
}

void progress_stop() { progress_show(false); }

void progress_wipe_from_signal() {
  if (g_drawn) (void)!write(2, kWipe, sizeof kWipe - 1);
}

void progress_bytes(const char *phase, int64_t done, int64_t total) {
  pthread_mutex_lock(&g_lock);
  const bool new_phase = enter_locked(phase, Kind::Bytes);
  g.done = done;
  g.total = total;
  maybe_draw_locked(new_phase);
  pthread_mutex_unlock(&g_lock);
}

void progress_work(const char *phase, const char *detail, int percent) {
  pthread_mutex_lock(&g_lock);
  // A label or a percentage that appears is drawn at once; a percentage that
  // moves waits its turn.
  const bool new_detail = strcmp(detail, g.detail) != 0 || (percent >= 0) != (g.percent >= 0);
  const bool new_phase = enter_locked(phase, Kind::Work);
  snprintf(g.detail, sizeof g.detail, "%s", detail);
  g.percent = percent;
  maybe_draw_locked(new_phase || new_detail);
  pthread_mutex_unlock(&g_lock);
}

// The inverse's length, of which its walk reports the rows done.
int64_t g_inverse_length = 0;
// The level being sorted: its label and its length, of which its scans report
// the part done.
char g_sort_detail[96];
int64_t g_sort_length = 0;

namespace {

int progress_transform(void *, int32_t phase, int32_t level, int64_t length) {
  switch (phase) {
    case BWTS_PHASE_FACTOR: progress_work("factorising", "", -1); break;
    case BWTS_PHASE_SORT:
      snprintf(g_sort_detail, sizeof g_sort_detail, " level %d (%.1f M symbols)", (int)level,
               (double)length / 1e6);
      g_sort_length = length;
      progress_work("sorting", g_sort_detail, -1);
      break;
    case BWTS_PHASE_SORT_UP:
      snprintf(g_sort_detail, sizeof g_sort_detail,
               " level %d on the way back up (%.1f M symbols)", (int)level, (double)length / 1e6);
      g_sort_length = length;
      progress_work("sorting", g_sort_detail, -1);
      break;
    case BWTS_PHASE_SORT_SCAN:
      if (g_sort_length > 0)
        progress_work("sorting", g_sort_detail, (int)(100 * length / g_sort_length));
      break;
    case BWTS_PHASE_EMIT: progress_work("emitting", "", -1); break;
    case BWTS_PHASE_INVERSE:
      g_inverse_length = length;
      progress_work("decoding", "", -1);
      break;
    case BWTS_PHASE_WALK:
      progress_work("decoding", ", walking the cycles",
                    g_inverse_length > 0 ? (int)(100 * length / g_inverse_length) : -1);
      break;
    default: break;  // a phase this program does not know: the line stays
  }
  return 0;
}

}  // namespace

bwts_params transform_params(int32_t threads) {
  bwts_params p = BWTS_PARAMS_INIT;
  p.threads = threads;
  p.progress = progress_transform;
  return p;
}

void print_summary(int64_t bytes, bool inverse) {
  const double spent = seconds_now() - g.start;
  struct rusage ru;
  const double peak_mb = getrusage(RUSAGE_SELF, &ru) == 0 ? (double)ru.ru_maxrss * 1024 / 1e6 : 0;
  fprintf(stderr, "bwts: %s %lld bytes in %.2f s, %.1f MB/s, peak memory %.1f MB\n",
          inverse ? "decoded" : "encoded", (long long)bytes, spent,
          spent > 0 ? (double)bytes / 1e6 / spent : 0.0, peak_mb);
}

}  // namespace cli
