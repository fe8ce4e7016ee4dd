// The command-line program, run as a real child process in a scratch
// directory: results through every kind of stream, the direction rule, and the
// failures, each of which must be one "bwts: " line on standard error, exit
// status 1 and no output file that could pass for a result.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bwts.h"
#include "cli_util.h"
#include "support/reference.h"

#if defined(__SANITIZE_ADDRESS__)
#define BWTS_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BWTS_TEST_ASAN 1
#endif
#endif
#ifndef BWTS_TEST_ASAN
#define BWTS_TEST_ASAN 0
#endif

namespace {

namespace fs = std::filesystem;
using std::string;
using std::vector;

// Instrumented builds run the transforms ten times slower: smaller big inputs.
const size_t kBig = BWTS_TEST_ASAN ? 1 << 19 : 2 << 20;

// The library is the oracle for inputs too large to write down.
string lib_forward(const string &s) {
  vector<int32_t> sa(s.size() + 1);
  string out(s.size(), '\0');
  EXPECT_EQ(BWTS_OK, bwts_forward((const uint8_t *)s.data(), (uint8_t *)&out[0], sa.data(),
                                  (int32_t)s.size()));
  return out;
}

string lib_inverse(const string &s) {
  vector<int32_t> w(s.size() + 1);
  string out(s.size(), '\0');
  EXPECT_EQ(BWTS_OK, bwts_inverse((const uint8_t *)s.data(), (uint8_t *)&out[0], w.data(),
                                  (int32_t)s.size()));
  return out;
}

// Mixed content: a small-alphabet stretch, repeats and plain noise, so that
// the sort recurses and long equal runs occur.
string sample_bytes(size_t n, uint64_t seed) {
  string s(n, '\0');
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    const size_t part = i * 4 / (n ? n : 1);
    if (part == 0) s[i] = "acgt"[x & 3];
    else if (part == 1) s[i] = i >= 1000 && (x & 15) ? s[i - 1000] : (char)(x >> 24);
    else s[i] = (char)(x >> 32);
  }
  return s;
}

string printable(const string &s, size_t limit = 200) {
  std::ostringstream o;
  for (size_t i = 0; i < s.size() && i < limit; ++i) {
    const unsigned char c = (unsigned char)s[i];
    if (c >= 32 && c < 127 && c != '\\') o << c;
    else if (c == '\n') o << "\\n";
    else {
      static const char hex[] = "0123456789abcdef";
      o << "\\x" << hex[c >> 4] << hex[c & 15];
    }
  }
  if (s.size() > limit) o << "...(" << s.size() << " bytes)";
  return o.str();
}

string describe(const cli::Result &r) {
  std::ostringstream o;
  o << "status " << r.status;
  if (r.signal) o << ", killed by signal " << r.signal;
  if (r.timed_out) o << ", timed out";
  o << ", stdout " << r.out.size() << " bytes, stderr \"" << printable(r.err) << "\"";
  return o.str();
}

::testing::AssertionResult Succeeded(const cli::Result &r) {
  if (r.status == 0 && r.err.empty() && !r.timed_out) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << describe(r);
}

// Exit status 1, exactly one line "bwts: ..." on standard error, and nothing
// on standard output (so no fallback to it either).
::testing::AssertionResult FailedCleanly(const cli::Result &r) {
  const bool one_line = r.err.size() > 7 && r.err.compare(0, 6, "bwts: ") == 0 &&
                        r.err.find('\n') == r.err.size() - 1;
  if (r.status == 1 && one_line && r.out.empty() && !r.timed_out)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << describe(r);
}

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    string tmpl = (fs::temp_directory_path() / "bwts-cli-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(&tmpl[0])) << strerror(errno);
    dir_ = tmpl;
  }
  void TearDown() override {
    for (int fd : fds_) close(fd);
    std::error_code ec;
    for (auto &e : fs::recursive_directory_iterator(dir_, ec))
      if (e.is_directory(ec)) chmod(e.path().c_str(), 0755);
    fs::remove_all(dir_, ec);
  }

  string path(const string &name) const { return dir_ + "/" + name; }

  void put(const string &name, const string &data) {
    std::ofstream f(path(name), std::ios::binary | std::ios::trunc);
    f.write(data.data(), (std::streamsize)data.size());
    ASSERT_TRUE(f.good()) << name;
  }
  string get(const string &name) const {
    std::ifstream f(path(name), std::ios::binary);
    return string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  bool exists(const string &name) const {
    struct stat st;
    return lstat(path(name).c_str(), &st) == 0;
  }
  // A failed run must not leave anything in its named output that could be
  // taken for a result.
  ::testing::AssertionResult NoResultIn(const string &name) const {
    struct stat st;
    if (stat(path(name).c_str(), &st) != 0 || (S_ISREG(st.st_mode) && st.st_size == 0))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << " holds \"" << printable(get(name)) << "\"";
  }
  void make_dir(const string &name) { ASSERT_EQ(0, mkdir(path(name).c_str(), 0755)); }
  int open_fd(const string &p, int flags, mode_t mode = 0644) {
    const int fd = open(p[0] == '/' ? p.c_str() : path(p).c_str(), flags | O_CLOEXEC, mode);
    EXPECT_GE(fd, 0) << p << ": " << strerror(errno);
    if (fd >= 0) fds_.push_back(fd);
    return fd;
  }

  cli::Spawn spawn(vector<string> args, string input = "") const {
    cli::Spawn s;
    s.program = BWTS_CLI_PATH;
    s.args = std::move(args);
    s.input = std::move(input);
    s.cwd = dir_;
    return s;
  }
  cli::Result run(vector<string> args, string input = "") const {
    return cli::run(spawn(std::move(args), std::move(input)));
  }

  string dir_;
  vector<int> fds_;
};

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

// Only the first byte of the first argument counts, and only a lower-case
// 'd' decodes; arguments after the third are ignored.
TEST_F(Cli, DirectionIsTheFirstByteOfTheFirstArgument) {
  const string plain = "banana";
  const string encoded = lib_forward(plain), decoded = lib_inverse(plain);
  ASSERT_NE(encoded, decoded);
  struct Row {
    vector<string> args;
    bool inverse;
  } rows[] = {
      {{"d", "in", "out"}, true},
      {{"decode", "in", "out"}, true},
      {{"dx", "in", "out"}, true},
      {{"d", "in", "out", "extra", "-h"}, true},
      {{"D", "in", "out"}, false},
      {{"e", "in", "out"}, false},
      {{"", "in", "out"}, false},
      {{"x", "in", "out"}, false},
      {{"-d", "in", "out"}, false},
      {{" d", "in", "out"}, false},
      {{"-", "in", "out"}, false},
      {{"e", "in", "out", "d", "--help"}, false},
      {{"--helpx", "in", "out"}, false},
      {{"-hd", "in", "out"}, false},
      {{}, false},  // no arguments at all: standard streams, forward
      {{"d"}, true},
  };
  for (const Row &row : rows) {
    string shown;
    for (const string &a : row.args) shown += "'" + a + "' ";
    SCOPED_TRACE(shown);
    unlink(path("out").c_str());
    put("in", plain);
    const cli::Result r = run(row.args, plain);
    ASSERT_TRUE(Succeeded(r));
    const string got = row.args.size() >= 3 ? get("out") : r.out;
    EXPECT_EQ(row.inverse ? decoded : encoded, got);
    EXPECT_EQ(plain, get("in"));
  }
}

TEST_F(Cli, HelpAndVersionGoToStandardOutput) {
  const vector<vector<string>> rows = {{"-h"}, {"--help"}, {"--help", "x", "y"}, {"--version"}};
  for (const auto &args : rows) {
    SCOPED_TRACE(args[0]);
    const cli::Result r = run(args, "banana");
    EXPECT_TRUE(Succeeded(r));
    EXPECT_FALSE(r.out.empty());
    if (args[0] == "--version") {
      EXPECT_NE(string::npos, r.out.find(BWTS_VERSION_STRING));
    }
  }
}

// Usage text that could not be printed is a failure like any other.
TEST_F(Cli, HelpThatCannotBeWrittenIsReported) {
  for (const char *arg : {"--help", "--version"}) {
    for (bool closed : {false, true}) {
      SCOPED_TRACE(string(arg) + (closed ? " with standard output closed" : " >/dev/full"));
      cli::Spawn s = spawn({arg});
      s.out = closed ? cli::closed_stream() : cli::fd_stream(open_fd("/dev/full", O_WRONLY));
      EXPECT_TRUE(FailedCleanly(cli::run(s)));
    }
  }
}

// A named input that cannot be read is an error: standard input (which holds
// data here) must not be used instead.
TEST_F(Cli, UnreadableNamedInputIsAnError) {
  make_dir("folder");
  put("file", "x");
  const vector<string> inputs = {"missing", "folder", "", "file/below", "folder/missing",
                                 "-h"};
  for (const string &in : inputs) {
    for (bool named_out : {true, false}) {
      SCOPED_TRACE("input '" + in + (named_out ? "' to out" : "' to stdout"));
      vector<string> args = {"e", in};
      if (named_out) args.push_back("out");
      const cli::Result r = run(args, "banana");
      EXPECT_TRUE(FailedCleanly(r));
      if (!in.empty()) {
        EXPECT_NE(string::npos, r.err.find(in)) << "message does not name the input";
      }
      EXPECT_TRUE(NoResultIn("out"));
    }
  }
  // Standard input itself may be unusable too.
  cli::Spawn s = spawn({"e"});
  s.in = cli::fd_stream(open_fd("folder", O_RDONLY | O_DIRECTORY));
  EXPECT_TRUE(FailedCleanly(cli::run(s))) << "standard input is a directory";
}

// A named output that cannot be written is an error: the result must not go to
// standard output instead, and the input is left alone.
TEST_F(Cli, UnwritableNamedOutputIsAnError) {
  make_dir("folder");
  const vector<string> outputs = {"folder", "missing/out", "", "in/below", "folder/"};
  for (const string &out : outputs) {
    for (bool named_in : {true, false}) {
      SCOPED_TRACE("output '" + out + (named_in ? "' from in" : "' from stdin"));
      put("in", "banana");
      const cli::Result r = run({"e", named_in ? "in" : "-", out}, "banana");
      EXPECT_TRUE(FailedCleanly(r));
      if (!out.empty()) {
        EXPECT_NE(string::npos, r.err.find(out)) << "message does not name the output";
      }
      EXPECT_EQ("banana", get("in"));
    }
  }
  EXPECT_FALSE(exists("missing"));
  EXPECT_TRUE(fs::is_empty(path("folder")));
}

TEST_F(Cli, OutputInAFolderWithoutWritePermissionIsAnError) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores permissions";
  make_dir("locked");
  ASSERT_EQ(0, chmod(path("locked").c_str(), 0555));
  put("in", "banana");
  const cli::Result r = run({"e", "in", "locked/out"}, "banana");
  EXPECT_TRUE(FailedCleanly(r));
  EXPECT_TRUE(fs::is_empty(path("locked")));
}

// Writing the result over the input would destroy it, whatever the spelling.
TEST_F(Cli, SameFileAsInputAndOutputIsRefused) {
  const string data = "mississippi";
  struct Row {
    const char *what;
    vector<string> args;
    bool stdin_is_f, stdout_is_f;
  } rows[] = {
      {"same name", {"e", "f", "f"}, false, false},
      {"other spelling", {"d", "f", "./f"}, false, false},
      {"symbolic link", {"e", "f", "link"}, false, false},
      {"hard link", {"e", "hard", "f"}, false, false},
      {"<f bwts e - f", {"e", "-", "f"}, true, false},
      {"bwts e f 1<>f", {"e", "f"}, false, true},
      {"<f bwts e 1<>f", {"e"}, true, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    put("f", data);
    unlink(path("link").c_str());
    unlink(path("hard").c_str());
    ASSERT_EQ(0, symlink("f", path("link").c_str()));
    ASSERT_EQ(0, link(path("f").c_str(), path("hard").c_str()));
    cli::Spawn s = spawn(row.args, "banana");
    if (row.stdin_is_f) s.in = cli::fd_stream(open_fd("f", O_RDONLY));
    if (row.stdout_is_f) s.out = cli::fd_stream(open_fd("f", O_WRONLY));
    EXPECT_TRUE(FailedCleanly(cli::run(s)));
    EXPECT_EQ(data, get("f")) << "the input was damaged";
    EXPECT_TRUE(exists("link") && exists("hard"));
  }
}

TEST_F(Cli, WriteErrorIsReported) {
  put("in", "banana");
  struct stat before;
  ASSERT_EQ(0, stat("/dev/full", &before)) << "no /dev/full";
  for (bool named : {true, false}) {
    SCOPED_TRACE(named ? "bwts e in /dev/full" : "bwts e in >/dev/full");
    cli::Spawn s = spawn(named ? vector<string>{"e", "in", "/dev/full"} : vector<string>{"e", "in"});
    if (!named) s.out = cli::fd_stream(open_fd("/dev/full", O_WRONLY));
    EXPECT_TRUE(FailedCleanly(cli::run(s)));
    struct stat after;
    ASSERT_EQ(0, stat("/dev/full", &after)) << "the failed run removed /dev/full";
    EXPECT_TRUE(S_ISCHR(after.st_mode) && after.st_rdev == before.st_rdev);
  }
}

// A write that stops part way (here at a file-size limit) must not leave the
// bytes written so far in the named output.
TEST_F(Cli, PartlyWrittenOutputDoesNotSurvive) {
  put("in", sample_bytes(100000, 5));
  for (const char *dir : {"e", "d"}) {
    SCOPED_TRACE(dir);
    cli::Spawn s = spawn({dir, "in", "out"});
    s.fsize_limit = 4096;
    EXPECT_TRUE(FailedCleanly(cli::run(s)));
    EXPECT_TRUE(NoResultIn("out"));
  }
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

// Lengths are signed 32-bit: 2^31 bytes or more must be refused from the size
// alone, before anything is read or allocated (and never wrapped to a small
// length). The files are sparse; the address-space limit turns any large
// allocation into a failure the test would see.
TEST_F(Cli, InputOf2To31BytesOrMoreIsRefusedUpFront) {
  const long long sizes[] = {1ll << 31, (1ll << 31) + 1, 1ll << 32, (1ll << 32) + 6};
  for (long long size : sizes) {
    for (bool named : {true, false}) {
      SCOPED_TRACE(std::to_string(size) + (named ? " bytes, bwts e big out" : " bytes, <big bwts e"));
      const int fd = open_fd("big", O_RDWR | O_CREAT | O_TRUNC);
      ASSERT_EQ(0, ftruncate(fd, size)) << strerror(errno);
      unlink(path("out").c_str());
      cli::Spawn s = spawn(named ? vector<string>{"e", "big", "out"} : vector<string>{"e"});
      if (!named) s.in = cli::fd_stream(fd);
      if (!BWTS_TEST_ASAN) s.as_limit = 256ull << 20;
      s.timeout_seconds = 60;
      const cli::Result r = cli::run(s);
      EXPECT_TRUE(FailedCleanly(r));
      EXPECT_EQ(string::npos, r.err.find(strerror(ENOMEM))) << "an allocation was tried";
      EXPECT_TRUE(NoResultIn("out"));
    }
  }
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

// Memory that runs out makes a clean failure: one message, status 1, and a
// stale output from an earlier run does not survive to pass for the result.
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
    put("out", "stale result of an earlier run");
    cli::Spawn s = spawn({row.dir, "in", "out"});
    s.as_limit = row.limit;
    const cli::Result r = cli::run(s);
    EXPECT_TRUE(FailedCleanly(r));
    // The point of the first row is the transform's failure status; make sure
    // the limit really let the driver's buffers through.
    if (row.in_transform) {
      EXPECT_NE(string::npos, r.err.find("transform")) << r.err;
    }
    EXPECT_TRUE(NoResultIn("out"));
  }
}

}  // namespace
