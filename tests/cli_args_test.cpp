// The command line: both argument forms, options as other filters take them,
// and the messages for words the program cannot take.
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

// This file's suite, on the shared fixture.
class CliArgs : public cli_test::Cli {};

namespace fs = std::filesystem;
using namespace cli_test;
using std::string;
using std::vector;

// The usage line of the messages: the three forms.
const string kSynopsis =
    "usage: bwts [-d | -e | -z] [-c | -o OUTPUT] [-f] [-k] [-q] [-v] [-T N] [--] [INPUT "
    "[OUTPUT]]  or  bwts DIRECTION [INPUT [OUTPUT]]  or  bwts [-d] --collection [FORMAT] "
    "[--index FILE] [--terminator BYTE] [--rows FILE] [options] [INPUT [OUTPUT]]";

// Two forms of arguments. A first word not beginning with '-' is the original
// direction word: only its first byte counts, and only a lower-case 'd'
// decodes; the words after it are INPUT and OUTPUT, never options. Otherwise
// -d decodes, -e and -z encode, "--" ends the options, and any other word
// beginning with '-' is refused. Either way, more than two paths are refused.
// A refused run writes nothing: a stale output keeps its content.
TEST_F(CliArgs, ArgumentForms) {
  const string plain = "banana";
  const string encoded = lib_forward(plain), decoded = lib_inverse(plain);
  ASSERT_NE(encoded, decoded);
  enum Outcome { Forward, Inverse, Refused };
  // Where a run that succeeds puts its result: OUTPUT ("out"), or standard
  // output when fewer than two paths are given.
  enum Where { Stdout, File };
  struct Row {
    vector<string> args;
    Outcome outcome;
    Where where = Stdout;
  } rows[] = {
      // The original form.
      {{"d", "in", "out"}, Inverse, File},
      {{"decode", "in", "out"}, Inverse, File},
      {{"dx", "in", "out"}, Inverse, File},
      {{"D", "in", "out"}, Forward, File},
      {{"e", "in", "out"}, Forward, File},
      {{"", "in", "out"}, Forward, File},
      {{"x", "in", "out"}, Forward, File},
      {{" d", "in", "out"}, Forward, File},
      {{"d", "-", "out"}, Inverse, File},
      {{}, Forward, Stdout},  // no arguments at all: standard streams, forward
      {{"d"}, Inverse, Stdout},
      {{"e", "in"}, Forward, Stdout},
      {{"d", "in", "out", "extra"}, Refused},
      {{"e", "in", "out", "d", "--help"}, Refused},
      {{"e", "in", "out", "-"}, Refused},
      // Options.
      {{"-d", "in", "out"}, Inverse, File},
      {{"-e", "in", "out"}, Forward, File},
      {{"-z", "in", "out"}, Forward, File},
      {{"-d"}, Inverse, Stdout},
      {{"-e"}, Forward, Stdout},
      {{"-d", "in"}, Inverse, Stdout},
      {{"-d", "-", "out"}, Inverse, File},
      {{"-d", "--", "in", "out"}, Inverse, File},
      {{"--", "in", "out"}, Forward, File},
      {{"-e", "in", "out", "-d"}, Inverse, File},
      {{"-d", "-e", "in", "out"}, Forward, File},
      {{"-d", "--", "-e", "out"}, Inverse, File},  // "-e" is a file name after "--"
      {{"-x", "in", "out"}, Refused},
      {{"-dx", "in", "out"}, Refused},
      {{"--helpx", "in", "out"}, Refused},
      {{"-D", "in", "out"}, Refused},
      {{"-E", "in", "out"}, Refused},
      {{"-", "in", "out"}, Refused},
      {{"-", "in"}, Refused},  // '-' first would read in one form, write in the other
      {{"-e", "in", "out", "extra"}, Refused},
      {{"-d", "--", "in", "out", "extra"}, Refused},
      {{"-d", "in", "out", "--"}, Inverse, File},
      {{"-q", "-d", "in", "out"}, Inverse, File},
      {{"-q", "in", "out", "-q"}, Forward, File},
      {{"q", "in", "out"}, Forward, File},
      // Groups, long forms and attached values, as getopt takes them.
      {{"-dq", "in", "out"}, Inverse, File},
      {{"-qd", "in", "out"}, Inverse, File},
      {{"-de", "in", "out"}, Forward, File},  // the last direction wins, inside a group too
      {{"-ed", "in", "out"}, Inverse, File},
      {{"-dqT2", "in", "out"}, Inverse, File},
      {{"-qT1", "-d", "in", "out"}, Inverse, File},
      {{"--decode", "in", "out"}, Inverse, File},
      {{"--encode", "in", "out"}, Forward, File},
      {{"--quiet", "--decode", "in", "out"}, Inverse, File},
      {{"-q", "in", "out", "--decode"}, Inverse, File},
      {{"--threads=2", "-d", "in", "out"}, Inverse, File},
      {{"--decode", "--", "-e", "out"}, Inverse, File},
      {{"--dec", "in", "out"}, Refused},  // no abbreviations: a new option cannot make one ambiguous
      {{"--decode=1", "in", "out"}, Refused},
      {{"--Decode", "in", "out"}, Refused},
      {{"-dqx", "in", "out"}, Refused},
      {{"-d-", "in", "out"}, Refused},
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
      const string got = row.where == File ? get("out") : r.out;
      EXPECT_EQ(row.outcome == Inverse ? decoded : encoded, got);
      if (row.where == Stdout) {
        EXPECT_EQ("stale", get("out"));
      }
    }
    EXPECT_EQ(plain, get("in"));
    EXPECT_EQ(plain, get("-e"));
  }
}

// The shell case: "bwts e *.txt" with three matches must not turn b.txt into
// the transform of a.txt.
TEST_F(CliArgs, ExtraPathsAreRefusedWithAUsageLine) {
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

// An unknown option is named in the message, so the user sees which word,
// and inside a group which letter. The options come after the paths here:
// the message must not depend on where they stand.
TEST_F(CliArgs, UnknownOptionIsNamed) {
  struct Row {
    const char *word, *named;
  } rows[] = {
      {"-x", "unknown option '-x'"},
      {"--frobnicate", "unknown option '--frobnicate'"},
      {"--frob=1", "unknown option '--frob'"},
      {"-dx", "unknown option 'x' in '-dx'"},  // the letter, not the whole group
      {"-qdX", "unknown option 'X' in '-qdX'"},
      {"--decode=yes", "'--decode' takes no value"},
      {"-dT", "-T needs a value"},
      {"--threads", "--threads needs a value"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.word);
    const cli::Result r = run({"-e", "in", "out", row.word});
    EXPECT_TRUE(FailedCleanly(r));
    EXPECT_NE(string::npos, r.err.find(row.named)) << r.err;
    EXPECT_FALSE(exists("out"));
  }
}

// -T N / --threads N, in the option form only: N is the next word or
// attached (-T2, -dT2, --threads=2), decimal digits from 0 to 1024. Any thread count decodes the same; a bad count is
// refused with one line naming it, and nothing is written.
TEST_F(CliArgs, ThreadCountOption) {
  const string plain = sample_bytes(kBig, 9), encoded = lib_forward(plain);
  for (const vector<string> &args :
       vector<vector<string>>{{"-d", "-T", "1", "in", "out"},
                              {"-d", "-T", "2", "in", "out"},
                              {"-T", "3", "-d", "in", "out"},
                              {"--threads", "0", "-d", "in", "out"},
                              {"-d", "-T", "1024", "in", "out"},
                              {"-d", "-T", "007", "in", "out"},
                              {"-d", "-T2", "in", "out"},
                              {"-d", "--threads=2", "in", "out"},
                              {"-dT", "2", "in", "out"},
                              {"-d", "in", "out", "-T3"}}) {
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
      {{"-d", "-Tx", "in", "out"}, "'x'"},
      {{"-dT-1", "in", "out"}, "'-1'"},
      {{"-d", "--threads=", "in", "out"}, "''"},
      {{"-d", "--threads=2x", "in", "out"}, "'2x'"},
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

TEST_F(CliArgs, HelpAndVersionGoToStandardOutput) {
  const vector<vector<string>> rows = {
      {"-h"},        {"--help"},          {"--help", "x", "y"}, {"--version"},   {"-V"},
      {"-d", "--help"}, {"-d", "in", "out", "-h"}, {"-e", "--version"}, {"-hd", "in", "out"},
      {"-dV"}};
  for (const auto &args : rows) {
    SCOPED_TRACE(args[0] + " ... " + args.back());
    const cli::Result r = run(args, "banana");
    EXPECT_TRUE(Succeeded(r));
    EXPECT_FALSE(exists("out"));
    if (args.back() == "--version" || args.back().back() == 'V') {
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
TEST_F(CliArgs, HelpThatCannotBeWrittenIsReported) {
  for (const char *arg : {"--help", "--version"}) {
    for (bool closed : {false, true}) {
      SCOPED_TRACE(string(arg) + (closed ? " with standard output closed" : " >/dev/full"));
      cli::Spawn s = spawn({arg});
      s.out = closed ? cli::closed_stream() : cli::fd_stream(open_fd("/dev/full", O_WRONLY));
      EXPECT_TRUE(FailedCleanly(cli::run(s)));
    }
  }
}


// The original form reads any first word as the direction, even a file name:
// "bwts dna.txt" decodes standard input. The reading stays, made visible: a
// note before running, or the same words in the failure it leads to, with
// the form that transforms that file. A folder, or a word that names
// nothing, gets no note.
TEST_F(CliArgs, DirectionWordThatNamesAFileIsShown) {
  put("dna.txt", "acgt");
  put("source.tar", "tar");
  put("one.bwts", "annbaa");
  make_dir("e");
  struct Row {
    vector<string> args;
    int status;
    string err;  // all of standard error
  } rows[] = {
      {{"dna.txt"}, 0,
       "bwts: note: 'dna.txt' is read as the direction (decode); to transform that file: "
       "bwts -e dna.txt OUTPUT\n"},
      {{"source.tar", "st.bwts"}, 1,
       "bwts: cannot open input st.bwts: No such file or directory; 'source.tar' is read as the "
       "direction (encode); to transform that file: bwts -e source.tar st.bwts\n"},
      {{"one.bwts", "-d", "-T", "1"}, 1,
       "bwts: too many arguments, starting at '1'; " + kSynopsis +
           "; 'one.bwts' is read as the direction (encode); to transform that file: bwts -e "
           "one.bwts -d -T 1\n"},
      {{"e"}, 0, ""},
      {{"d"}, 0, ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.args[0]);
    const cli::Result r = run(row.args, "hello");
    EXPECT_EQ(row.status, r.status) << describe(r);
    EXPECT_EQ(row.err, r.err);
    if (row.status == 0) {
      EXPECT_EQ(row.args[0][0] == 'd' ? lib_inverse("hello") : lib_forward("hello"), r.out);
    }
  }
  // The suggested form does what was meant.
  const cli::Result r = run({"-e", "one.bwts", "-d", "-T", "1"});
  EXPECT_TRUE(Succeeded(r));
  EXPECT_EQ("banana", r.out);
}

// A direction word out of its place, or an option after one: read as paths,
// as they always were, and the failure (or, when the run succeeds, a note)
// names the word and gives the words that do what was meant. Only the
// documented direction words that name nothing, and option-like words that
// name nothing, get the hint; after "--" a word is a path by choice.
TEST_F(CliArgs, DirectionWordOutOfPlaceIsShown) {
  put("in", "banana");
  put("d", "annbaa");
  const string usage = kSynopsis;
  struct Row {
    vector<string> args;
    int status;
    string err;  // all of standard error
  } rows[] = {
      {{"-q", "e", "in", "out"}, 1,
       "bwts: too many arguments, starting at 'out'; " + usage +
           "; 'e' is read as INPUT, as only a first word is the direction; to encode: bwts -q -e "
           "in out\n"},
      {{"-v", "decode", "in"}, 1,
       "bwts: cannot open input decode: No such file or directory; 'decode' is read as INPUT, as "
       "only a first word is the direction; to decode: bwts -v -d in\n"},
      {{"e", "-q", "in", "out"}, 1,
       "bwts: too many arguments, starting at 'out'; " + usage +
           "; '-q' is read as a path, as every word after the direction is; to encode: bwts -e -q "
           "in out\n"},
      {{"decode", "in", "-T4"}, 0,
       "bwts: note: '-T4' is read as a path, as every word after the direction is; to decode: "
       "bwts -d in -T4\n"},
      // No hint: a word that names a file, one that is no direction word, one after "--".
      {{"-q", "d", "out"}, 0, ""},
      {{"-q", "x", "in"}, 1, "bwts: cannot open input x: No such file or directory\n"},
      {{"--", "e", "in", "out"}, 1, "bwts: too many arguments, starting at 'out'; " + usage + "\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.args[0] + " " + row.args[1]);
    const cli::Result r = run(row.args);
    EXPECT_EQ(row.status, r.status) << describe(r);
    EXPECT_EQ(row.err, r.err);
  }
  EXPECT_EQ(lib_inverse("banana"), get("-T4")) << "the note's run did what it always did";
  EXPECT_EQ(lib_forward("annbaa"), get("out"));
}

}  // namespace
