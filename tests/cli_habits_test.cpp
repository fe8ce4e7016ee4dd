// The program as people used to other compressors type it: binary output
// kept off a terminal unless forced, the habit flags (-c, -o, -k, -f), and
// messages that name what is really in the way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_fixture.h"
#include "support/terminal.h"

namespace {

namespace fs = std::filesystem;
using namespace cli_test;
using std::string;
using std::vector;

class CliHabits : public Cli {};

// Runs `args` with standard output a pseudo-terminal and standard error a
// pipe; standard input is a terminal too with `typed`, else an empty pipe.
// Returns the run and what the terminal showed.
struct TerminalRun {
  cli::Result result;
  string shown;
};

TerminalRun on_terminal(const cli::Spawn &base, bool out_terminal, bool typed = false) {
  const Terminal t = open_terminal();
  cli::Spawn s = base;
  if (out_terminal) s.out = cli::fd_stream(t.slave);
  if (typed) s.in = cli::fd_stream(t.slave);
  cli::Child c = cli::start(s);
  close(t.slave);
  TerminalRun r;
  // Nothing is typed: a run that waits for typing times out.
  r.result = cli::finish(c, "", 20);
  r.shown = read_terminal(t.master);
  return r;
}

// Standard output on a terminal: refused before anything is read, one line
// that says how to get the result (and, where the direction word names a
// file, how it was read), unless -f forces it; encoding and decoding, plain
// and collection alike. A named OUTPUT, or help, is not affected.
TEST_F(CliHabits, BinaryOutputOnATerminalNeedsForce) {
  put("in", "banana");
  put("text.html", "<p>hi</p>");
  put("text.html.bwts", "banana");
  put("t", "ACGT\n");
  ASSERT_EQ(0, run({"--collection", "lines", "t", "t.ebwt"}).status);
  const string refused = "not writing the transform to a terminal: name OUTPUT, redirect it "
                         "(> FILE), or force it with -f";
  const string refused_d = "not writing the decoded bytes to a terminal: name OUTPUT, redirect "
                           "it (> FILE), or force it with -f";
  struct Row {
    vector<string> args;
    string err;    // the whole message when refused; "" for a success
    string shown;  // what the terminal shows on success
  } rows[] = {
      {{"-e", "in"}, refused, ""},
      {{"in"}, refused + "; 'in' is read as the direction (encode); to transform that file: "
                         "bwts -e in OUTPUT", ""},
      {{}, refused, ""},
      {{"-d", "in"}, refused_d, ""},
      {{"-c", "in"}, refused, ""},
      {{"-o", "-", "in"}, refused, ""},
      {{"d", "in"}, refused_d, ""},
      {{"text.html", "text.html.bwts"},
       refused + "; 'text.html' is read as the direction (encode); to transform that file: bwts "
                 "-e text.html text.html.bwts",
       ""},
      {{"--collection", "lines", "--index", "i", "t"}, refused, ""},
      {{"-d", "--collection", "t.ebwt"}, refused_d, ""},
      {{"-f", "in"}, "", lib_forward("banana")},
      {{"-d", "--force", "in"}, "", lib_inverse("banana")},
      {{"-cf", "in"}, "", lib_forward("banana")},
      {{"-df", "--collection", "t.ebwt"}, "", "ACGT\r\n"},
      {{"-e", "in", "out"}, "", ""},
      {{"-e", "in", "-o", "out2"}, "", ""},
  };
  for (const Row &row : rows) {
    string typed;
    for (const string &a : row.args) typed += " " + a;
    SCOPED_TRACE("bwts" + typed);
    const TerminalRun r = on_terminal(spawn(row.args), true);
    if (!row.err.empty()) {
      EXPECT_EQ("bwts: " + row.err + "\n", r.result.err);
      EXPECT_EQ(1, r.result.status);
      EXPECT_EQ("", r.shown) << printable(r.shown);
    } else {
      EXPECT_TRUE(Succeeded(r.result));
      EXPECT_EQ(row.shown, r.shown) << printable(r.shown);
    }
  }
  EXPECT_FALSE(exists("i")) << "the refused collection run wrote its index";
  EXPECT_EQ(lib_forward("banana"), get("out"));
  EXPECT_EQ(lib_forward("banana"), get("out2"));
  // Help is text, meant for the terminal.
  const TerminalRun help = on_terminal(spawn({"--help"}), true);
  EXPECT_TRUE(Succeeded(help.result));
  EXPECT_EQ(0u, help.shown.find("usage: bwts")) << printable(help.shown);
}

// "bwts dna.txt" typed at a terminal would wait for typing to decode: with
// standard input a terminal it is refused with the form that transforms the
// file. From a pipe, as in scripts, the original form keeps its meaning.
TEST_F(CliHabits, TypedInputIsRefusedWhenTheDirectionWordNamesAFile) {
  put("dna.txt", "acgt");
  const string hint = "'dna.txt' is read as the direction (decode); to transform that file: "
                      "bwts -e dna.txt ";
  struct Row {
    vector<string> args;
    string err;
  } rows[] = {
      {{"dna.txt"}, "bwts: standard input is a terminal: not waiting for typed input; " + hint +
                        "OUTPUT\n"},
      {{"dna.txt", "-", "out"}, "bwts: standard input is a terminal: not waiting for typed input; " +
                                    hint + "- out\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.args.size());
    const TerminalRun r = on_terminal(spawn(row.args), false, true);
    EXPECT_FALSE(r.result.timed_out) << "waited for typing";
    EXPECT_EQ(1, r.result.status) << describe(r.result);
    EXPECT_EQ(row.err, r.result.err);
    EXPECT_FALSE(exists("out"));
  }
  const cli::Result piped = run({"dna.txt"}, "annbaa");
  EXPECT_EQ(0, piped.status) << describe(piped);
  EXPECT_EQ("banana", piped.out);
}

// -c, -o FILE, -k and -f as gzip, xz and zstd take them. Each gives the bytes
// of the form that worked before; naming the output two ways is refused.
TEST_F(CliHabits, HabitFlagsGiveTheSameBytes) {
  const string plain = "mississippi banana";
  const string encoded = lib_forward(plain), decoded = lib_inverse(plain);
  enum Where { Stdout, OutFile, Refused };
  struct Row {
    vector<string> args;
    Where where;
    bool inverse;
  } rows[] = {
      {{"-c", "in"}, Stdout, false},
      {{"--stdout", "-d", "in"}, Stdout, true},
      {{"-dc", "in"}, Stdout, true},
      {{"-o", "out", "in"}, OutFile, false},
      {{"-e", "in", "-o", "out"}, OutFile, false},
      {{"-oout", "in"}, OutFile, false},
      {{"--output=out", "-d", "in"}, OutFile, true},
      {{"--output", "out", "-d"}, OutFile, true},  // input from standard input
      {{"-do", "out", "in"}, OutFile, true},
      {{"-o", "-", "in"}, Stdout, false},
      {{"-k", "in", "out"}, OutFile, false},
      {{"--keep", "-d", "in", "out"}, OutFile, true},
      {{"-kdc", "in"}, Stdout, true},
      {{"-f", "in", "out"}, OutFile, false},
      {{"-fk", "-o", "out", "in"}, OutFile, false},
      {{"-c", "in", "out"}, Refused, false},
      {{"-o", "out", "in", "other"}, Refused, false},
      {{"-c", "-o", "out", "in"}, Refused, false},
      {{"-e", "in", "-o"}, Refused, false},
      {{"-o", "", "in"}, Refused, false},
      {{"e", "-c", "in"}, Refused, false},  // the original form takes no options
  };
  for (const Row &row : rows) {
    string typed;
    for (const string &a : row.args) typed += " '" + a + "'";
    SCOPED_TRACE("bwts" + typed);
    put("in", plain);
    put("out", "stale");
    const cli::Result r = run(row.args, plain);
    if (row.where == Refused) {
      EXPECT_TRUE(FailedCleanly(r));
      EXPECT_EQ("stale", get("out"));
    } else {
      ASSERT_TRUE(Succeeded(r));
      EXPECT_EQ(row.inverse ? decoded : encoded, row.where == Stdout ? r.out : get("out"));
      if (row.where == Stdout) {
        EXPECT_EQ("stale", get("out"));
      }
    }
    EXPECT_EQ(plain, get("in"));
  }
}

// A writable file in a folder that refuses new files: the folder is named as
// what refuses, with why (the result goes beside the output first) and the
// redirect that works there; a new file in such a folder is refused as the
// folder's doing too. Run as an unprivileged user when the test is root.
TEST_F(CliHabits, ReadOnlyFolderIsNamedAsWhatRefuses) {
  const uid_t nobody = 65534;
  ASSERT_EQ(0, chmod(dir_.c_str(), 0755));
  make_dir("ro");
  put("in", "banana");
  put("ro/exists.bwts", "old");
  if (geteuid() == 0) {
    ASSERT_EQ(0, chown(path("ro/exists.bwts").c_str(), nobody, nobody));
  }
  ASSERT_EQ(0, chmod(path("ro/exists.bwts").c_str(), 0666));
  ASSERT_EQ(0, chmod(path("ro").c_str(), 0555));
  struct Row {
    const char *output, *err;
  } rows[] = {
      {"ro/exists.bwts",
       "bwts: cannot open output ro/exists.bwts: its folder ro/ refuses a new file (Permission "
       "denied); the result is written beside the output first, then renamed over it; a redirect "
       "(> ro/exists.bwts) overwrites it in place\n"},
      {"ro/new.bwts",
       "bwts: cannot open output ro/new.bwts: its folder ro/ refuses a new file (Permission "
       "denied)\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.output);
    cli::Spawn s = spawn({"-e", "in", row.output});
    s.user = nobody;
    const cli::Result r = cli::run(s);
    EXPECT_EQ(row.err, r.err);
    EXPECT_EQ(1, r.status);
  }
  EXPECT_EQ("old", get("ro/exists.bwts"));
  EXPECT_FALSE(exists("ro/new.bwts"));
}

// The help text and the man page name the same options: every option of one
// is described in the other.
TEST_F(CliHabits, HelpAndManPageNameTheSameOptions) {
  const cli::Result help = run({"--help"});
  ASSERT_TRUE(Succeeded(help));
  std::ifstream f(BWTS_MAN_PAGE);
  const string man((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(man.empty()) << BWTS_MAN_PAGE;
  const size_t options_at = man.find("\n.SH OPTIONS"), options_end = man.find("\n.SH ", options_at + 1);
  ASSERT_NE(string::npos, options_at);
  const string man_options = man.substr(options_at, options_end - options_at);
  // The options the help describes: the words that start its option lines.
  std::set<string> in_help, in_man;
  const std::regex option(R"((^|[ ,])(--?[A-Za-z][a-z]*))");
  std::istringstream lines(help.out);
  for (string line; std::getline(lines, line);) {
    if (line.compare(0, 3, "  -") != 0) continue;
    const string head = line.substr(0, line.find("  ", 2) == string::npos ? line.size()
                                                                             : line.find("  ", 2));
    for (std::sregex_iterator m(head.begin(), head.end(), option), end; m != end; ++m)
      in_help.insert((*m)[2]);
  }
  // The man page's: the option words on its .TP lines, "\-" unescaped.
  std::istringstream man_lines(man_options);
  bool tagged = false;
  for (string line; std::getline(man_lines, line);) {
    if (tagged && line.compare(0, 3, ".BR") == 0) {
      string plain;
      for (size_t i = 0; i < line.size(); ++i)
        if (!(line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-')) plain += line[i];
      const std::regex word(R"((^|[ "])(--?[A-Za-z][a-z]*))");
      for (std::sregex_iterator m(plain.begin(), plain.end(), word), end; m != end; ++m)
        in_man.insert((*m)[2]);
    }
    tagged = line == ".TP";
  }
  in_man.erase("--");
  in_help.erase("--");
  EXPECT_GE(in_help.size(), 20u);
  EXPECT_EQ(in_help, in_man);
}

}  // namespace
