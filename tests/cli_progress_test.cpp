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
#include <regex>
#include <string>
#include <vector>

#include "bwts.h"
#include "support/cli_fixture.h"
#include "support/terminal.h"
#include "support/reference.h"

namespace {

// This file's suite, on the shared fixture.
class CliProgress : public cli_test::Cli {};

namespace fs = std::filesystem;
using namespace cli_test;
using std::string;
using std::vector;

// Runs `args` with standard input a pipe that delivers `data` in two halves a
// while apart, so the run lasts long enough for the progress line, and
// standard error either a pseudo-terminal (returned: what the terminal got)
// or the file `err_name`; with `out_too`, standard output is that terminal
// too. Started and finished apart, so that several runs can share the wait.
struct SlowRun {
  cli::Result result;
  string terminal;
};

struct SlowChild {
  cli::Child child;
  int feed = -1, master = -1;
  size_t half = 0;
};

SlowChild start_slow(const cli::Spawn &base, const string &data, bool tty,
                     const string &err_name = "err", bool out_too = false) {
  SlowChild c;
  cli::Spawn s = base;
  int p[2];
  EXPECT_EQ(0, pipe2(p, O_CLOEXEC));
  s.in = cli::fd_stream(p[0]);
  int slave = -1;
  if (tty) {
    const Terminal t = open_terminal();
    c.master = t.master;
    slave = t.slave;
    if (out_too) s.out = cli::fd_stream(slave);
  } else {
    slave = open((s.cwd + "/" + err_name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  s.err = cli::fd_stream(slave);
  c.child = cli::start(s);
  close(p[0]);
  close(slave);
  c.feed = p[1];
  c.half = data.size() / 2;
  EXPECT_EQ((ssize_t)c.half, write(c.feed, data.data(), c.half));
  return c;
}

SlowRun finish_slow(SlowChild &c, const string &data) {
  SlowRun out;
  EXPECT_EQ((ssize_t)(data.size() - c.half),
            write(c.feed, data.data() + c.half, data.size() - c.half));
  close(c.feed);
  out.result = cli::finish(c.child, "");
  // Whatever the child wrote to the terminal is still buffered.
  if (c.master >= 0) out.terminal = read_terminal(c.master);
  return out;
}

const useconds_t kPastTheDelay = 1000000;  // well past the delay before the line first shows

SlowRun slow_run(const cli::Spawn &base, const string &data, bool tty, bool out_too = false) {
  SlowChild c = start_slow(base, data, tty, "err", out_too);
  usleep(kPastTheDelay);
  return finish_slow(c, data);
}

const string kWipe = "\r\033[K";

// On a terminal, one self-updating line (carriage returns, never a newline),
// wiped at the end; -q silences it; -v adds a one-line summary. When standard
// error is not a terminal there is no progress line, only the summary. The
// six runs share one wait.
TEST_F(CliProgress, ProgressLineOnlyOnATerminal) {
  const string data = sample_bytes(200000, 9);
  const string encoded = lib_forward(data);
  struct Run {
    bool tty;
    const char *flag;
    SlowChild child;
  };
  vector<Run> runs;
  for (bool tty : {true, false}) {
    for (const char *flag : {"", "-q", "-v"}) {
      const string id = std::to_string(runs.size());
      vector<string> args = {"-e", "-", "out" + id};
      if (*flag) args.insert(args.begin(), flag);
      runs.push_back({tty, flag, start_slow(spawn(args), data, tty, "err" + id)});
    }
  }
  // And a decode, whose walk through the cycles shows a percentage.
  SlowChild decode = start_slow(spawn({"-d", "-", "decoded"}), encoded, true);
  usleep(kPastTheDelay);
  {
    SCOPED_TRACE("terminal -d");
    const SlowRun r = finish_slow(decode, encoded);
    EXPECT_EQ(0, r.result.status) << describe(r.result);
    EXPECT_TRUE(get("decoded") == data);
    EXPECT_NE(string::npos, r.terminal.find("\rbwts: decoding")) << printable(r.terminal);
    EXPECT_NE(string::npos, r.terminal.find("\rbwts: decoding, walking the cycles   0%"))
        << printable(r.terminal);
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    const Run &run = runs[i];
    const string id = std::to_string(i);
    const string flag = run.flag;
    SCOPED_TRACE(string(run.tty ? "terminal" : "file") + " " + flag);
    const SlowRun r = finish_slow(runs[i].child, data);
    EXPECT_EQ(0, r.result.status) << describe(r.result);
    EXPECT_TRUE(get("out" + id) == encoded);
    const string err = run.tty ? r.terminal : get("err" + id);
    const bool progress = run.tty && flag != "-q";
    const size_t summary_at = err.find("bwts: encoded 200000 bytes in ");
    if (flag == "-v") {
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
      // Past the delay every phase is drawn as it starts, the way down and
      // back up through the levels too.
      for (const char *phase : {"factorising", "sorting level 0 (", "sorting level 1 (",
                                "sorting level 0 on the way back up", "emitting", "writing"}) {
        EXPECT_NE(string::npos, line.find(string("\rbwts: ") + phase)) << phase;
      }
    } else {
      EXPECT_EQ("", line);
    }
  }
}

// A level long enough to report its scans shows how far it has come: on the
// way down at most half (the way back up is the other half), then from half
// on, never falling, never past 100 %.
TEST_F(CliProgress, ProgressLineShowsHowFarALongLevelHasCome) {
  const string data = sample_bytes(3 << 20, 4);  // past the 2 Mi symbols that report
  const SlowRun r = slow_run(spawn({"-e", "-", "out"}), data, true);
  EXPECT_EQ(0, r.result.status) << describe(r.result);
  EXPECT_TRUE(get("out") == lib_forward(data));
  for (const bool up : {false, true}) {
    SCOPED_TRACE(up ? "on the way back up" : "on the way down");
    const string way = up ? "on the way back up " : "";
    const std::regex shown(R"(\rbwts: sorting level 0 )" + way +
                           R"(\([0-9.]+ M symbols\) +([0-9]+)%)");
    vector<int> percents;
    for (std::sregex_iterator m(r.terminal.begin(), r.terminal.end(), shown), end; m != end; ++m)
      percents.push_back(std::stoi((*m)[1]));
    ASSERT_FALSE(percents.empty()) << printable(r.terminal, 2000);
    for (size_t i = 0; i < percents.size(); ++i) {
      EXPECT_GE(percents[i], up ? 50 : 1);
      EXPECT_LE(percents[i], up ? 100 : 50);
      if (i > 0) {
        EXPECT_GE(percents[i], percents[i - 1]);  // the ticker redraws the same
      }
    }
  }
}

// The line never shares a terminal with the result: when standard output is
// the terminal of standard error there is no line at all (its wipe would
// erase the result), and when it is a pipe, whose reader may show it on the
// terminal, the line is gone before the first byte is written.
TEST_F(CliProgress, ProgressLineLeavesTheResultAlone) {
  const string data = "banana and bananas\n";
  const string encoded = lib_forward(data);
  {
    SCOPED_TRACE("standard output on the same terminal");
    const SlowRun r = slow_run(spawn({"-ef"}), data, true, true);
    EXPECT_EQ(0, r.result.status) << describe(r.result);
    EXPECT_EQ(as_shown(encoded), r.terminal) << printable(r.terminal);
  }
  {
    SCOPED_TRACE("standard output a pipe");
    const SlowRun r = slow_run(spawn({"-e"}), data, true);
    EXPECT_TRUE(r.result.out == encoded);
    EXPECT_EQ(0u, r.terminal.find("\rbwts: reading")) << printable(r.terminal);
    EXPECT_EQ(r.terminal.size() - kWipe.size(), r.terminal.rfind(kWipe)) << printable(r.terminal);
    EXPECT_EQ(string::npos, r.terminal.find("writing")) << "drawn while the result goes out";
  }
}

// Typed at a terminal: "bwts", banana, Enter, Ctrl-D. The program says once
// that it reads the terminal and how to end, and the result stays on the
// screen after it.
TEST_F(CliProgress, TypedInputIsAnnouncedAndTheResultStays) {
  for (const char *flag : {"-ef", "-efq"}) {
    SCOPED_TRACE(flag);
    const Terminal t = open_terminal();
    cli::Spawn s = spawn({flag});
    s.in = s.out = s.err = cli::fd_stream(t.slave);
    cli::Child c = cli::start(s);
    close(t.slave);
    usleep(200000);
    ASSERT_EQ(7, write(t.master, "banana\n", 7));
    usleep(100000);
    ASSERT_EQ(1, write(t.master, "\x04", 1));  // Ctrl-D: the end of input
    const cli::Result r = cli::finish(c, "", 30);
    const string shown = read_terminal(t.master);
    EXPECT_EQ(0, r.status) << describe(r);
    const string note = "bwts: reading standard input from the terminal; end it with Ctrl-D\r\n";
    const size_t at = shown.find(note);
    if (string(flag) == "-efq") {
      EXPECT_EQ(string::npos, at) << printable(shown);
    } else {
      EXPECT_NE(string::npos, at) << printable(shown);
      EXPECT_EQ(at, shown.rfind(note)) << "said more than once";
    }
    const string result = as_shown(lib_forward("banana\n"));
    ASSERT_GE(shown.size(), result.size());
    EXPECT_EQ(result, shown.substr(shown.size() - result.size())) << printable(shown);
    EXPECT_EQ(string::npos, shown.find("\033[K")) << printable(shown);
  }
}

// While nothing reports (here the input stalls half way), the line still
// shows after the delay and is redrawn at least once a second.
TEST_F(CliProgress, ProgressLineTicksWhileNothingMoves) {
  const string data = sample_bytes(1000, 3);
  SlowChild c = start_slow(spawn({"-e", "-", "out"}), data, true);
  usleep(1300000);
  fcntl(c.master, F_SETFL, fcntl(c.master, F_GETFL) | O_NONBLOCK);
  string during;
  char buf[4096];
  ssize_t got;
  while ((got = read(c.master, buf, sizeof buf)) > 0) during.append(buf, (size_t)got);
  fcntl(c.master, F_SETFL, fcntl(c.master, F_GETFL) & ~O_NONBLOCK);
  size_t draws = 0;
  for (size_t at = during.find("\rbwts: reading"); at != string::npos;
       at = during.find("\rbwts: reading", at + 1))
    ++draws;
  EXPECT_GE(draws, 2u) << printable(during);
  const SlowRun r = finish_slow(c, data);
  EXPECT_EQ(0, r.result.status) << describe(r.result);
}

// A failure on a terminal wipes the progress line before its message.
TEST_F(CliProgress, FailureWipesTheProgressLine) {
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

// Collection mode shows the plain modes' phases: factorising (the least
// rotations), the levels of the sort and emitting on the way in, the walk's
// percentage on the way back.
TEST_F(CliProgress, CollectionModeShowsThePhases) {
  string lines;
  for (int k = 0; k < 4000; ++k) lines += sample_bytes(20 + k % 60, (uint64_t)k + 1) + "\n";
  for (char &c : lines)
    if (c != '\n') c = "ACGT"[(uint8_t)c % 4];
  SlowChild encode = start_slow(spawn({"--collection", "lines", "-", "t"}), lines, true);
  usleep(kPastTheDelay);
  const SlowRun e = finish_slow(encode, lines);
  ASSERT_EQ(0, e.result.status) << describe(e.result);
  for (const char *phase : {"factorising", "sorting level 0 (", "sorting level 1 (", "emitting",
                            "writing"}) {
    EXPECT_NE(string::npos, e.terminal.find(string("\rbwts: ") + phase))
        << phase << ": " << printable(e.terminal);
  }
  const string encoded = get("t");
  SlowChild decode =
      start_slow(spawn({"-d", "--collection", "--index", "t.idx", "-", "back"}), encoded, true);
  usleep(kPastTheDelay);
  const SlowRun d = finish_slow(decode, encoded);
  ASSERT_EQ(0, d.result.status) << describe(d.result);
  EXPECT_TRUE(get("back") == lines);
  EXPECT_NE(string::npos, d.terminal.find("\rbwts: decoding, walking the cycles   0%"))
      << printable(d.terminal);
  EXPECT_EQ(d.terminal.size() - kWipe.size(), d.terminal.rfind(kWipe)) << printable(d.terminal);
}

}  // namespace
