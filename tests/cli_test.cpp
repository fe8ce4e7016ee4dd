// The command-line program through every kind of stream: files, pipes,
// redirections, closed and partly read standard streams, inputs of every size
// and memory that runs out.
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
#include "support/examples.h"
#include "support/reference.h"

namespace {

namespace fs = std::filesystem;
using namespace cli_test;
using std::string;
using std::vector;

// How the data gets in and out.
enum class Via {
  Files,          // bwts e in out
  Pipes,          // bwts e            (stdin and stdout are pipes)
  Dashes,         // bwts e - -
  FileToStdout,   // bwts e in
  StdinToFile,    // bwts e - out
  Redirections,   // bwts e <in >out   (both regular files)
};
const Via kAllVia[] = {Via::Files,        Via::Pipes,       Via::Dashes,
                       Via::FileToStdout, Via::StdinToFile, Via::Redirections};
const char *name(Via v) {
  switch (v) {
    case Via::Files: return "in out";
    case Via::Pipes: return "pipes";
    case Via::Dashes: return "- -";
    case Via::FileToStdout: return "in >pipe";
    case Via::StdinToFile: return "pipe> - out";
    case Via::Redirections: return "<in >out";
  }
  return "?";
}

class CliVia : public Cli {
 protected:
  // Runs one transform of `data` the chosen way and returns what came out.
  string transform(Via via, bool inverse, const string &data) {
    const string dir = inverse ? "d" : "e";
    unlink(path("out").c_str());
    put("in", data);
    cli::Result r;
    bool to_file = true;
    switch (via) {
      case Via::Files: r = run({dir, "in", "out"}); break;
      case Via::Pipes: r = run({dir}, data), to_file = false; break;
      case Via::Dashes: r = run({dir, "-", "-"}, data), to_file = false; break;
      case Via::FileToStdout: r = run({dir, "in"}), to_file = false; break;
      case Via::StdinToFile: r = run({dir, "-", "out"}, data); break;
      case Via::Redirections: {
        cli::Spawn s = spawn({dir});
        s.in = cli::fd_stream(open_fd("in", O_RDONLY));
        s.out = cli::fd_stream(open_fd("out", O_WRONLY | O_CREAT | O_TRUNC));
        r = cli::run(s);
        for (int fd : fds_) close(fd);
        fds_.clear();
        break;
      }
    }
    EXPECT_TRUE(Succeeded(r)) << name(via);
    if (!to_file) return r.out;
    EXPECT_TRUE(r.out.empty()) << name(via);
    EXPECT_TRUE(exists("out")) << name(via) << ": named output not created";
    return get("out");
  }
};

TEST_F(CliVia, WorkedExamplesBothWaysThroughEveryKindOfStream) {
  for (Via via : kAllVia) {
    // Every example through files and through pipes; the rest take the one
    // with all 256 byte values.
    const bool all = via == Via::Files || via == Via::Pipes;
    for (const ref::Example &p : ref::worked_examples()) {
      if (!all && (p.plain.size() != 256 || p.plain[0] != 0)) continue;
      SCOPED_TRACE(string(name(via)) + ", plain \"" + printable(p.plain) + "\"");
      EXPECT_EQ(p.transformed, transform(via, false, p.plain));
      EXPECT_EQ(p.plain, transform(via, true, p.transformed));
    }
  }
}

TEST_F(CliVia, MegabytesRoundTripThroughFiles) {
  const string data = sample_bytes(kBig, 1);
  const string t = transform(Via::Files, false, data);
  EXPECT_EQ(data.size(), t.size());
  EXPECT_FALSE(t == data);
  EXPECT_TRUE(transform(Via::Files, true, t) == data) << "inverse does not restore the input";
}

// A pipe has no size, so the input buffer grows while reading: lengths on and
// around its growth steps (64 KiB, then x4 up to 1 MiB, then x1.5). Decoding is
// the cheap direction; reading is the same for both.
TEST_F(Cli, StandardInputPipeOfAnyLength) {
  const size_t sizes[] = {65535, 65536, 65537, 262144, 262145, 1 << 20, (1 << 20) + 1, 1572865};
  for (size_t n : sizes) {
    if (n > kBig) continue;
    SCOPED_TRACE("length " + std::to_string(n));
    const string data = sample_bytes(n, n);
    const cli::Result r = run({"d"}, data);
    ASSERT_TRUE(Succeeded(r));
    EXPECT_TRUE(r.out == lib_inverse(data)) << "output differs from the library";
  }
}

// data | bwts e | bwts d : two programs joined by a pipe and fed by another,
// no end seekable.
TEST_F(Cli, ForwardPipedIntoInverseGivesTheInputBack) {
  const string data = sample_bytes(kBig / 2, 7);
  int p[2];
  ASSERT_EQ(0, pipe2(p, O_CLOEXEC));
  fds_.push_back(p[0]);
  fds_.push_back(p[1]);
  cli::Spawn fwd = spawn({"e"});
  fwd.out = cli::fd_stream(p[1]);
  cli::Spawn inv = spawn({"d"});
  inv.in = cli::fd_stream(p[0]);
  cli::Child a = cli::start(fwd);
  cli::Child b = cli::start(inv);
  for (int fd : fds_) close(fd);  // the children hold the pipe now
  fds_.clear();
  const cli::Result ra = cli::finish(a, data);
  const cli::Result rb = cli::finish(b, "");
  EXPECT_TRUE(Succeeded(ra));
  EXPECT_TRUE(Succeeded(rb));
  EXPECT_TRUE(rb.out == data);
}

// A standard stream that is closed at start: an error when it is needed, no
// matter when files are named (which must then not land on fds 0-2).
TEST_F(Cli, ClosedStandardStreams) {
  struct Row {
    int closed_fd;
    vector<string> args;
    bool ok;
  } rows[] = {
      {1, {"e"}, false},
      {1, {"e", "in", "-"}, false},
      {0, {"e"}, false},
      {0, {"d", "-", "out"}, false},
      {1, {"e", "in", "out"}, true},
      {1, {"e", "-", "out"}, true},
      {0, {"e", "in", "out"}, true},
      {0, {"e", "in"}, true},
      {2, {"e", "in", "out"}, true},
      {2, {"e", "missing", "out"}, false},
  };
  for (const Row &row : rows) {
    string shown = "fd " + std::to_string(row.closed_fd) + " closed:";
    for (const string &a : row.args) shown += " " + a;
    SCOPED_TRACE(shown);
    put("in", "banana");
    unlink(path("out").c_str());
    cli::Spawn s = spawn(row.args, "banana");
    (row.closed_fd == 0 ? s.in : row.closed_fd == 1 ? s.out : s.err) = cli::closed_stream();
    const cli::Result r = cli::run(s);
    const bool to_file = row.args.size() >= 3;
    if (row.ok) {
      EXPECT_TRUE(Succeeded(r));
      EXPECT_EQ("annbaa", to_file ? get("out") : r.out);
      EXPECT_EQ("banana", get("in"));
    } else if (row.closed_fd == 2) {
      EXPECT_EQ(1, r.status) << describe(r);
      EXPECT_TRUE(NoResultIn("out"));
    } else {
      EXPECT_TRUE(FailedCleanly(r));
      EXPECT_TRUE(NoResultIn("out"));
    }
  }
}

// A filter reads its standard input from where it stands: a shared file
// offset already moved past a header leaves only the rest to transform.
TEST_F(Cli, StandardInputFileIsReadFromItsCurrentOffset) {
  struct Row {
    string file;
    off_t offset;
    string expected;
  } rows[] = {{"HDRbanana", 3, "annbaa"}, {"banana", 6, ""}, {"banana", 0, "annbaa"}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.file + " from byte " + std::to_string(row.offset));
    put("in", row.file);
    cli::Spawn s = spawn({"e"});
    s.in = cli::fd_stream(open_fd("in", O_RDONLY));
    ASSERT_EQ(row.offset, lseek(s.in.fd, row.offset, SEEK_SET));
    const cli::Result r = cli::run(s);
    EXPECT_TRUE(Succeeded(r));
    EXPECT_EQ(row.expected, r.out);
  }
}

// Inputs of 2^31 bytes and more are taken (on the unsigned 32-bit path, then
// from 2^32 bytes on the 64-bit one); without the memory for them the run
// fails cleanly, from a file or from a stream.
TEST_F(Cli, InputOf2To31BytesOrMoreWithoutTheMemoryFailsCleanly) {
  if (BWTS_TEST_ASAN) GTEST_SKIP() << "an address-space limit breaks AddressSanitizer";
  const long long sizes[] = {1ll << 31, (1ll << 32) + 6};
  for (long long size : sizes) {
    for (bool named : {true, false}) {
      SCOPED_TRACE(std::to_string(size) + (named ? " bytes, bwts e big out" : " bytes, <big bwts e"));
      const int fd = open_fd("big", O_RDWR | O_CREAT | O_TRUNC);
      ASSERT_EQ(0, ftruncate(fd, size)) << strerror(errno);
      unlink(path("out").c_str());
      cli::Spawn s = spawn(named ? vector<string>{"e", "big", "out"} : vector<string>{"e"});
      if (!named) s.in = cli::fd_stream(fd);
      s.as_limit = 256ull << 20;
      s.timeout_seconds = 60;
      const cli::Result r = cli::run(s);
      EXPECT_TRUE(FailedCleanly(r));
      EXPECT_NE(string::npos, r.err.find(strerror(ENOMEM))) << r.err;
      EXPECT_EQ(string::npos, r.err.find("too large")) << r.err;
      EXPECT_TRUE(NoResultIn("out"));
    }
  }
  // Room for the input but not for the work array: the input is read, and
  // the run fails on its 4 n bytes of uint32_t, not the 8 n of the 64-bit
  // path. Both directions choose the width in the same place, before the work
  // array is had: one direction shows the choice, and reading 2 GiB twice
  // would only double the time. (The switch to 64 bits at 2^32 needs 4 GiB
  // read: scripts/large_inputs.sh shows it.)
  const int fd = open_fd("big", O_RDWR | O_CREAT | O_TRUNC);
  ASSERT_EQ(0, ftruncate(fd, 1ll << 31));
  cli::Spawn s = spawn({"d", "big", "out"});
  s.as_limit = 3ull << 30;
  s.timeout_seconds = 120;
  const cli::Result r = cli::run(s);
  EXPECT_TRUE(FailedCleanly(r));
  EXPECT_NE(string::npos, r.err.find("8589934592 bytes of work memory")) << r.err;
  EXPECT_TRUE(NoResultIn("out"));
}

// Address space of the program when it has just started reading a pipe, before
// any large buffer exists; 0 when it cannot be observed.
unsigned long long startup_address_space() {
  char exe[PATH_MAX];
  if (!realpath(BWTS_CLI_PATH, exe)) return 0;
  cli::Spawn s;
  s.program = BWTS_CLI_PATH;
  s.args = {"e"};
  cli::Child c = cli::start(s);
  const string proc = "/proc/" + std::to_string(c.pid);
  unsigned long long vm_kb = 0;
  for (int tries = 0; tries < 5000 && !vm_kb; ++tries) {
    char link[PATH_MAX];
    const ssize_t len = readlink((proc + "/exe").c_str(), link, sizeof link - 1);
    std::ifstream stat_file(proc + "/stat");
    string stat_line;
    std::getline(stat_file, stat_line);
    const size_t close_paren = stat_line.rfind(')');
    const bool sleeping = close_paren != string::npos && stat_line.size() > close_paren + 2 &&
                          stat_line[close_paren + 2] == 'S';
    if (len > 0 && string(link, (size_t)len) == exe && sleeping) {
      std::ifstream status(proc + "/status");
      string line;
      while (std::getline(status, line))
        if (line.compare(0, 7, "VmSize:") == 0) vm_kb = std::strtoull(line.c_str() + 7, nullptr, 10);
    } else {
      usleep(1000);
    }
  }
  const cli::Result r = cli::finish(c, "");
  return r.status == 0 ? vm_kb * 1024 : 0;
}

// Memory that runs out makes a clean failure: one message, status 1, and the
// output of an earlier run keeps its content.
// The limit is set from the program's measured start-up size so that, for n
// input bytes, the driver's n + 4n bytes fit (or not) as each row intends.
TEST_F(Cli, OutOfMemoryFailsCleanly) {
  if (BWTS_TEST_ASAN) GTEST_SKIP() << "an address-space limit breaks AddressSanitizer";
  const unsigned long long base = startup_address_space();
  if (!base) GTEST_SKIP() << "cannot observe the program's address space";
  const unsigned long long n = 48ull << 20;
  {
    // Mostly a hole, which reads fast; a little text keeps it from being trivial.
    const int fd = open_fd("in", O_RDWR | O_CREAT | O_TRUNC);
    ASSERT_EQ(0, ftruncate(fd, (off_t)n));
    for (off_t at : {(off_t)0, (off_t)n / 3, (off_t)n - 11})
      ASSERT_EQ(11, pwrite(fd, "abracadabra", 11, at));
  }
  struct Row {
    const char *what;
    string dir;
    unsigned long long limit;
    bool in_transform;
  } rows[] = {
      // Input and work array fit, with room for aligning them to huge
      // pages; the transform's own first n/8 bytes do not.
      {"forward transform", "e", base + 5 * n + n / 16 + (8ull << 20), true},
      {"work array (forward)", "e", base + 3 * n, false},
      {"work array (inverse)", "d", base + 3 * n, false},
      {"input buffer", "e", base + n / 2, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(string(row.what) + ", start-up size " + std::to_string(base) + ", limit " +
                 std::to_string(row.limit));
    put("out", "result of an earlier run");
    cli::Spawn s = spawn({row.dir, "in", "out"});
    s.as_limit = row.limit;
    const cli::Result r = cli::run(s);
    EXPECT_TRUE(FailedCleanly(r));
    // The point of the first row is the transform's failure status; make sure
    // the limit really let the driver's buffers through.
    if (row.in_transform) {
      EXPECT_NE(string::npos, r.err.find("transform")) << r.err;
    }
    EXPECT_EQ("result of an earlier run", get("out"));
    EXPECT_TRUE(NoTempFiles());
  }
}

}  // namespace
