// bwts - command-line filter: bijective BWT of a whole file, or its inverse.
// The usage lines are kUsage in args.cpp.
//
// The arguments are read in args.cpp, the output-file transaction is in
// output.cpp and the progress line in progress.cpp; this file reads the
// input, runs the library and writes the result.
// The work array is as narrow as the input allows: the library's int32_t
// entry points below 2^31 bytes (4 bytes of work per byte), the uint32_t ones
// from 2^31 to 2^32 - 1 bytes (still 4), the 64-bit ones from 2^32 bytes on
// (8); all three give the same output.
// A missing path or "-" is the standard stream. Raw bytes on both sides; the
// output is exactly as long as the input. Every failure prints one line
// "bwts: ..." on standard error and exits 1.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/by_width.h"
#include "bwts.h"
#include "cli/args.h"
#include "cli/collection_run.h"
#include "cli/common.h"
#include "cli/input.h"
#include "cli/output.h"
#include "cli/progress.h"

namespace cli {

namespace {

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

// Binary data on a terminal is never what was meant unless asked for with
// -f: refused before anything is read, with the ways to get the result.
// Typed input when the direction word names a file is a misreading too: the
// program would only wait.
void refuse_terminals(const options &opt, const bool closed[3], const char *hint) {
  const std::string why = *hint ? std::string("; ") + hint : "";
  if (!opt.out_path && !opt.force && !closed[1] && isatty(1))
    fail("not writing the %s to a terminal: name OUTPUT, redirect it (> FILE), or force it with "
         "-f%s",
         opt.inverse ? "decoded bytes" : "transform", why.c_str());
  if (!opt.in_path && direction_names_file(opt) && !closed[0] && isatty(0))
    fail("standard input is a terminal: not waiting for typed input%s", why.c_str());
}

}  // namespace

namespace {

// Both transforms run in place: the result replaces the input bytes.
template <class W>
void transform(uint8_t *data, int64_t n, bool inverse, int32_t threads) {
  W *work = static_cast<W *>(alloc_large(sizeof(W) * (size_t)n));
  if (!work)
    fail("cannot allocate %lld bytes of work memory: %s", (long long)(sizeof(W) * n),
         strerror(ENOMEM));
  const bwts_params p = transform_params(threads);
  const bwts::by_width::length_t<W> len = (bwts::by_width::length_t<W>)n;
  const int32_t status = inverse ? bwts::by_width::inverse(data, data, work, len, &p)
                                 : bwts::by_width::forward(data, data, work, len, &p);
  free(work);
  const char *which = inverse ? "inverse" : "forward";
  if (status == BWTS_ERROR_MEMORY) fail("%s transform failed: %s", which, strerror(ENOMEM));
  if (status != BWTS_OK) fail("%s transform failed with status %lld", which, (long long)status);
}

bool is_terminal(int fd, bool closed) { return !closed && isatty(fd); }

// Standard output on the very terminal of standard error: the line would
// share the screen line with the result, and its wipe would erase it.
bool same_terminal(int a, int b) {
  struct stat sa, sb;
  return isatty(a) && isatty(b) && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 &&
         S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

}  // namespace
}  // namespace cli

int main(int argc, char **argv) {
  using namespace cli;
  bool closed[3];
  guard_standard_fds(closed);
  catch_fatal_signals();
  const options opt = parse_args(argc, argv, closed[1]);
  if (opt.done) return 0;
  // A failure removes the temporary output and wipes the progress line.
  at_failure(progress_stop);
  at_failure(abandon_output);
  progress_init();
  char hint[1024];
  direction_hint(opt, argc, argv, hint, sizeof hint);
  refuse_terminals(opt, closed, hint);

  // Without --collection there is no index: taking it silently would leave
  // a caller waiting for one that never comes.
  if (opt.index_path && !opt.collection) fail("--index FILE needs --collection");
  if (opt.collection) {
    progress_show(!opt.quiet && is_terminal(2, closed[2]));
    const int64_t bytes = run_collection(opt, closed);
    progress_stop();
    if (opt.verbose) print_summary(bytes, opt.inverse);
    return 0;
  }
  int64_t in_size = 0;
  const stream in = open_input(opt.in_path, closed[0], hint, &in_size);
  const stream out = open_output(opt.out_path, closed[1], in);
  if (*hint) fprintf(stderr, "bwts: note: %s\n", hint);
  const bool stdin_terminal = !opt.in_path && is_terminal(0, closed[0]);
  if (stdin_terminal && !opt.quiet && !closed[2])
    fprintf(stderr, "bwts: reading standard input from the terminal; end it with Ctrl-D\n");
  // A line while the user types would mix with the typing: it starts after.
  const bool show = !opt.quiet && is_terminal(2, closed[2]) && !same_terminal(out.fd, 2);
  progress_show(show && !stdin_terminal);
  int64_t length = 0;
  uint8_t *data = read_all(in, in_size, &length);
  if (in.path) close(in.fd);
  progress_show(show);

  if (length < kWideFrom)
    transform<int32_t>(data, length, opt.inverse, opt.threads);
  else if (length < kU32Until)
    transform<uint32_t>(data, length, opt.inverse, opt.threads);
  else
    transform<int64_t>(data, length, opt.inverse, opt.threads);
  // Output that may reach a terminal (a pipe, a device) must not be wiped
  // with the line: the line goes before the first byte of it.
  const bool to_file = out.have_st && S_ISREG(out.st.st_mode);
  if (!to_file && !out.target) progress_stop();
  write_all(out.fd, out.name, data, length, true);
  free(data);
  close_output(out);
  progress_stop();
  if (opt.verbose) print_summary(length, opt.inverse);
  return 0;
}
