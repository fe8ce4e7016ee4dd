// The program's collection mode, run as a child process in a scratch
// directory: round trips of each format byte for byte, the transform it
// writes against the library's, and the malformed inputs and bad index files
// it must refuse without writing anything.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bwts.h"
#include "cli/collection.h"
#include "support/cli_fixture.h"  // BWTS_TEST_ASAN
#include "support/cli_util.h"

namespace {

namespace fs = std::filesystem;
using std::string;
using std::vector;

// An index body with its checksum after it, as the program writes one.
string sealed(const string &body) {
  const uint64_t sum = collection::checksum((const uint8_t *)body.data(), (int64_t)body.size());
  string s = body;
  for (int k = 0; k < 8; ++k) s += (char)(sum >> (8 * k));
  return s;
}

bool strace_works() {
  static const bool works = [] {
    cli::Spawn s;
    s.program = "/usr/bin/strace";
    s.args = {"-f", "-o", "/dev/null", "/bin/true"};
    return access("/usr/bin/strace", X_OK) == 0 && cli::run(s).status == 0;
  }();
  return works;
}

class CollectionCli : public ::testing::Test {
 protected:
  void SetUp() override {
    string tmpl = (fs::temp_directory_path() / "bwts-coll-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(&tmpl[0]));
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  string path(const string &name) const { return dir_ + "/" + name; }
  void put(const string &name, const string &data) {
    std::ofstream f(path(name), std::ios::binary | std::ios::trunc);
    f.write(data.data(), (std::streamsize)data.size());
  }
  string get(const string &name) const {
    std::ifstream f(path(name), std::ios::binary);
    return string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  bool exists(const string &name) const {
    struct stat st;
    return lstat(path(name).c_str(), &st) == 0;
  }
  cli::Result run(vector<string> args, string input = "") const {
    cli::Spawn s;
    s.program = BWTS_CLI_PATH;
    s.args = std::move(args);
    s.input = std::move(input);
    s.cwd = dir_;
    return cli::run(s);
  }
  // The program under strace, which delivers `signal` at the `when`-th call
  // of `syscall`: a stop at an exact point of the run.
  cli::Result run_stopped(const string &syscall, const string &signal, int when,
                          vector<string> args) const {
    cli::Spawn s;
    s.program = "/usr/bin/strace";
    s.args = {"-f", "-o", "/dev/null", "-e",
              "inject=" + syscall + ":signal=" + signal + ":when=" + std::to_string(when),
              BWTS_CLI_PATH};
    s.args.insert(s.args.end(), args.begin(), args.end());
    s.cwd = dir_;
    // The leak checker cannot run under a tracer.
    const char *asan = getenv("ASAN_OPTIONS");
    s.env = {string("ASAN_OPTIONS=") + (asan ? string(asan) + ":" : "") + "detect_leaks=0"};
    return cli::run(s);
  }
  // Temporary files: .bwts-XXXXXX.
  vector<string> temp_files() const {
    vector<string> found;
    for (auto &e : fs::directory_iterator(dir_)) {
      const string name = e.path().filename().string();
      if (name.rfind(".bwts-", 0) == 0) found.push_back(name);
    }
    return found;
  }
  // Only the scratch files the test made: no temporary file left over.
  size_t files() const {
    size_t k = 0;
    for (auto &e : fs::directory_iterator(dir_)) k += e.is_regular_file();
    return k;
  }
  string dir_;
};

// The library's transform of the strings, the oracle for the program's.
string library_transform(const vector<string> &strings) {
  string all;
  vector<int32_t> len;
  for (const string &s : strings) {
    all += s;
    len.push_back((int32_t)s.size());
  }
  string out(all.size(), '\0');
  vector<int32_t> rows(strings.size() + 1), work(all.size() + 1);
  len.push_back(0);
  EXPECT_EQ(BWTS_OK, bwts_collection_forward((const uint8_t *)all.data(), len.data(),
                                             (int32_t)strings.size(), (uint8_t *)&out[0],
                                             rows.data(), work.data()));
  return out;
}

struct Sample {
  const char *what, *format;
  string file;
  vector<string> strings;
};

const vector<Sample> &samples() {
  static const vector<Sample> all = {
      {"lines", "lines", "ACGT\nTTA\nACGT\n", {"ACGT", "TTA", "ACGT"}},
      {"lines, CRLF", "lines", "ACGT\r\nTTA\r\n", {"ACGT", "TTA"}},
      {"lines, no newline at the end", "lines", "GAT\nTACA", {"GAT", "TACA"}},
      {"lines, empty ones", "lines", "\nAB\n\n\nBA\n", {"", "AB", "", "", "BA"}},
      {"lines, empty file", "lines", "", {}},
      {"fasta, uneven lines", "fasta", ">one first\nACGTAC\nGT\nTTTAG\n>two\nGG\n",
       {"ACGTACGTTTTAG", "GG"}},
      {"fasta, CRLF and no final newline", "fasta", ">a\r\nAC\r\nGT\r\n>b desc\r\nTTG",
       {"ACGT", "TTG"}},
      {"fasta, empty record and blank line", "fasta", ">x\n>y\nAAC\n\nCA\n>z\nC\n",
       {"", "AACCA", "C"}},
      {"fastq", "fastq", "@r1\nACGT\n+\nIIII\n@r2 lane 3\nGA\n+r2 lane 3\n#I\n",
       {"ACGT", "GA"}},
      {"fastq, CRLF and no final newline", "fastq", "@r1\r\nAC\r\n+\r\nII\r\n@r2\r\nG\r\n+\r\n!",
       {"AC", "G"}},
  };
  return all;
}

TEST_F(CollectionCli, EachFormatRoundTripsByteForByte) {
  for (const Sample &s : samples()) {
    SCOPED_TRACE(s.what);
    put("in", s.file);
    ASSERT_EQ(0, run({"--collection", s.format, "in", "out"}).status);
    EXPECT_EQ(library_transform(s.strings), get("out"));
    EXPECT_TRUE(exists("out.idx"));
    cli::Result r = run({"-d", "--collection", "out", "back"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(s.file, get("back"));
    // Through the standard streams, with the index named.
    r = run({"--collection=" + string(s.format), "--index", "named.idx", "-q"}, s.file);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(library_transform(s.strings), r.out);
    r = run({"-d", "--collection", "--index=named.idx", "-T", "2"}, r.out);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(s.file, r.out);
  }
}

// The records in another order give the same transform.
TEST_F(CollectionCli, RecordOrderDoesNotChangeTheOutput) {
  put("a", ">1\nACGTTGCA\n>2\nGATTACA\n>3\nACGTTGCA\n");
  put("b", ">3\nACGTTGCA\n>1\nACGT\nTGCA\n>2\nGATTACA\n");
  ASSERT_EQ(0, run({"--collection", "fasta", "a", "a.out"}).status);
  ASSERT_EQ(0, run({"--collection", "fasta", "b", "b.out"}).status);
  EXPECT_EQ(get("a.out"), get("b.out"));
  ASSERT_EQ(0, run({"-d", "--collection", "b.out", "b.back"}).status);
  EXPECT_EQ(get("b"), get("b.back"));
}

// Every refusal: one line naming the place and the fault, exit status 1, and
// the old output and index as they were.
TEST_F(CollectionCli, MalformedInputsAreRefusedWithoutWriting) {
  const struct {
    const char *format, *file, *message;
  } bad[] = {
      {"fasta", "ACGT\n>a\nAC\n", "in: line 1: a FASTA file must start with a '>' header line"},
      {"fasta", "\n>a\nAC\n", "in: line 1: a FASTA file must start"},
      {"fastq", "@r1\nACGT\nIIII\n@r2\n", "in: record 1 (line 3): the '+' line is missing"},
      {"fastq", "@r1\nAC\n+\nII\n@r2\nACGT\n+\nIII\n",
       "in: record 2 (line 8): 3 quality values for 4 bases"},
      {"fastq", "@r1\nAC\n+\nII\n@r2\nACGT\n",
       "in: record 2: truncated, the file ends after line 6"},
      {"fastq", "r1\nAC\n+\nII\n", "in: record 1 (line 1): a header line must start with '@'"},
      {"fastq", "@r1\nAC\n+\nII\n\n", "in: record 2 (line 5): a header line must start with '@'"},
  };
  for (const auto &b : bad) {
    SCOPED_TRACE(b.file);
    put("in", b.file);
    put("out", "old output");
    put("out.idx", "old index");
    const cli::Result r = run({"--collection", b.format, "in", "out"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(0u, r.err.find(string("bwts: ") + b.message)) << r.err;
    EXPECT_EQ(r.err.size() - 1, r.err.find('\n')) << r.err;
    EXPECT_EQ("old output", get("out"));
    EXPECT_EQ("old index", get("out.idx"));
    EXPECT_EQ(3u, files()) << "a temporary file was left";
  }
}

TEST_F(CollectionCli, BadIndexFilesAreRefusedWithoutWriting) {
  const string fasta = ">a\nACGTTA\n>b\nGGA\n";
  put("in", fasta);
  ASSERT_EQ(0, run({"--collection", "fasta", "in", "t"}).status);
  const string index = get("t.idx");
  // Another file with as many sequence bytes but other ones, and one with
  // fewer sequence bytes.
  put("other", ">A\nACGTTT\n>B\nGGA\n");
  ASSERT_EQ(0, run({"--collection", "fasta", "other", "o"}).status);
  put("short", ">a\nAC\n");
  ASSERT_EQ(0, run({"--collection", "fasta", "short", "s"}).status);

  auto patched = [&](size_t at, uint8_t x) {
    string s = index;
    s[at] = (char)(s[at] ^ x);
    return s;
  };
  // Forged fields under a valid checksum: only the parser's own checks
  // stand between them and the transform.
  const size_t body = (size_t)collection::kHeaderBytes;  // the lengths start here
  auto forged = [&](const std::function<void(string &)> &edit) {
    string s = index.substr(0, index.size() - 8);
    edit(s);
    return sealed(s);
  };
  auto set_u64 = [](string &s, size_t at, uint64_t x) {
    for (int k = 0; k < 8; ++k) s[at + k] = (char)(x >> (8 * k));
  };
  const struct {
    const char *what;
    string index;  // empty: no index file at all
    const char *message;
  } bad[] = {
      {"missing", "", "cannot open input t.idx"},
      {"empty", "-", "index t.idx: not a collection index"},
      {"not an index", "hello, world, this is not an index file at all...",
       "not a collection index"},
      {"truncated", index.substr(0, index.size() - 5), "truncated or corrupt"},
      {"header only", index.substr(0, 70), "index t.idx: truncated"},
      {"a byte changed", patched(index.size() - 12, 1), "truncated or corrupt"},
      {"newer version", patched(8, 2), "version 3 is not supported"},
      {"another file's, same length", get("o.idx"), "t does not match index t.idx"},
      {"another file's, other length", get("s.idx"),
       "does not fit the transform: it describes 2 sequence bytes, the transform has 9"},
      {"count 2^63", forged([&](string &s) { set_u64(s, 32, 1ull << 63); }),
       "index t.idx: corrupt: its counts do not fit its size"},
      {"size 10 short of n + m", forged([&](string &s) { set_u64(s, 16, fasta.size() - 10); }),
       "index t.idx: corrupt: its sizes do not add up"},
      {"a row equal to n", forged([&](string &s) { s[body + 2] = 9; }),
       "index t.idx: corrupt: row 9 of string 1 is out of range"},
      {"a length in ten varint bytes",
       forged([&](string &s) {
         ASSERT_EQ(6, s[body]);
         s.replace(body, 1, string("\x86\x80\x80\x80\x80\x80\x80\x80\x80\x00", 10));
       }),
       "index t.idx: corrupt: a string length cannot be read"},
  };
  for (const auto &b : bad) {
    SCOPED_TRACE(b.what);
    unlink(path("t.idx").c_str());
    if (!b.index.empty()) put("t.idx", b.index == "-" ? "" : b.index);
    put("back", "old output");
    const size_t before = files();
    const cli::Result r = run({"-d", "--collection", "t", "back"});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(string::npos, r.err.find(b.message)) << r.err;
    EXPECT_EQ(0u, r.err.find("bwts: ")) << r.err;
    EXPECT_EQ(r.err.size() - 1, r.err.find('\n')) << r.err;
    EXPECT_EQ("old output", get("back"));
    EXPECT_EQ(before, files()) << "a temporary file was left";
  }
}

TEST_F(CollectionCli, UsageErrors) {
  put("in", "AC\nGT\n");
  const struct {
    vector<string> args;
    const char *message;
  } bad[] = {
      {{"--collection", "in", "out"}, "--collection needs a format: lines, fasta or fastq"},
      {{"--collection=fastb", "in", "out"}, "unknown collection format 'fastb'"},
      {{"--collection", "lines", "in"}, "--collection with standard output needs --index FILE"},
      {{"-d", "--collection"}, "--collection with standard input needs --index FILE"},
      {{"--collection", "lines", "--index", "out", "in", "out"},
       "the index and the output are the same file: out"},
      {{"--collection", "lines", "--index"}, "--index needs a value"},
      {{"--collection", "lines", "--index=", "in", "out"}, "--index needs a file name"},
      {{"--collection", "lines", "--index", "-", "in", "out"},
       "--index - is not supported: the index must be a named file"},
      {{"--index", "out.idx", "in", "out"}, "--index FILE needs --collection"},
      {{"-d", "--index", "in", "in", "out"}, "--index FILE needs --collection"},
  };
  for (const auto &b : bad) {
    SCOPED_TRACE(b.message);
    const cli::Result r = run(b.args);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(string("bwts: ") + b.message, r.err.substr(0, 6 + strlen(b.message)));
    EXPECT_FALSE(exists("out"));
  }
}


// Two spellings of one final path: renamed into one place, the transform
// would replace the index, and the strings could not be told apart again.
TEST_F(CollectionCli, IndexNamingAnOutputOrTheInputAnotherWayIsRefused) {
  const string fasta = ">a\nACGT\n>b\nGA\n";
  fs::create_directory(path("sub"));
  ASSERT_EQ(0, symlink("out", path("link").c_str()));
  ASSERT_EQ(0, symlink("in", path("in-link").c_str()));
  const char *same_output = "the index and the output are the same file";
  const char *same_input = "input and output are the same file";
  const struct {
    const char *what;
    string index;
    bool old_output;
    const char *message;
  } rows[] = {
      {"./out", "./out", false, same_output},
      {"the whole path", path("out"), false, same_output},
      {"through a folder and back", "sub/../out", false, same_output},
      {"a link to the output's name", "link", false, same_output},
      {"./out, which exists", "./out", true, same_output},
      {"./in", "./in", false, same_input},
      {"a link to the input", "in-link", false, same_input},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    unlink(path("out").c_str());
    put("in", fasta);
    if (row.old_output) put("out", "old output");
    const cli::Result r = run({"--collection", "fasta", "in", "out", "--index", row.index});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(string::npos, r.err.find(row.message)) << r.err;
    EXPECT_EQ(fasta, get("in"));
    if (row.old_output) EXPECT_EQ("old output", get("out"));
    else EXPECT_FALSE(exists("out"));
    EXPECT_EQ(vector<string>{}, temp_files());
  }
  // Spellings of two different files are no such thing.
  put("in", fasta);
  ASSERT_EQ(0, run({"--collection", "fasta", "in", "./sub/../out", "--index", "sub/out.idx"}).status);
  const cli::Result r = run({"-d", "--collection", "out", "back", "--index", "./sub/out.idx"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(fasta, get("back"));
}

// A run stopped while its files reach the disk leaves the old pair: both are
// synced before either is renamed.
TEST_F(CollectionCli, StoppedBeforeTheRenamesLeavesTheOldPair) {
  if (!strace_works()) GTEST_SKIP() << "strace cannot trace here";
  put("in", "ab\nba\n");
  // The first sync is the index's, the second the transform's; from the
  // third on, the folders are synced after the renames.
  for (int when : {1, 2}) {
    SCOPED_TRACE("SIGINT at sync " + std::to_string(when));
    put("out", "old output");
    put("out.idx", "old index");
    const cli::Result r = run_stopped("fsync", "SIGINT", when, {"--collection", "lines", "in", "out"});
    EXPECT_TRUE(r.signal == SIGINT || r.status == 128 + SIGINT) << r.status << " " << r.err;
    EXPECT_EQ("old output", get("out"));
    EXPECT_EQ("old index", get("out.idx"));
    EXPECT_EQ(vector<string>{}, temp_files());
  }
}

// An output that does not exist yet is linked to its name in one step: a
// SIGKILL at any rename finds none to stop, and nothing is left behind.
TEST_F(CollectionCli, NewOutputsAreLinkedInPlaceWithoutATemporaryName) {
  if (!strace_works()) GTEST_SKIP() << "strace cannot trace here";
  const int probe = open(dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (probe < 0) GTEST_SKIP() << "no unnamed files (O_TMPFILE) here";
  close(probe);
  put("in", "ab\nba\n");
  const vector<vector<string>> runs = {{"--collection", "lines", "in", "out"},
                                       {"-e", "in", "plain"}};
  for (const vector<string> &args : runs) {
    SCOPED_TRACE(args[0]);
    const cli::Result r = run_stopped("rename", "SIGKILL", 1, args);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(vector<string>{}, temp_files());
  }
  EXPECT_EQ(0, run({"-d", "--collection", "out", "back"}).status);
  EXPECT_EQ("ab\nba\n", get("back"));
}

// Replacing a file takes a link to a temporary name and a rename: a SIGKILL
// between the two leaves the old output, and beside it one .bwts-XXXXXX
// holding the complete new result, as the documentation says.
TEST_F(CollectionCli, KilledBetweenLinkAndRenameLeavesOneRecognisableFile) {
  if (!strace_works()) GTEST_SKIP() << "strace cannot trace here";
  put("in", "banana");
  put("out", "old output");
  const cli::Result r = run_stopped("rename", "SIGKILL", 1, {"-e", "in", "out"});
  EXPECT_TRUE(r.signal == SIGKILL || r.status == 128 + SIGKILL) << r.status << " " << r.err;
  EXPECT_EQ("old output", get("out"));
  const vector<string> left = temp_files();
  ASSERT_EQ(1u, left.size());
  EXPECT_EQ(12u, left[0].size()) << left[0];
  EXPECT_EQ("annbaa", get(left[0]));
}

// A file that is no index is refused on its first bytes, whatever its size.
TEST_F(CollectionCli, LargeNonIndexFileIsRefusedWithinLittleMemory) {
  put("in", "ACGT\nGA\n");
  ASSERT_EQ(0, run({"--collection", "lines", "in", "t"}).status);
  const int fd = open(path("big").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_LE(0, fd);
  ASSERT_EQ(0, ftruncate(fd, 3ll << 30)) << strerror(errno);
  close(fd);
  cli::Spawn s;
  s.program = BWTS_CLI_PATH;
  s.args = {"-d", "--collection", "t", "back", "--index", "big"};
  s.cwd = dir_;
  if (!BWTS_TEST_ASAN) s.as_limit = 64ull << 20;  // an address-space limit breaks AddressSanitizer
  const cli::Result r = cli::run(s);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("bwts: index big: not a collection index (no magic number)\n", r.err);
  EXPECT_FALSE(exists("back"));
}

// Memory: about 5.5 bytes per sequence byte, 1 per other byte and 12 per
// string, in both directions; 4 M one-letter lines once took 3 times that.
TEST_F(CollectionCli, ManyShortStringsFitTheMemoryFormula) {
  if (BWTS_TEST_ASAN) GTEST_SKIP() << "an address-space limit breaks AddressSanitizer";
  const uint64_t strings = 4 << 20;
  string file;
  for (uint64_t i = 0; i < strings; ++i) file += "a\n";
  put("in", file);
  // The formula, and room for the program and its libraries.
  const uint64_t limit = (uint64_t)(5.5 * strings) + strings + 12 * strings + (40ull << 20);
  for (const vector<string> &args : {vector<string>{"--collection", "lines", "in", "t"},
                                     vector<string>{"-d", "--collection", "t", "back"}}) {
    SCOPED_TRACE(args[0]);
    cli::Spawn s;
    s.program = BWTS_CLI_PATH;
    s.args = args;
    s.args.push_back("-T1");
    s.cwd = dir_;
    s.as_limit = limit;
    const cli::Result r = cli::run(s);
    EXPECT_EQ(0, r.status) << r.err;
  }
  EXPECT_TRUE(get("back") == file);
}

}  // namespace
