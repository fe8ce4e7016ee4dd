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
#include <algorithm>
#include <functional>
#include <fstream>
#include <random>
#include <sstream>
#include <iterator>
#include <string>
#include <vector>

#include "bwts.h"
#include "format/collection.h"
#include "support/cli_fixture.h"  // BWTS_TEST_ASAN
#include "support/cli_util.h"
#include "support/collection_reference.h"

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

// `index` with `edit` applied to all but its checksum, then sealed again: a
// forged field that only the parser's own checks stand against.
string forged(const string &index, const std::function<void(string &)> &edit) {
  string s = index.substr(0, index.size() - 8);
  edit(s);
  return sealed(s);
}

// A u64 field of an index, little-endian, at byte `at`.
void set_u64(string &s, size_t at, uint64_t x) {
  for (int k = 0; k < 8; ++k) s[at + k] = (char)(x >> (8 * k));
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
      {"fastq, blank lines at the end", "fastq", "@r1\nAC\n+\nII\n\n\r\n\n", {"AC"}},
      {"fastq, blank lines only", "fastq", "\n\n", {}},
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
      {"fastq", "@r1\nAC\n+\nII\n\n@r2\nG\n+\nI\n",
       "in: record 2 (line 5): a header line must start with '@'"},
      {"fastq", "@r1\nAC\n+\nII\n\nx\n", "in: record 2 (line 5): a header line must start with '@'"},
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

// A compressed file is named as such, with the pipe that works, where its
// format cannot take it; a lines file takes any bytes, so it is transformed
// as before, with a note.
TEST_F(CollectionCli, CompressedInputIsNamedWithThePipeThatWorks) {
  const struct {
    string magic;
    const char *kind, *cat;
  } kinds[] = {{string("\x1f\x8b\x08\x00", 4), "gzip", "zcat"},
               {"BZh91AY&SY", "bzip2", "bzcat"},
               {string("\xfd" "7zXZ\x00\x00", 7), "xz", "xzcat"},
               {string("\x28\xb5\x2f\xfd\x00", 5), "zstd", "zstdcat"}};
  for (const auto &k : kinds) {
    SCOPED_TRACE(k.kind);
    put("reads.fq.gz", k.magic + "\x01\x02@not really\n");
    put("out", "old output");
    for (const char *format : {"fastq", "fasta"}) {
      const cli::Result r = run({"--collection", format, "reads.fq.gz", "out"});
      EXPECT_EQ(1, r.status);
      EXPECT_EQ(string("bwts: reads.fq.gz looks ") + k.kind +
                    "-compressed; decompress it on the way in: " + k.cat +
                    " reads.fq.gz | bwts --collection " + format + " - out --index out.idx\n",
                r.err);
      EXPECT_EQ("old output", get("out"));
    }
    const cli::Result r = run({"--collection", "lines", "reads.fq.gz", "out"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(string("bwts: note: reads.fq.gz looks ") + k.kind +
                  "-compressed and is transformed as it is; for its content: " + k.cat +
                  " reads.fq.gz | bwts --collection lines - out --index out.idx\n",
              r.err);
    EXPECT_EQ("", run({"-q", "--collection", "lines", "reads.fq.gz", "out"}).err);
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
  ASSERT_EQ(0, run({"--collection", "fasta", "--terminator", "0", "in", "ended"}).status);

  auto patched = [&](size_t at, uint8_t x) {
    string s = index;
    s[at] = (char)(s[at] ^ x);
    return s;
  };
  // Forged fields under a valid checksum: only the parser's own checks
  // stand between them and the transform.
  const size_t body = (size_t)collection::kHeaderBytes;  // the lengths start here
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
      {"the same file's, with terminators", get("ended.idx"),
       "does not fit the transform: it describes 11 bytes with the terminators, the transform "
       "has 9"},
      {"count 2^63", forged(index, [&](string &s) { set_u64(s, 32, 1ull << 63); }),
       "index t.idx: corrupt: its counts do not fit its size"},
      {"size 10 short of n + m", forged(index, [&](string &s) { set_u64(s, 16, fasta.size() - 10); }),
       "index t.idx: corrupt: its sizes do not add up"},
      {"a row equal to n", forged(index, [&](string &s) { s[body + 2] = 9; }),
       "index t.idx: corrupt: row 9 of string 1 is out of range"},
      {"a length in ten varint bytes",
       forged(index, [&](string &s) {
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

// Format names as people type them: any case, and the usual aliases (file
// extensions among them); the output is the named format's, byte for byte.
TEST_F(CollectionCli, FormatNamesTakeAnyCaseAndAliases) {
  put("in.fa", ">a\nGATTACA\n>b\nTACA\n");
  put("in.fq", "@r\nACGT\n+\nIIII\n");
  put("in.txt", "GATTACA\nTACA\n");
  const struct {
    const char *file, *canonical;
    vector<string> names;
  } rows[] = {
      {"in.fa", "fasta", {"FASTA", "Fasta", "fa", "FA", "fna"}},
      {"in.fq", "fastq", {"FASTQ", "fq", "Fq"}},
      {"in.txt", "lines", {"LINES", "txt", "TXT"}},
  };
  for (const auto &row : rows) {
    ASSERT_EQ(0, run({"--collection", row.canonical, row.file, "want"}).status);
    for (const string &name : row.names) {
      SCOPED_TRACE(name);
      for (const vector<string> &args : {vector<string>{"--collection", name, row.file, "got"},
                                         vector<string>{"--collection=" + name, row.file, "got"}}) {
        const cli::Result r = run(args);
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_EQ(get("want"), get("got"));
        EXPECT_EQ(get("want.idx"), get("got.idx"));
      }
    }
  }
}

TEST_F(CollectionCli, UsageErrors) {
  put("in", "AC\nGT\n");
  const struct {
    vector<string> args;
    const char *message;
  } bad[] = {
      {{"--collection", "in", "out"}, "--collection needs a format (lines, fasta, fastq)"},
      {{"--collection=fastb", "in", "out"}, "unknown format 'fastb' (lines, fasta, fastq)"},
      // A word in FORMAT's place that is neither a format nor a file.
      {{"--collection", "fastb", "in", "out"}, "unknown format 'fastb' (lines, fasta, fastq)"},
      {{"--collection", "seqs.fa", "out"}, "unknown format 'seqs.fa' (lines, fasta, fastq)"},
      {{"--collection", "lines", "--terminator", "$$", "in", "out"}, "bad --terminator '$$'"},
      {{"--collection", "lines", "--terminator", "256", "in", "out"}, "bad --terminator '256'"},
      {{"--terminator", "0", "in", "out"}, "--terminator applies to --collection when encoding"},
      {{"-d", "--collection", "--terminator", "0", "in", "out"},
       "--terminator applies to --collection when encoding (decoding reads the index)"},
      {{"--rows", "r", "in", "out"}, "--rows applies to --collection when encoding"},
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

// A backward search over the transform: how many rotations of the strings
// (read as circular) start with p.
int64_t count_matches(const string &bwt, const string &p) {
  int64_t below[257] = {};
  for (unsigned char c : bwt) ++below[c + 1];
  for (int c = 1; c <= 256; ++c) below[c] += below[c - 1];
  auto occ = [&](unsigned char c, int64_t upto) {
    int64_t k = 0;
    for (int64_t i = 0; i < upto; ++i) k += (unsigned char)bwt[(size_t)i] == c;
    return k;
  };
  int64_t lo = 0, hi = (int64_t)bwt.size();
  for (size_t i = p.size(); i-- > 0 && lo < hi;) {
    const unsigned char c = (unsigned char)p[i];
    lo = below[c] + occ(c, lo);
    hi = below[c] + occ(c, hi);
  }
  return hi - lo;
}

int64_t linear_matches(const vector<string> &strings, const string &p) {
  int64_t k = 0;
  for (const string &s : strings)
    for (size_t at = s.find(p); at != string::npos; at = s.find(p, at + 1)) ++k;
  return k;
}

// --terminator BYTE: the output is the extended transform of the strings
// each followed by BYTE, as the definition gives it; each string's row in
// the rows file is a row of that string; decoding strips the terminators and
// gives the file back. Random collections, with BYTE below, inside and above
// their alphabet.
TEST_F(CollectionCli, TerminatorGivesTheTransformOfTheEndedStrings) {
  std::mt19937 rng(28);
  vector<ref::Collection> cases = {{}, {ref::bytes("")}, {ref::bytes("ACGT")},
                                   {ref::bytes("abab"), ref::bytes("ab"), ref::bytes("")}};
  for (int k = 0; k < 24; ++k)
    cases.push_back(ref::random_collection(rng, 1 + k % 7, 1 + k % 13, 1 + k % 4));
  for (const char *terminator : {"0", "$", "b", "255"}) {
    const uint8_t t = terminator[1] || (terminator[0] >= '0' && terminator[0] <= '9')
                          ? (uint8_t)std::stoi(terminator)
                          : (uint8_t)terminator[0];
    for (size_t k = 0; k < cases.size(); ++k) {
      SCOPED_TRACE(string("terminator ") + terminator + ", case " + std::to_string(k));
      ref::Collection ended;
      string file;
      bool holds = false;
      for (const ref::Bytes &s : cases[k]) {
        file += ref::str(s) + "\n";
        ended.push_back(s);
        ended.back().push_back(t);
        holds = holds || std::find(s.begin(), s.end(), t) != s.end();
      }
      put("in", file);
      const cli::Result r =
          run({"--collection", "lines", "--terminator", terminator, "--rows", "rows", "in", "out"});
      if (holds) {
        EXPECT_EQ(1, r.status);
        EXPECT_NE(string::npos, r.err.find("holds the terminator byte")) << r.err;
        continue;
      }
      ASSERT_EQ(0, r.status) << r.err;
      const std::vector<ref::Rotation> sorted = ref::sorted_collection_rotations(ended);
      EXPECT_EQ(ref::str(ref::last_bytes(ended, sorted)), get("out"));
      std::istringstream rows(get("rows"));
      string line;
      size_t i = 0;
      for (; std::getline(rows, line); ++i) {
        ASSERT_LT(i, ended.size());
        std::istringstream fields(line);
        string name, length, row;
        ASSERT_TRUE(std::getline(fields, name, '\t') && std::getline(fields, length, '\t') &&
                    std::getline(fields, row));
        EXPECT_EQ(std::to_string(i + 1), name);
        EXPECT_EQ(std::to_string(ended[i].size()), length);
        EXPECT_TRUE(ref::row_fits(ended, sorted, i, std::stoll(row))) << line;
      }
      EXPECT_EQ(ended.size(), i);
      const cli::Result back = run({"-d", "--collection", "out", "back"});
      EXPECT_EQ(0, back.status) << back.err;
      EXPECT_EQ(file, get("back"));
    }
  }
}

// What a backward search over each output finds. Without a terminator the
// strings are read as circular: for the read ACGT, "TA" and "CGTA" match once
// each. With one, only matches inside a string count, for every pattern that
// does not hold the terminator.
TEST_F(CollectionCli, BackwardSearchWithATerminatorFindsOnlyLinearMatches) {
  put("read", "ACGT\n");
  ASSERT_EQ(0, run({"--collection", "lines", "read", "circular"}).status);
  ASSERT_EQ(0, run({"--collection", "lines", "--terminator", "$", "read", "linear"}).status);
  const struct {
    const char *pattern;
    int64_t circular, linear;
  } rows[] = {{"TA", 1, 0}, {"CGTA", 1, 0}, {"ACGT", 1, 1}, {"GT", 1, 1}, {"TAC", 1, 0}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.pattern);
    EXPECT_EQ(row.circular, count_matches(get("circular"), row.pattern));
    EXPECT_EQ(row.linear, count_matches(get("linear"), row.pattern));
  }
  std::mt19937 rng(5);
  for (int k = 0; k < 8; ++k) {
    vector<string> strings;
    string file;
    for (int i = 0; i < 6; ++i) {
      strings.push_back(ref::str(ref::random_bytes(rng, 1 + rng() % 20, 3, 'a')));
      file += strings.back() + "\n";
    }
    put("in", file);
    ASSERT_EQ(0, run({"--collection", "lines", "--terminator", "0", "in", "out"}).status);
    const string bwt = get("out");
    for (int p = 0; p < 60; ++p) {
      const string pattern = ref::str(ref::random_bytes(rng, 1 + rng() % 4, 3, 'a'));
      EXPECT_EQ(linear_matches(strings, pattern), count_matches(bwt, pattern)) << pattern;
    }
  }
}

// --rows: one line per string in file order, its header (the line after '>'
// or '@') or its line number, its length in the transform, its row.
TEST_F(CollectionCli, RowsFileNamesEachString) {
  const struct {
    const char *format, *file;
    vector<string> extra;
    string names_and_lengths;  // the rows file without its rows
  } rows[] = {
      {"lines", "GATTACA\n\nTA\n", {}, "1\t7\n2\t0\n3\t2\n"},
      {"fasta", ">chr1 first one\r\nACG\r\nT\r\n>chr2\r\n>x\tand tab\nGG\n", {},
       "chr1 first one\t4\nchr2\t0\nx\tand tab\t2\n"},
      {"fastq", "@r1 lane 3\nACGT\n+\nIIII\n@r2\nG\n+\n!\n", {}, "r1 lane 3\t4\nr2\t1\n"},
      {"fastq", "@r1\nACGT\n+\nIIII\n@r2\nG\n+\n!\n", {"--terminator", "0"}, "r1\t5\nr2\t2\n"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.file);
    put("in", row.file);
    vector<string> args = {"--collection", row.format, "--rows", "rows", "in", "out"};
    args.insert(args.begin(), row.extra.begin(), row.extra.end());
    const cli::Result r = run(args);
    ASSERT_EQ(0, r.status) << r.err;
    // Each row, from the index the decoder reads, cut off each line.
    string text = get("rows"), names;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
      end = text.find('\n', at);
      const size_t tab = text.rfind('\t', end);
      names += text.substr(at, tab - at) + "\n";
      const int64_t row_number = std::stoll(text.substr(tab + 1, end - tab - 1));
      EXPECT_GE(row_number, 0);
      EXPECT_LT(row_number, (int64_t)std::max<size_t>(1, get("out").size()));
    }
    EXPECT_EQ(row.names_and_lengths, names);
    // To standard output, when OUTPUT is named.
    *(std::find(args.begin(), args.end(), "--rows") + 1) = "-";
    const cli::Result to_stdout = run(args);
    EXPECT_EQ(0, to_stdout.status) << to_stdout.err;
    EXPECT_EQ(text, to_stdout.out);
  }
  // The rows of a transform match the library's.
  put("in", "GATTACA\nTA\n");
  ASSERT_EQ(0, run({"--collection", "lines", "--rows", "rows", "in", "out"}).status);
  vector<int32_t> len = {7, 2, 0}, lib_rows(3), work(10);
  string lib(9, '\0');
  ASSERT_EQ(BWTS_OK, bwts_collection_forward((const uint8_t *)"GATTACATA", len.data(), 2,
                                             (uint8_t *)&lib[0], lib_rows.data(), work.data()));
  EXPECT_EQ("1\t7\t" + std::to_string(lib_rows[0]) + "\n2\t2\t" + std::to_string(lib_rows[1]) +
                "\n",
            get("rows"));
  // Refused: --rows on standard output beside the transform, or on the
  // index or the output by any spelling.
  fs::create_directory(path("sub"));
  put("out", "old");
  for (const vector<string> &args :
       {vector<string>{"--collection", "lines", "--index", "i", "--rows", "-", "in"},
        vector<string>{"--collection", "lines", "--rows", "out.idx", "in", "out"},
        vector<string>{"--collection", "lines", "--rows", "out", "in", "out"},
        vector<string>{"--collection", "lines", "--rows", "./out.idx", "in", "out"},
        vector<string>{"--collection", "lines", "--rows", "sub/../out", "in", "out"}}) {
    const cli::Result r = run(args);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(0u, r.err.find("bwts: ")) << r.err;
    EXPECT_EQ("old", get("out"));
  }
}

// A string that holds the terminator is refused, named as the file shows it.
TEST_F(CollectionCli, TerminatorInsideAStringIsRefusedNamingIt) {
  const struct {
    const char *format, *file, *terminator, *message;
  } rows[] = {
      {"lines", "ACGT\nAC$T\n", "$", "in: line 2 holds the terminator byte 36 ('$')"},
      {"fasta", ">a\nACGT\n>b two\nAC\nG$T\n", "$",
       "in: record 2 (b two) holds the terminator byte 36 ('$')"},
      {"fastq", "@r1\nACGT\n+\nIIII\n@r2\nAN\n+\nII\n", "78",
       "in: record 2 (r2) holds the terminator byte 78 ('N')"},
      {"lines", "AC\n\tG\n", "9", "in: line 2 holds the terminator byte 9;"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.file);
    put("in", row.file);
    put("out", "old output");
    const cli::Result r = run({"--collection", row.format, "--terminator", row.terminator, "in", "out"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(0u, r.err.find(string("bwts: ") + row.message)) << r.err;
    EXPECT_EQ("old output", get("out"));
    EXPECT_FALSE(exists("out.idx"));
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

// With --rows, three files: all are synced before any is renamed, so a stop
// at any of the syncs leaves the three old ones.
TEST_F(CollectionCli, StoppedBeforeTheRenamesLeavesTheOldRowsFileToo) {
  if (!strace_works()) GTEST_SKIP() << "strace cannot trace here";
  put("in", "ab\nba\n");
  for (int when : {1, 2, 3}) {
    SCOPED_TRACE("SIGINT at sync " + std::to_string(when));
    put("out", "old output");
    put("out.idx", "old index");
    put("rows", "old rows");
    const cli::Result r = run_stopped("fsync", "SIGINT", when,
                                      {"--collection", "lines", "--rows", "rows", "in", "out"});
    EXPECT_TRUE(r.signal == SIGINT || r.status == 128 + SIGINT) << r.status << " " << r.err;
    EXPECT_EQ("old output", get("out"));
    EXPECT_EQ("old index", get("out.idx"));
    EXPECT_EQ("old rows", get("rows"));
    EXPECT_EQ(vector<string>{}, temp_files());
  }
  // Not stopped: all three replaced.
  ASSERT_EQ(0, run({"--collection", "lines", "--rows", "rows", "in", "out"}).status);
  EXPECT_EQ("1\t2\t", get("rows").substr(0, 4));
  EXPECT_EQ(0, run({"-d", "--collection", "out", "back"}).status);
  EXPECT_EQ("ab\nba\n", get("back"));
}

// An index with a terminator has a longer header (version 2): its extra
// field is read from files and pipes alike, and checked like the others.
TEST_F(CollectionCli, TerminatedIndexIsCheckedAsTheOthers) {
  const string fasta = ">a\nACGTTA\n>b\nGGA\n";  // 9 sequence bytes, 2 strings
  put("in", fasta);
  ASSERT_EQ(0, run({"--collection", "fasta", "--terminator", "$", "in", "t"}).status);
  const string index = get("t.idx");
  ASSERT_EQ(2, index[8]);
  ASSERT_EQ(11u, get("t").size());
  // Read from a pipe, the header's last field comes from the stream too.
  const cli::Result piped = run({"-d", "--collection", "t", "back", "--index", "/dev/stdin"}, index);
  EXPECT_EQ(0, piped.status) << piped.err;
  EXPECT_EQ(fasta, get("back"));

  const size_t body = (size_t)collection::kHeaderMost;  // the lengths start here
  const struct {
    const char *what;
    string index;
    const char *message;
  } bad[] = {
      {"cut inside the terminator field", index.substr(0, 66), "index t.idx: truncated"},
      {"a terminator past a byte", forged(index, [&](string &s) { s[64] = 0, s[65] = 1; }),
       "index t.idx: corrupt: terminator 256 is not a byte"},
      {"version 1 with the terminator's bytes", forged(index, [&](string &s) { s[8] = 1; }),
       "index t.idx: does not fit the transform: it describes 9 sequence bytes, the transform "
       "has 11"},
      {"the terminators counted in the size", forged(index, [&](string &s) {
         set_u64(s, 16, fasta.size() + 2);
       }),
       "index t.idx: corrupt: its sizes do not add up"},
      {"a row equal to n plus the terminators", forged(index, [&](string &s) { s[body + 2] = 11; }),
       "index t.idx: corrupt: row 11 of string 1 is out of range"},
  };
  for (const auto &b : bad) {
    SCOPED_TRACE(b.what);
    put("t.idx", b.index);
    put("back", "old output");
    const cli::Result r = run({"-d", "--collection", "t", "back"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(0u, r.err.find(string("bwts: ") + b.message)) << r.err;
    EXPECT_EQ("old output", get("back"));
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
