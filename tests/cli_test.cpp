// The command-line program, run as a real child process in a scratch
// directory: results through every kind of stream, the argument forms, and the
// failures, each of which must be one "bwts: " line on standard error, exit
// status 1, a named output left as it was, and no temporary file left over.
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
  // A failed run must not create its named output at all.
  ::testing::AssertionResult NoResultIn(const string &name) const {
    if (!exists(name)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << " holds \"" << printable(get(name)) << "\"";
  }
  // The temporary files the program writes its result to, anywhere below the
  // scratch directory.
  vector<string> temp_files() const {
    vector<string> found;
    std::error_code ec;
    for (auto &e : fs::recursive_directory_iterator(dir_, ec))
      if (e.path().filename().string().compare(0, 6, ".bwts-") == 0) found.push_back(e.path());
    return found;
  }
  ::testing::AssertionResult NoTempFiles() const {
    const vector<string> found = temp_files();
    if (found.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "left over: " << found[0];
  }
  mode_t mode_of(const string &name) const {
    struct stat st;
    return lstat(path(name).c_str(), &st) == 0 ? st.st_mode : 0;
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

// Two forms of arguments. A first word not beginning with '-' is the original
// direction word: only its first byte counts, and only a lower-case 'd'
// decodes; the words after it are INPUT and OUTPUT, never options. Otherwise
// -d decodes, -e and -z encode, "--" ends the options, and any other word
// beginning with '-' is refused. Either way, more than two paths are refused.
// A refused run writes nothing: a stale output keeps its content.
TEST_F(Cli, ArgumentForms) {
  const string plain = "banana";
  const string encoded = lib_forward(plain), decoded = lib_inverse(plain);
  ASSERT_NE(encoded, decoded);
  enum Outcome { Forward, Inverse, Refused };
  struct Row {
    vector<string> args;
    Outcome outcome;
  } rows[] = {
      // The original form.
      {{"d", "in", "out"}, Inverse},
      {{"decode", "in", "out"}, Inverse},
      {{"dx", "in", "out"}, Inverse},
      {{"D", "in", "out"}, Forward},
      {{"e", "in", "out"}, Forward},
      {{"", "in", "out"}, Forward},
      {{"x", "in", "out"}, Forward},
      {{" d", "in", "out"}, Forward},
      {{"d", "-", "out"}, Inverse},
      {{}, Forward},  // no arguments at all: standard streams, forward
      {{"d"}, Inverse},
      {{"e", "in"}, Forward},
      {{"d", "in", "out", "extra"}, Refused},
      {{"e", "in", "out", "d", "--help"}, Refused},
      {{"e", "in", "out", "-"}, Refused},
      // Options.
      {{"-d", "in", "out"}, Inverse},
      {{"-e", "in", "out"}, Forward},
      {{"-z", "in", "out"}, Forward},
      {{"-d"}, Inverse},
      {{"-e"}, Forward},
      {{"-d", "in"}, Inverse},
      {{"-d", "-", "out"}, Inverse},
      {{"-d", "--", "in", "out"}, Inverse},
      {{"--", "in", "out"}, Forward},
      {{"-e", "in", "out", "-d"}, Inverse},
      {{"-d", "-e", "in", "out"}, Forward},
      {{"-d", "--", "-e", "out"}, Inverse},  // "-e" is a file name after "--"
      {{"-x", "in", "out"}, Refused},
      {{"-dx", "in", "out"}, Refused},
      {{"-de", "in", "out"}, Refused},
      {{"-hd", "in", "out"}, Refused},
      {{"--helpx", "in", "out"}, Refused},
      {{"--decode", "in", "out"}, Refused},
      {{"-D", "in", "out"}, Refused},
      {{"-E", "in", "out"}, Refused},
      {{"-", "in", "out"}, Refused},
      {{"-", "in"}, Refused},  // '-' first would read in one form, write in the other
      {{"-e", "in", "out", "extra"}, Refused},
      {{"-d", "--", "in", "out", "extra"}, Refused},
      {{"-d", "in", "out", "--"}, Inverse},
      {{"-q", "-d", "in", "out"}, Inverse},
      {{"-q", "in", "out", "-q"}, Forward},
      {{"-dv", "in", "out"}, Refused},
      {{"-V", "in", "out"}, Refused},
      {{"q", "in", "out"}, Forward},
      {{"-e", "in", "out", "--", "-d"}, Refused},
  };
  for (const Row &row : rows) {
    string shown;
    for (const string &a : row.args) shown += "'" + a + "' ";
    SCOPED_TRACE(shown);
    put("out", "stale");
    put("in", plain);
    put("-e", plain);
    const cli::Result r = run(row.args, plain);
    if (row.outcome == Refused) {
      EXPECT_TRUE(FailedCleanly(r));
      EXPECT_EQ("stale", get("out")) << "a refused run wrote its output";
    } else {
      ASSERT_TRUE(Succeeded(r));
      // Paths: the words after a direction word, or those not taken as options.
      const bool original = !row.args.empty() && (row.args[0].empty() || row.args[0][0] != '-');
      size_t paths = original ? row.args.size() - 1 : 0;
      bool options_end = false;
      for (const string &a : row.args) {
        if (original) break;
        if (!options_end && a == "--") options_end = true;
        else if (options_end || a == "-" || a[0] != '-') ++paths;
      }
      const string got = paths >= 2 ? get("out") : r.out;
      EXPECT_EQ(row.outcome == Inverse ? decoded : encoded, got);
      if (paths < 2) {
        EXPECT_EQ("stale", get("out"));
      }
    }
    EXPECT_EQ(plain, get("in"));
    EXPECT_EQ(plain, get("-e"));
  }
}

// The shell case: "bwts e *.txt" with three matches must not turn b.txt into
// the transform of a.txt.
TEST_F(Cli, ExtraPathsAreRefusedWithAUsageLine) {
  for (const char *dir : {"e", "-e"}) {
    SCOPED_TRACE(dir);
    put("a.txt", "banana");
    put("b.txt", "mississippi");
    put("c.txt", "abracadabra");
    const cli::Result r = run({dir, "a.txt", "b.txt", "c.txt"});
    EXPECT_TRUE(FailedCleanly(r));
    EXPECT_NE(string::npos, r.err.find("c.txt")) << "message does not name the extra word";
    EXPECT_NE(string::npos, r.err.find("usage: bwts")) << r.err;
    EXPECT_EQ("mississippi", get("b.txt"));
    EXPECT_EQ("abracadabra", get("c.txt"));
  }
}

// An unknown option is named in the message, so the user sees which word.
TEST_F(Cli, UnknownOptionIsNamed) {
  for (const char *word : {"-x", "--decode", "-dq"}) {
    const cli::Result r = run({word, "in", "out"});
    EXPECT_TRUE(FailedCleanly(r)) << word;
    EXPECT_NE(string::npos, r.err.find(string("'") + word + "'")) << r.err;
    EXPECT_FALSE(exists("out"));
  }
}

// -T N / --threads N, in the option form only: N is the next word, decimal
// digits from 0 to 1024. Any thread count decodes the same; a bad count is
// refused with one line naming it, and nothing is written.
TEST_F(Cli, ThreadCountOption) {
  const string plain = sample_bytes(kBig, 9), encoded = lib_forward(plain);
  for (const vector<string> &args :
       vector<vector<string>>{{"-d", "-T", "1", "in", "out"},
                              {"-d", "-T", "2", "in", "out"},
                              {"-T", "3", "-d", "in", "out"},
                              {"--threads", "0", "-d", "in", "out"},
                              {"-d", "-T", "1024", "in", "out"},
                              {"-d", "-T", "007", "in", "out"}}) {
    SCOPED_TRACE(args[1] + " " + args[2]);
    put("in", encoded);
    ASSERT_TRUE(Succeeded(run(args)));
    EXPECT_TRUE(plain == get("out"));
  }
  // Encoding takes the option too, and runs as ever.
  put("in", "banana");
  ASSERT_TRUE(Succeeded(run({"-T", "2", "in", "out"})));
  EXPECT_EQ(lib_forward("banana"), get("out"));
  struct Bad {
    vector<string> args;
    const char *named;  // in the message
  } bad[] = {
      {{"-d", "-T", "x", "in", "out"}, "'x'"},
      {{"-d", "-T", "-1", "in", "out"}, "'-1'"},
      {{"-d", "-T", "", "in", "out"}, "''"},
      {{"-d", "-T", "2x", "in", "out"}, "'2x'"},
      {{"-d", "-T", " 2", "in", "out"}, "' 2'"},
      {{"-d", "-T", "+2", "in", "out"}, "'+2'"},
      {{"-d", "-T", "1025", "in", "out"}, "'1025'"},
      {{"-d", "--threads", "99999999999999999999", "in", "out"}, "'99999999999999999999'"},
      {{"-d", "in", "out", "-T"}, "-T"},
      {{"-d", "-T2", "in", "out"}, "'-T2'"},
      {{"-d", "--threads=2", "in", "out"}, "'--threads=2'"},
      {{"d", "-T", "2", "in"}, "in"},  // the original form: three paths
  };
  for (const Bad &b : bad) {
    string shown;
    for (const string &a : b.args) shown += "'" + a + "' ";
    SCOPED_TRACE(shown);
    put("in", "annbaa");
    put("out", "stale");
    const cli::Result r = run(b.args);
    EXPECT_TRUE(FailedCleanly(r));
    EXPECT_NE(string::npos, r.err.find(b.named)) << r.err;
    EXPECT_EQ("stale", get("out"));
  }
}

TEST_F(Cli, HelpAndVersionGoToStandardOutput) {
  const vector<vector<string>> rows = {{"-h"},          {"--help"},      {"--help", "x", "y"},
                                       {"--version"},   {"-d", "--help"}, {"-d", "in", "out", "-h"},
                                       {"-e", "--version"}};
  for (const auto &args : rows) {
    SCOPED_TRACE(args[0] + " ... " + args.back());
    const cli::Result r = run(args, "banana");
    EXPECT_TRUE(Succeeded(r));
    EXPECT_FALSE(exists("out"));
    if (args.back() == "--version") {
      EXPECT_EQ("bwts " BWTS_VERSION_STRING "\n", r.out);
    } else {
      // Both forms, the options and an example.
      for (const char *part : {"usage: bwts [-d | -e | -z]", "bwts DIRECTION", "-d ", "-e, -z",
                               "--help", "Example:"}) {
        EXPECT_NE(string::npos, r.out.find(part)) << part;
      }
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
// bytes written so far anywhere: not in a new output, not over an old one.
TEST_F(Cli, PartlyWrittenOutputDoesNotSurvive) {
  put("in", sample_bytes(100000, 5));
  for (const char *dir : {"e", "d"}) {
    for (bool old : {false, true}) {
      SCOPED_TRACE(string(dir) + (old ? " over an old output" : " to a new output"));
      unlink(path("out").c_str());
      if (old) put("out", "old");
      cli::Spawn s = spawn({dir, "in", "out"});
      s.fsize_limit = 4096;
      EXPECT_TRUE(FailedCleanly(cli::run(s)));
      if (old) {
        EXPECT_EQ("old", get("out"));
      } else {
        EXPECT_TRUE(NoResultIn("out"));
      }
      EXPECT_TRUE(NoTempFiles());
    }
  }
}

// Ctrl-C, a hang-up, a kill or a broken pipe in the middle of a run leaves the
// old content of the named output intact and no temporary file behind; while
// the run lasts, the partial result sits next to the output, readable by its
// owner only. The input is a pipe the test keeps open, so the program is
// still reading when the signal comes.
TEST_F(Cli, SignalMidRunKeepsTheOldOutput) {
  make_dir("sub");
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    for (bool old : {true, false}) {
      SCOPED_TRACE(string(strsignal(sig)) + (old ? ", output exists" : ", new output"));
      unlink(path("sub/out").c_str());
      if (old) put("sub/out", "old content");
      int p[2];
      ASSERT_EQ(0, pipe2(p, O_CLOEXEC));
      cli::Spawn s = spawn({"-e", "-", "sub/out"});
      s.in = cli::fd_stream(p[0]);
      cli::Child c = cli::start(s);
      close(p[0]);
      ASSERT_EQ(6, write(p[1], "banana", 6));
      vector<string> temps;
      for (int tries = 0; tries < 2000 && temps.empty(); ++tries) {
        usleep(5000);
        temps = temp_files();
      }
      ASSERT_EQ(1u, temps.size()) << "no temporary file appeared";
      EXPECT_EQ(fs::path(path("sub")), fs::path(temps[0]).parent_path());
      struct stat st;
      if (stat(temps[0].c_str(), &st) == 0) {
        EXPECT_EQ(0600u, st.st_mode & 0777) << "a partial result is readable by others";
      }
      usleep(20000);  // let it settle into reading
      ASSERT_EQ(0, kill(c.pid, sig));
      const cli::Result r = cli::finish(c, "");
      close(p[1]);
      EXPECT_EQ(sig, r.signal) << describe(r);
      if (old) {
        EXPECT_EQ("old content", get("sub/out"));
      } else {
        EXPECT_TRUE(NoResultIn("sub/out"));
      }
      EXPECT_TRUE(NoTempFiles());
    }
  }
}

// The replaced output keeps its permission bits; a new one gets 0666 less the
// umask; a symbolic link stays a link to the file that gets the result; a file
// that may not be written is not replaced.
TEST_F(Cli, ReplacedOutputKeepsItsModeAndLinks) {
  put("in", "banana");
  for (mode_t mode : {0600, 0640, 0664, 0755}) {
    SCOPED_TRACE("existing mode " + std::to_string(mode));
    put("out", "old");
    ASSERT_EQ(0, chmod(path("out").c_str(), mode));
    EXPECT_TRUE(Succeeded(run({"-e", "in", "out"})));
    EXPECT_EQ("annbaa", get("out"));
    EXPECT_EQ(mode, mode_of("out") & 07777);
  }
  for (mode_t mask : {022, 027, 077, 0}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    unlink(path("out").c_str());
    const mode_t saved = umask(mask);  // the child inherits it
    const cli::Result r = run({"-e", "in", "out"});
    umask(saved);
    EXPECT_TRUE(Succeeded(r));
    EXPECT_EQ(0666 & ~mask, mode_of("out") & 07777);
  }
  {
    SCOPED_TRACE("symbolic link");
    put("real", "old");
    ASSERT_EQ(0, symlink("real", path("link").c_str()));
    EXPECT_TRUE(Succeeded(run({"-e", "in", "link"})));
    EXPECT_TRUE(S_ISLNK(mode_of("link")));
    EXPECT_EQ("annbaa", get("real"));
  }
  if (geteuid() != 0) {
    SCOPED_TRACE("read-only output");
    put("ro", "old");
    ASSERT_EQ(0, chmod(path("ro").c_str(), 0444));
    EXPECT_TRUE(FailedCleanly(run({"-e", "in", "ro"})));
    EXPECT_EQ("old", get("ro"));
  }
  EXPECT_TRUE(NoTempFiles());
}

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

// Inputs of 2^31 bytes and more are taken (on the 64-bit path); without the
// memory for them the run fails cleanly, from a file or from a stream.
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
  // Room for the input but not for the 64-bit work array: the input is read,
  // and the wide path fails on its 8 n bytes.
  const int fd = open_fd("big", O_RDWR | O_CREAT | O_TRUNC);
  ASSERT_EQ(0, ftruncate(fd, 1ll << 31));
  for (const char *direction : {"e", "d"}) {
    SCOPED_TRACE(direction);
    cli::Spawn s = spawn({direction, "big", "out"});
    s.as_limit = 3ull << 30;
    s.timeout_seconds = 120;
    const cli::Result r = cli::run(s);
    EXPECT_TRUE(FailedCleanly(r));
    EXPECT_NE(string::npos, r.err.find("17179869184 bytes of work memory")) << r.err;
    EXPECT_TRUE(NoResultIn("out"));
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
