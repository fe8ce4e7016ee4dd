// bwts - command-line filter: bijective BWT of a whole file, or its inverse.
//
//   bwts [-d | -e | -z] [-q] [-v] [-T N] [--] [INPUT [OUTPUT]]
//   bwts DIRECTION [INPUT [OUTPUT]]
//
// With options, -d decodes (inverse transform) and -e or -z encodes, the
// default; -q hides the progress line, -v adds a summary at the end, -T sets
// the threads (all cores by default).
// Inputs of 2^31 bytes and more take the library's 64-bit entry points.
// Without them, a first word beginning with a lower-case 'd' decodes
// and any other encodes. A missing path or "-" is the standard stream. Raw
// bytes on both sides; the output is exactly as long as the input. Every
// failure prints one line "bwts: ..." on standard error and exits 1.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bwts.h"
#include "cli/collection.h"

namespace {

// Below this, the 32-bit entry points: half the work memory.
const int64_t kWideFrom = (int64_t)INT32_MAX + 1;
// No real limit: only keeps byte counts far from overflowing size_t.
const int64_t kMaxInput = (int64_t)1 << 56;
const long kMaxThreadsAsked = 1024;   // the library uses at most 64 anyway

// A regular output file is written to a private temporary file next to it,
// which replaces it only once complete. Until then, any failure or signal
// removes the temporary file, so the old content survives an interrupted run.
// Two slots: the collection mode writes an index file beside its output.
char g_temp_path[2][PATH_MAX + 16];
volatile sig_atomic_t g_temp_live[2] = {0, 0};
volatile sig_atomic_t g_line_drawn = 0;  // a progress line is on the terminal

extern "C" void remove_temp_and_die(int sig) {
  for (int k = 0; k < 2; ++k)
    if (g_temp_live[k]) unlink(g_temp_path[k]);
  if (g_line_drawn) (void)!write(2, "\r\033[K", 4);
  raise(sig);  // the handler was reset to the default: die of the same signal
}

const int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Signals a caller has set to be ignored (nohup, a background job) stay ignored.
void catch_fatal_signals() {
  for (int sig : kFatalSignals) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = remove_temp_and_die;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

// Holds off the fatal signals while the temporary file changes state, so that
// the handler never sees a name that is half set or already renamed.
struct signals_held {
  sigset_t old;
  signals_held() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kFatalSignals) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &old);
  }
  ~signals_held() { sigprocmask(SIG_SETMASK, &old, nullptr); }
};

// The progress line: on a terminal only, after a short delay so that quick
// runs never flash it, redrawn at most ten times a second or when the phase
// changes, and wiped before anything else is printed.
struct progress_state {
  bool show = false;     // standard error is a terminal and -q was not given
  double start = 0, phase_start = 0, last_draw = 0;
  const char *phase = nullptr;
};
progress_state g_progress;

const double kProgressDelay = 0.25, kProgressEvery = 0.1;

double seconds_now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

void progress_clear() {
  if (!g_line_drawn) return;
  (void)!write(2, "\r\033[K", 4);
  g_line_drawn = 0;
}

// `detail` follows the phase name: a percentage, an amount, a rate.
void progress_draw(const char *phase, bool new_phase, const char *fmt, ...) {
  if (!g_progress.show) return;
  const double t = seconds_now();
  if (new_phase) g_progress.phase_start = t;
  if (t - g_progress.start < kProgressDelay) return;
  if (!new_phase && phase == g_progress.phase && t - g_progress.last_draw < kProgressEvery) return;
  g_progress.phase = phase;
  g_progress.last_draw = t;
  char detail[128];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(detail, sizeof detail, fmt, ap);
  va_end(ap);
  char line[200];
  const int len = snprintf(line, sizeof line, "\rbwts: %s%s\033[K", phase, detail);
  if (len > 0) (void)!write(2, line, (size_t)len < sizeof line ? (size_t)len : sizeof line - 1);
  g_line_drawn = 1;
}

double mb_per_s(int64_t bytes, double since) {
  const double dt = seconds_now() - since;
  return dt > 0 ? (double)bytes / 1e6 / dt : 0;
}

// Reading or writing: a percentage when the total is known, else an amount.
void progress_bytes(const char *phase, bool new_phase, int64_t done, int64_t total) {
  if (!g_progress.show) return;
  const double rate = new_phase ? 0 : mb_per_s(done, g_progress.phase_start);
  if (total > 0)
    progress_draw(phase, new_phase, " %3d%%  %.1f MB/s", (int)(100 * done / total), rate);
  else
    progress_draw(phase, new_phase, " %.1f MB  %.1f MB/s", (double)done / 1e6, rate);
}

// The library's phase reports, during the transform.
extern "C" void progress_transform64(void *, int32_t phase, int32_t level, int64_t length) {
  const double spent = seconds_now() - g_progress.start;
  switch (phase) {
    case BWTS_PHASE_FACTOR: progress_draw("factorising", true, "  %.1f s", spent); break;
    case BWTS_PHASE_SORT:
      progress_draw("sorting", true, " level %d (%.1f M symbols)  %.1f s", (int)level,
                    (double)length / 1e6, spent);
      break;
    case BWTS_PHASE_EMIT: progress_draw("emitting", true, "  %.1f s", spent); break;
    default: progress_draw("decoding", true, "  %.1f s", spent); break;
  }
}

extern "C" void progress_transform(void *user, int32_t phase, int32_t level, int32_t length) {
  progress_transform64(user, phase, level, length);
}

[[noreturn]] void fail(const char *fmt, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  {
    signals_held hold;
    for (int k = 0; k < 2; ++k) {
      if (g_temp_live[k]) unlink(g_temp_path[k]);
      g_temp_live[k] = 0;
    }
  }
  progress_clear();
  fprintf(stderr, "bwts: %s\n", line);
  exit(1);
}

bool is_stdio_path(const char *p) { return p == nullptr || strcmp(p, "-") == 0; }

// One of the two ends of the run: a named file or a standard stream.
struct stream {
  int fd = -1;
  const char *path = nullptr;  // nullptr: the standard stream
  const char *name = nullptr;  // for messages
  struct stat st {};
  bool have_st = false;
  // Regular output only: written to g_temp_path[slot], renamed over `target`.
  int slot = 0;
  const char *target = nullptr;
  bool replaces = false;  // target exists: take over its owner and mode
  mode_t mode = 0;
};

// Keeps fds 0-2 occupied so that opening a file never lands on them, and
// remembers which were closed so that using a closed stream is reported.
void guard_standard_fds(bool closed[3]) {
  for (int fd = 0; fd < 3; ++fd) {
    closed[fd] = fcntl(fd, F_GETFD) < 0 && errno == EBADF;
    if (closed[fd]) {
      // Read-only, so that a write to a closed output stream still fails.
      int nul = open("/dev/null", O_RDONLY);
      if (nul != fd && nul >= 0) close(nul);
    }
  }
}

// Large buffers are aligned to 2 MiB and asked for transparent huge pages:
// both transforms make random accesses all over them, and huge pages spare
// most of the TLB misses. Only the whole huge pages are asked for: a last
// one that the buffer fills in part would count in full against the memory
// used. Released with free().
void *alloc_large(size_t bytes) {
  const size_t huge = (size_t)2 << 20;
  if (bytes < 2 * huge) return malloc(bytes ? bytes : 1);
  void *p = nullptr;
  if (posix_memalign(&p, huge, bytes) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
  (void)madvise(p, bytes / huge * huge, MADV_HUGEPAGE);
#endif
  return p;
}

bool same_file(const stream &a, const stream &b) {
  return a.have_st && b.have_st && S_ISREG(a.st.st_mode) && S_ISREG(b.st.st_mode) &&
         a.st.st_dev == b.st.st_dev && a.st.st_ino == b.st.st_ino;
}

// Opens the input and finds how many bytes it holds from where it stands
// (standard input may have been partly consumed by the caller); 0 when it is
// not a regular file and so has no size.
stream open_input(const char *path, bool closed, int64_t *size) {
  stream in;
  in.path = path;
  in.name = path ? path : "standard input";
  in.fd = 0;
  if (path) {
    in.fd = open(path, O_RDONLY);
    if (in.fd < 0) fail("cannot open input %s: %s", path, strerror(errno));
  } else if (closed) {
    fail("cannot read standard input: it is closed");
  }
  if (fstat(in.fd, &in.st) != 0) fail("cannot read %s: %s", in.name, strerror(errno));
  in.have_st = true;
  if (S_ISDIR(in.st.st_mode)) fail("cannot read %s: %s", in.name, strerror(EISDIR));
  *size = 0;
  if (S_ISREG(in.st.st_mode)) {
    const off_t at = lseek(in.fd, 0, SEEK_CUR);
    *size = (int64_t)in.st.st_size - (at > 0 ? (int64_t)at : 0);
    if (*size < 0) *size = 0;
  }
  if (*size > kMaxInput)
    fail("%s is too large: %lld bytes, inputs are limited to %lld bytes", in.name,
         (long long)*size, (long long)kMaxInput);
  return in;
}

// Opens a private temporary file in the folder of `target` (mode 0600, as
// mkstemp makes it). A failure here is reported as the output's, since it
// means the output cannot be written there.
int open_temp(const char *target, const char *name, int slot) {
  char *temp = g_temp_path[slot];
  const char *slash = strrchr(target, '/');
  const int dir_len = slash ? (int)(slash - target) + 1 : 0;
  if (snprintf(temp, sizeof g_temp_path[slot], "%.*s.bwts-XXXXXX", dir_len, target) >=
      (int)sizeof g_temp_path[slot])
    fail("cannot open output %s: %s", name, strerror(ENAMETOOLONG));
  signals_held hold;
  const int fd = mkstemp(temp);
  if (fd < 0) fail("cannot open output %s: %s", name, strerror(errno));
  g_temp_live[slot] = 1;
  return fd;
}

// Opens the output before reading so that a bad path fails fast, and refuses
// the input itself. A regular file (or a new one) goes through a temporary
// file; a device, pipe or terminal is written directly.
stream open_output(const char *path, bool closed, const stream &in, int slot = 0) {
  stream out;
  out.slot = slot;
  out.path = path;
  out.name = path ? path : "standard output";
  if (path) {
    if (path[0] == '\0') fail("cannot open output %s: %s", path, strerror(ENOENT));
    out.have_st = stat(path, &out.st) == 0;
    if (!out.have_st && errno != ENOENT) fail("cannot open output %s: %s", path, strerror(errno));
    if (same_file(in, out)) fail("input and output are the same file: %s", path);
    if (out.have_st && S_ISDIR(out.st.st_mode))
      fail("cannot open output %s: %s", path, strerror(EISDIR));
    if (out.have_st && !S_ISREG(out.st.st_mode)) {
      out.fd = open(path, O_WRONLY | O_TRUNC);
      if (out.fd < 0) fail("cannot open output %s: %s", path, strerror(errno));
      return out;
    }
    if (path[strlen(path) - 1] == '/') fail("cannot open output %s: %s", path, strerror(EISDIR));
    // A file that may not be written is not replaced either.
    if (out.have_st && access(path, W_OK) != 0)
      fail("cannot open output %s: %s", path, strerror(errno));
    // A symbolic link stays a link: the file it points to is replaced.
    static char resolved[2][PATH_MAX];
    out.target = out.have_st && realpath(path, resolved[slot]) ? resolved[slot] : path;
    out.replaces = out.have_st;
    if (out.replaces) {
      out.mode = out.st.st_mode & 07777;
    } else {
      const mode_t mask = umask(0);
      umask(mask);
      out.mode = 0666 & ~mask;
    }
    out.fd = open_temp(out.target, path, slot);
    return out;
  }
  if (closed) fail("cannot write standard output: it is closed");
  out.fd = 1;
  out.have_st = fstat(1, &out.st) == 0;
  // Redirected onto the input: an empty input has nothing left to lose.
  if (same_file(in, out) && in.st.st_size > 0)
    fail("input and output are the same file: %s", in.name);
  return out;
}

// Reads the whole stream. A regular file is read into a buffer of its size;
// anything else (or a file that grows) into a growing buffer. When the buffer
// is full, one byte is probed before growing it, so that an exactly sized
// buffer stays as it is.
uint8_t *read_all(const stream &in, int64_t size_hint, int64_t *length) {
  progress_bytes("reading", true, 0, size_hint);
  int64_t cap = size_hint > 0 ? size_hint : 1 << 16;
  if (cap > kMaxInput) cap = kMaxInput;
  uint8_t *buf = static_cast<uint8_t *>(size_hint > 0 ? alloc_large((size_t)cap) : malloc((size_t)cap));
  if (!buf) fail("cannot allocate %lld bytes for the input: %s", (long long)cap, strerror(ENOMEM));
  int64_t len = 0;
  uint8_t probe;
  for (;;) {
    const bool full = len == cap;
    // Chunks of 16 MiB keep the progress line moving at no measurable cost.
    const size_t want = full ? 1 : (size_t)(cap - len < (1 << 24) ? cap - len : 1 << 24);
    const ssize_t got = read(in.fd, full ? &probe : buf + len, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail("cannot read %s: %s", in.name, strerror(errno));
    }
    if (got == 0) break;
    if (full) {
      if (cap >= kMaxInput)
        fail("%s is too large: inputs are limited to %lld bytes", in.name, (long long)kMaxInput);
      int64_t grown = cap < (1 << 20) ? cap * 4 : cap + cap / 2;
      if (grown > kMaxInput) grown = kMaxInput;
      uint8_t *more = static_cast<uint8_t *>(realloc(buf, (size_t)grown));
      if (!more) {
        free(buf);
        fail("cannot allocate %lld bytes for the input: %s", (long long)grown, strerror(ENOMEM));
      }
      buf = more;
      cap = grown;
      buf[len] = probe;
    }
    len += got;
    progress_bytes("reading", false, len, size_hint);
  }
  if (size_hint > 0 && len < size_hint)
    fail("short read on %s: %lld of %lld bytes", in.name, (long long)len, (long long)size_hint);
  *length = len;
  return buf;
}

void write_all(int fd, const char *name, const uint8_t *p, int64_t n, bool progress = false) {
  const int64_t total = n;
  if (progress) progress_bytes("writing", true, 0, total);
  while (n > 0) {
    size_t chunk = n > (1 << 24) ? (size_t)1 << 24 : (size_t)n;
    ssize_t put = write(fd, p, chunk);
    if (put < 0) {
      if (errno == EINTR) continue;
      fail("cannot write %s: %s", name, strerror(errno));
    }
    if (put == 0) fail("cannot write %s: no progress", name);
    p += put;
    n -= put;
    if (progress) progress_bytes("writing", false, total - n, total);
  }
}

const char kSynopsis[] =
    "bwts [-d | -e | -z] [-q] [-v] [-T N] [--] [INPUT [OUTPUT]]  or  bwts DIRECTION [INPUT [OUTPUT]]";

void print_text(const char *text, bool stdout_closed) {
  if (stdout_closed) fail("cannot write standard output: it is closed");
  write_all(1, "standard output", reinterpret_cast<const uint8_t *>(text), (int64_t)strlen(text));
}

void print_help(bool stdout_closed) {
  char text[4096];
  snprintf(text, sizeof text,
           "usage: bwts [-d | -e | -z] [-q] [-v] [-T N] [--] [INPUT [OUTPUT]]\n"
           "       bwts DIRECTION [INPUT [OUTPUT]]\n"
           "       bwts [-d] --collection [FORMAT] [--index FILE] [options] [INPUT [OUTPUT]]\n"
           "Bijective Burrows-Wheeler transform of a whole file, or its inverse.\n"
           "\n"
           "  -d         decode (inverse transform)\n"
           "  -e, -z     encode (forward transform), the default\n"
           "  -q         no progress line (shown only when standard error is a terminal)\n"
           "  -v         a summary on standard error at the end: bytes, time, speed, memory\n"
           "  -T, --threads N\n"
           "             threads: 0 (the default) uses every core, 1 one; the\n"
           "             output is the same for every N\n"
           "  --collection FORMAT\n"
           "             the extended transform of the strings INPUT holds, cut by\n"
           "             FORMAT: lines (one string a line), fasta or fastq; OUTPUT\n"
           "             gets the transform alone, the index file all the rest.\n"
           "             With -d (no FORMAT needed): the original file back, byte\n"
           "             for byte, from the transform and its index\n"
           "  --index FILE\n"
           "             the index file: OUTPUT.idx, or INPUT.idx with -d, by\n"
           "             default; needed when that stream is standard\n"
           "  --         end of options: the words after it are paths\n"
           "  -h, --help this text;  --version  the version\n"
           "  DIRECTION  a first word that does not begin with '-': a word beginning\n"
           "             with 'd' decodes, any other encodes\n"
           "\n"
           "INPUT and OUTPUT default to standard input and output; '-' names them.\n"
           "A named OUTPUT file is replaced only once the whole result is written.\n"
           "The output is exactly as long as the input, of any length. The whole\n"
           "input is held in memory: about 5.5 bytes per input byte in all, 9.5 from\n"
           "2 GiB (2^31 bytes) on, where the work array is 64-bit.\n"
           "Exit status: 0 when all output was written, 1 on any failure.\n"
           "\n"
           "Example: bwts -e big.txt big.bwts && bwts -d big.bwts | cmp - big.txt\n"
           "Collections: bwts --collection fasta seqs.fa seqs.ebwt && \\\n"
           "             bwts -d --collection seqs.ebwt | cmp - seqs.fa\n");
  print_text(text, stdout_closed);
}

struct options {
  bool inverse = false;
  const char *in_path = nullptr;   // nullptr: standard input
  const char *out_path = nullptr;  // nullptr: standard output
  bool quiet = false;              // -q
  bool verbose = false;            // -v
  int32_t threads = 0;             // -T: 0 means every core
  bool done = false;               // help or version printed: nothing to run
  bool collection = false;         // --collection
  bool have_format = false;        // its FORMAT was given
  collection::format format = collection::format::lines;
  const char *index_path = nullptr;  // --index FILE
};

// A count of threads: decimal digits only, 0 to kMaxThreadsAsked.
int32_t parse_threads(const char *option, const char *word) {
  long value = 0;
  const char *p = word;
  for (; *p >= '0' && *p <= '9' && value <= kMaxThreadsAsked; ++p) value = value * 10 + (*p - '0');
  if (p == word || *p != '\0' || value > kMaxThreadsAsked)
    fail("bad number of threads for %s: '%s' (0 to %ld, 0 for every core)", option, word,
         kMaxThreadsAsked);
  return (int32_t)value;
}

void take_positional(options &o, int *count, const char *arg) {
  if (*count == 2) fail("too many arguments, starting at '%s'; usage: %s", arg, kSynopsis);
  (*count == 0 ? o.in_path : o.out_path) = is_stdio_path(arg) ? nullptr : arg;
  ++*count;
}

// Two forms. A first word not beginning with '-' is the direction of the
// original interface: its first byte 'd' decodes, then INPUT and OUTPUT, and
// nothing is taken for an option. Otherwise the words are options until "--",
// and the others (a lone "-" among them) are INPUT and OUTPUT. A lone "-"
// first is refused: in the original form it encoded with INPUT and OUTPUT
// following, in this one it would be INPUT, so guessing could overwrite a file.
options parse_args(int argc, char **argv, bool stdout_closed) {
  options o;
  int count = 0;
  if (argc >= 2 && argv[1][0] != '-') {
    o.inverse = argv[1][0] == 'd';
    for (int i = 2; i < argc; ++i) take_positional(o, &count, argv[i]);
    return o;
  }
  if (argc >= 2 && strcmp(argv[1], "-") == 0)
    fail("'-' cannot come first: give the direction, as in 'bwts -e - OUTPUT'; usage: %s", kSynopsis);
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (options_end || a[0] != '-' || a[1] == '\0') {
      take_positional(o, &count, a);
    } else if (strcmp(a, "--") == 0) {
      options_end = true;
    } else if (strcmp(a, "-d") == 0) {
      o.inverse = true;
    } else if (strcmp(a, "-e") == 0 || strcmp(a, "-z") == 0) {
      o.inverse = false;
    } else if (strcmp(a, "-q") == 0) {
      o.quiet = true;
    } else if (strcmp(a, "-v") == 0) {
      o.verbose = true;
    } else if (strcmp(a, "-T") == 0 || strcmp(a, "--threads") == 0) {
      if (i + 1 == argc) fail("%s needs a number of threads; try 'bwts --help'", a);
      o.threads = parse_threads(a, argv[++i]);
    } else if (strcmp(a, "--collection") == 0 || strncmp(a, "--collection=", 13) == 0) {
      // FORMAT follows when encoding; decoding reads it from the index, so
      // there a word that names no format is a path.
      o.collection = true;
      const char *word = a[12] == '=' ? a + 13 : i + 1 < argc ? argv[i + 1] : nullptr;
      if (word && collection::parse_format(word, &o.format)) {
        o.have_format = true;
        if (a[12] != '=') ++i;
      } else if (a[12] == '=') {
        fail("unknown collection format '%s': lines, fasta or fastq", word);
      }
    } else if (strcmp(a, "--index") == 0 || strncmp(a, "--index=", 8) == 0) {
      if (a[7] == '=') {
        o.index_path = a + 8;
      } else {
        if (i + 1 == argc) fail("--index needs a file name; try 'bwts --help'");
        o.index_path = argv[++i];
      }
      if (o.index_path[0] == '\0') fail("--index needs a file name; try 'bwts --help'");
    } else if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
      print_help(stdout_closed);
      o.done = true;
      return o;
    } else if (strcmp(a, "--version") == 0) {
      print_text("bwts " BWTS_VERSION_STRING "\n", stdout_closed);
      o.done = true;
      return o;
    } else {
      fail("unknown option '%s'; try 'bwts --help'", a);
    }
  }
  return o;
}

// The library's entry points for each width of the work array.
int64_t run_forward(uint8_t *data, int32_t *work, int64_t n, int32_t threads) {
  return bwts_forward_mt_progress(data, data, work, (int32_t)n, threads, progress_transform,
                                  nullptr);
}
int64_t run_forward(uint8_t *data, int64_t *work, int64_t n, int32_t threads) {
  return bwts_forward64_mt_progress(data, data, work, n, threads, progress_transform64, nullptr);
}
int64_t run_inverse(uint8_t *data, int32_t *work, int64_t n, int32_t threads) {
  return bwts_inverse_mt(data, data, work, (int32_t)n, threads);
}
int64_t run_inverse(uint8_t *data, int64_t *work, int64_t n, int32_t threads) {
  return bwts_inverse64_mt(data, data, work, n, threads);
}

// Both transforms run in place: the result replaces the input bytes.
template <class Idx>
void transform(uint8_t *data, int64_t n, bool inverse, int32_t threads) {
  Idx *work = static_cast<Idx *>(alloc_large(sizeof(Idx) * (size_t)n));
  if (!work)
    fail("cannot allocate %lld bytes of work memory: %s", (long long)(sizeof(Idx) * n),
         strerror(ENOMEM));
  // The inverse has one phase, which the program reports itself.
  if (inverse && n >= 2) progress_transform64(nullptr, BWTS_PHASE_INVERSE, 0, n);
  const int64_t status =
      inverse ? run_inverse(data, work, n, threads) : run_forward(data, work, n, threads);
  free(work);
  const char *which = inverse ? "inverse" : "forward";
  if (status == BWTS_ERROR_MEMORY) fail("%s transform failed: %s", which, strerror(ENOMEM));
  if (status != BWTS_OK) fail("%s transform failed with status %lld", which, (long long)status);
}

// Closing is where a delayed write error shows; only then is the run a
// success, and only then does a temporary file replace the named output.
void close_output(const stream &out) {
  if (!out.path) {
    if (close(1) != 0 && errno != EINTR) fail("cannot close standard output: %s", strerror(errno));
    return;
  }
  if (!out.target) {
    if (close(out.fd) != 0) fail("cannot close %s: %s", out.path, strerror(errno));
    return;
  }
  // The owner can only be kept where the system allows it; the mode always.
  if (out.replaces) (void)!fchown(out.fd, out.st.st_uid, out.st.st_gid);
  if (fchmod(out.fd, out.mode) != 0) fail("cannot write %s: %s", out.path, strerror(errno));
  if (close(out.fd) != 0) fail("cannot close %s: %s", out.path, strerror(errno));
  signals_held hold;
  if (rename(g_temp_path[out.slot], out.target) != 0)
    fail("cannot write %s: %s", out.path, strerror(errno));
  g_temp_live[out.slot] = 0;
}

// Collection mode. The transform goes to OUTPUT as it is, and everything
// else to the index file; both are written through temporary files, so that
// a refused input or index leaves the old ones as they were.
std::string index_name(const options &o, const char *path, const char *flow) {
  if (o.index_path) return o.index_path;
  if (!path) fail("--collection with %s needs --index FILE", flow);
  return std::string(path) + ".idx";
}

template <class Idx>
Idx *alloc_work(int64_t n) {
  Idx *work = static_cast<Idx *>(alloc_large(sizeof(Idx) * (size_t)(n > 0 ? n : 1)));
  if (!work)
    fail("cannot allocate %lld bytes of work memory: %s", (long long)(sizeof(Idx) * n),
         strerror(ENOMEM));
  return work;
}

int64_t collection_forward(const uint8_t *T, const int32_t *len, int64_t count, uint8_t *U,
                           int32_t *rows, int32_t *work, int32_t threads) {
  return bwts_collection_forward_mt(T, len, (int32_t)count, U, rows, work, threads);
}
int64_t collection_forward(const uint8_t *T, const int64_t *len, int64_t count, uint8_t *U,
                           int64_t *rows, int64_t *work, int32_t threads) {
  return bwts_collection_forward64_mt(T, len, count, U, rows, work, threads);
}
int64_t collection_inverse(const uint8_t *in, const int32_t *len, const int32_t *rows,
                           int64_t count, uint8_t *out, int32_t *work, int32_t threads) {
  return bwts_collection_inverse_mt(in, len, rows, (int32_t)count, out, work, threads);
}
int64_t collection_inverse(const uint8_t *in, const int64_t *len, const int64_t *rows,
                           int64_t count, uint8_t *out, int64_t *work, int32_t threads) {
  return bwts_collection_inverse64_mt(in, len, rows, count, out, work, threads);
}

// The transform of the strings, in place, and their rows into l.
template <class Idx>
void collection_encode(uint8_t *data, int64_t n, collection::layout &l, int32_t threads) {
  const size_t count = l.lengths.size();
  Idx *len = static_cast<Idx *>(malloc(sizeof(Idx) * (count + 1)));
  Idx *rows = static_cast<Idx *>(malloc(sizeof(Idx) * (count + 1)));
  if (!len || !rows) fail("cannot allocate the rows of %zu strings: %s", count, strerror(ENOMEM));
  for (size_t i = 0; i < count; ++i) len[i] = (Idx)l.lengths[i];
  Idx *work = alloc_work<Idx>(n);
  if (n >= 2) progress_transform64(nullptr, BWTS_PHASE_SORT, 0, n);
  const int64_t status = collection_forward(data, len, (int64_t)count, data, rows, work, threads);
  free(work);
  if (status == BWTS_ERROR_MEMORY) fail("forward transform failed: %s", strerror(ENOMEM));
  if (status != BWTS_OK) fail("forward transform failed with status %lld", (long long)status);
  l.rows.assign(rows, rows + count);
  free(len);
  free(rows);
}

template <class Idx>
void collection_decode(uint8_t *data, int64_t n, const collection::layout &l, int32_t threads) {
  const size_t count = l.lengths.size();
  Idx *len = static_cast<Idx *>(malloc(sizeof(Idx) * (count + 1)));
  Idx *rows = static_cast<Idx *>(malloc(sizeof(Idx) * (count + 1)));
  if (!len || !rows) fail("cannot allocate the rows of %zu strings: %s", count, strerror(ENOMEM));
  for (size_t i = 0; i < count; ++i) {
    len[i] = (Idx)l.lengths[i];
    rows[i] = (Idx)l.rows[i];
  }
  Idx *work = alloc_work<Idx>(n);
  if (n >= 2) progress_transform64(nullptr, BWTS_PHASE_INVERSE, 0, n);
  const int64_t status = collection_inverse(data, len, rows, (int64_t)count, data, work, threads);
  free(work);
  free(len);
  free(rows);
  if (status != BWTS_OK) fail("inverse transform failed with status %lld", (long long)status);
}

int64_t run_collection(const options &o, const bool closed[3]) {
  int64_t in_size = 0;
  const stream in = open_input(o.in_path, closed[0], &in_size);
  if (!o.inverse) {
    if (!o.have_format) fail("--collection needs a format: lines, fasta or fastq");
    const std::string idx_path = index_name(o, o.out_path, "standard output");
    const stream out = open_output(o.out_path, closed[1], in);
    if (o.out_path && strcmp(o.out_path, idx_path.c_str()) == 0)
      fail("the index and the output are the same file: %s", o.out_path);
    const stream idx = open_output(idx_path.c_str(), closed[1], in, 1);
    if (same_file(out, idx)) fail("the index and the output are the same file: %s", idx.name);
    int64_t size = 0;
    uint8_t *data = read_all(in, in_size, &size);
    if (in.path) close(in.fd);
    collection::layout l;
    int64_t n = 0;
    const std::string error = collection::split(o.format, data, size, &n, &l);
    if (!error.empty()) fail("%s: %s", in.name, error.c_str());
    if (n < kWideFrom && (int64_t)l.lengths.size() < kWideFrom)
      collection_encode<int32_t>(data, n, l, o.threads);
    else
      collection_encode<int64_t>(data, n, l, o.threads);
    const std::vector<uint8_t> index = collection::write_index(l);
    write_all(out.fd, out.name, data, n, true);
    free(data);
    write_all(idx.fd, idx.name, index.data(), (int64_t)index.size());
    close_output(idx);
    close_output(out);
    return size;
  }
  const std::string idx_path = index_name(o, o.in_path, "standard input");
  int64_t idx_size = 0;
  const stream idx = open_input(idx_path.c_str(), false, &idx_size);
  const stream out = open_output(o.out_path, closed[1], in);
  if (same_file(idx, out)) fail("the index and the output are the same file: %s", idx.name);
  int64_t n = 0;
  uint8_t *data = read_all(in, in_size, &n);
  if (in.path) close(in.fd);
  int64_t index_bytes = 0;
  uint8_t *index = read_all(idx, idx_size, &index_bytes);
  close(idx.fd);
  collection::layout l;
  const std::string error = collection::read_index(index, index_bytes, n, &l);
  free(index);
  if (!error.empty()) fail("index %s: %s", idx.name, error.c_str());
  if (n < kWideFrom && (int64_t)l.lengths.size() < kWideFrom)
    collection_decode<int32_t>(data, n, l, o.threads);
  else
    collection_decode<int64_t>(data, n, l, o.threads);
  uint8_t *file = static_cast<uint8_t *>(alloc_large((size_t)l.original_size));
  if (!file)
    fail("cannot allocate %lld bytes for the output: %s", (long long)l.original_size,
         strerror(ENOMEM));
  collection::join(l, data, file);
  free(data);
  if (collection::checksum(file, (int64_t)l.original_size) != l.original_checksum)
    fail("%s does not match index %s: the restored file fails its checksum", in.name, idx.name);
  write_all(out.fd, out.name, file, (int64_t)l.original_size, true);
  free(file);
  close_output(out);
  return (int64_t)l.original_size;
}

void print_summary(int64_t bytes, bool inverse) {
  const double spent = seconds_now() - g_progress.start;
  struct rusage ru;
  const double peak_mb = getrusage(RUSAGE_SELF, &ru) == 0 ? (double)ru.ru_maxrss * 1024 / 1e6 : 0;
  fprintf(stderr, "bwts: %s %lld bytes in %.2f s, %.1f MB/s, peak memory %.1f MB\n",
          inverse ? "decoded" : "encoded", (long long)bytes, spent,
          spent > 0 ? (double)bytes / 1e6 / spent : 0.0, peak_mb);
}

}  // namespace

int main(int argc, char **argv) {
  bool closed[3];
  guard_standard_fds(closed);
  catch_fatal_signals();
  const options opt = parse_args(argc, argv, closed[1]);
  if (opt.done) return 0;
  g_progress.start = seconds_now();
  g_progress.show = !opt.quiet && !closed[2] && isatty(2);

  if (opt.collection) {
    const int64_t bytes = run_collection(opt, closed);
    progress_clear();
    if (opt.verbose) print_summary(bytes, opt.inverse);
    return 0;
  }
  int64_t in_size = 0;
  const stream in = open_input(opt.in_path, closed[0], &in_size);
  const stream out = open_output(opt.out_path, closed[1], in);
  int64_t length = 0;
  uint8_t *data = read_all(in, in_size, &length);
  if (in.path) close(in.fd);

  if (length < kWideFrom)
    transform<int32_t>(data, length, opt.inverse, opt.threads);
  else
    transform<int64_t>(data, length, opt.inverse, opt.threads);
  write_all(out.fd, out.name, data, length, true);
  free(data);
  close_output(out);
  progress_clear();
  if (opt.verbose) print_summary(length, opt.inverse);
  return 0;
}
