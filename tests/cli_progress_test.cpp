// The progress line and the notes on a terminal, through a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bwts.h"
#include "support/cli_fixture.h"
#include "support/reference.h"

namespace {

namespace fs = std::filesystem;
using namespace cli_test;
using std::string;
using std::vector;

// Runs `args` with standard input a pipe that delivers `data` in two halves a
// while apart, so the run lasts long enough for the progress line, and
// standard error either a pseudo-terminal (returned: what the terminal got)
// or the file "err".
struct SlowRun {
  cli::Result result;
  string terminal;
};

SlowRun slow_run(const cli::Spawn &base, const string &data, bool tty) {
  SlowRun out;
  cli::Spawn s = base;
  int p[2];
  EXPECT_EQ(0, pipe2(p, O_CLOEXEC));
  s.in = cli::fd_stream(p[0]);
  int master = -1, slave = -1;
  if (tty) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master, 0);
    EXPECT_EQ(0, grantpt(master));
    EXPECT_EQ(0, unlockpt(master));
    slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(slave, 0);
    s.err = cli::fd_stream(slave);
  } else {
    slave = open((s.cwd + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    s.err = cli::fd_stream(slave);
  }
  cli::Child c = cli::start(s);
  close(p[0]);
  close(slave);
  const size_t half = data.size() / 2;
  EXPECT_EQ((ssize_t)half, write(p[1], data.data(), half));
  usleep(1000000);  // well past the delay before the line first shows
  EXPECT_EQ((ssize_t)(data.size() - half), write(p[1], data.data() + half, data.size() - half));
  close(p[1]);
  out.result = cli::finish(c, "");
  if (tty) {
    // Whatever the child wrote is still buffered; EIO once it is all read.
    char buf[4096];
    ssize_t got;
    while ((got = read(master, buf, sizeof buf)) > 0) out.terminal.append(buf, (size_t)got);
    close(master);
  }
  return out;
}

// On a terminal, one self-updating line (carriage returns, never a newline),
// wiped at the end; -q silences it; -v adds a one-line summary. When standard
// error is not a terminal there is no progress line, only the summary.
TEST_F(Cli, ProgressLineOnlyOnATerminal) {
  const string data = sample_bytes(200000, 9);
  const string encoded = lib_forward(data);
  const string kWipe = "\r\033[K";
  for (bool tty : {true, false}) {
    for (const char *flag : {"", "-q", "-v"}) {
      SCOPED_TRACE(string(tty ? "terminal" : "file") + " " + flag);
      unlink(path("out").c_str());
      vector<string> args = {"-e", "-", "out"};
      if (*flag) args.insert(args.begin(), flag);
      const SlowRun r = slow_run(spawn(args), data, tty);
      EXPECT_EQ(0, r.result.status) << describe(r.result);
      EXPECT_TRUE(get("out") == encoded);
      const string err = tty ? r.terminal : get("err");
      const bool progress = tty && string(flag) != "-q";
      const size_t summary_at = err.find("bwts: encoded 200000 bytes in ");
      if (string(flag) == "-v") {
        ASSERT_NE(string::npos, summary_at) << printable(err);
        const string summary = err.substr(summary_at);
        EXPECT_NE(string::npos, summary.find(" MB/s, peak memory ")) << printable(summary);
        EXPECT_EQ(summary.size() - 1, summary.find('\n')) << "one line, at the end";
      } else {
        EXPECT_EQ(string::npos, summary_at);
      }
      const string line = err.substr(0, summary_at == string::npos ? err.size() : summary_at);
      if (progress) {
        EXPECT_EQ(0u, line.find("\rbwts: reading")) << printable(line);
        EXPECT_EQ(line.size() - kWipe.size(), line.rfind(kWipe)) << "not wiped: " << printable(line);
        EXPECT_EQ(string::npos, line.find('\n')) << printable(line);
      } else {
        EXPECT_EQ("", line);
      }
    }
  }
}

// A failure on a terminal wipes the progress line before its message.
TEST_F(Cli, FailureWipesTheProgressLine) {
  // The output fails after reading, at a file-size limit.
  cli::Spawn limited = spawn({"-d", "-", "out"});
  limited.fsize_limit = 100;
  const SlowRun f = slow_run(limited, sample_bytes(1000, 2), true);
  EXPECT_EQ(1, f.result.status) << describe(f.result);
  const size_t msg = f.terminal.find("bwts: cannot write");
  ASSERT_NE(string::npos, msg) << printable(f.terminal);
  EXPECT_EQ(0u, f.terminal.find("\rbwts: reading")) << printable(f.terminal);
  EXPECT_EQ(msg - 4, f.terminal.rfind("\r\033[K", msg)) << printable(f.terminal);
  EXPECT_TRUE(NoResultIn("out"));
}

}  // namespace
