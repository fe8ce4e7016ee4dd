// The ends of a run: inputs and outputs that cannot be used, and the
// output-file transaction - a named output is replaced whole or not at all,
// keeps its mode, owner and links, and nothing is left behind by a failure
// or a signal.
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

// This file's suite, on the shared fixture.
class CliOutput : public cli_test::Cli {};

namespace fs = std::filesystem;
using namespace cli_test;
using std::string;
using std::vector;

// A named input that cannot be read is an error: standard input (which holds
// data here) must not be used instead.
TEST_F(CliOutput, UnreadableNamedInputIsAnError) {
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
TEST_F(CliOutput, UnwritableNamedOutputIsAnError) {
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

TEST_F(CliOutput, OutputInAFolderWithoutWritePermissionIsAnError) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores permissions";
  make_dir("locked");
  ASSERT_EQ(0, chmod(path("locked").c_str(), 0555));
  put("in", "banana");
  const cli::Result r = run({"e", "in", "locked/out"}, "banana");
  EXPECT_TRUE(FailedCleanly(r));
  EXPECT_TRUE(fs::is_empty(path("locked")));
}

// Writing the result over the input would destroy it, whatever the spelling.
TEST_F(CliOutput, SameFileAsInputAndOutputIsRefused) {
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

TEST_F(CliOutput, WriteErrorIsReported) {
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

// A write that stops part way (here at a file-size limit, whose SIGXFSZ the
// program ignores so that the write fails instead) must not leave the bytes
// written so far anywhere: not in a new output, not over an old one.
TEST_F(CliOutput, PartlyWrittenOutputDoesNotSurvive) {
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

// The file a running child writes its result to, below `dir`: the child's
// /proc entry for it (stat follows it even when the file has no name), or ""
// once none is open.
string result_file_of(pid_t pid, const string &dir) {
  const string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (auto &e : fs::directory_iterator(fds, ec)) {
    char target[PATH_MAX];
    const ssize_t len = readlink(e.path().c_str(), target, sizeof target - 1);
    if (len > 0 && string(target, (size_t)len).compare(0, dir.size() + 1, dir + "/") == 0)
      return e.path();
  }
  return "";
}

// Starts "bwts -e - sub/out" on a pipe the test keeps open, so the program is
// still reading when the test acts, and waits until the result file is open.
struct Reading {
  cli::Child child;
  int feed = -1;
  string result;  // result_file_of() the child
};

Reading start_reading(cli::Spawn s, const string &dir) {
  Reading r;
  int p[2];
  EXPECT_EQ(0, pipe2(p, O_CLOEXEC));
  s.in = cli::fd_stream(p[0]);
  r.child = cli::start(s);
  close(p[0]);
  r.feed = p[1];
  EXPECT_EQ(6, write(r.feed, "banana", 6));
  for (int tries = 0; tries < 2000 && r.result.empty(); ++tries) {
    usleep(5000);
    r.result = result_file_of(r.child.pid, dir);
  }
  usleep(20000);  // let it settle into reading
  return r;
}

// Ctrl-C, a hang-up, a kill, a broken pipe, a quit or a CPU-time limit in the
// middle of a run leaves the old content of the named output intact and no
// temporary file behind; while the run lasts, the partial result sits in the
// output's folder, readable by its owner only.
// Both ways of keeping the result: unnamed until complete, and the named
// temporary file of systems without unnamed files, which the program must
// remove itself.
TEST_F(CliOutput, SignalMidRunKeepsTheOldOutput) {
  make_dir("sub");
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXCPU}) {
    for (int way = 0; way < 4; ++way) {
      const bool old = way & 1, named = way & 2;
      SCOPED_TRACE(string(strsignal(sig)) + (old ? ", output exists" : ", new output") +
                   (named ? ", named temporary file" : ""));
      unlink(path("sub/out").c_str());
      if (old) put("sub/out", "old content");
      cli::Spawn s = spawn({"-e", "-", "sub/out"});
      if (named) s.env = {"BWTS_NAMED_TEMP=1"};
      Reading run = start_reading(s, path("sub"));
      if (named) {
        ASSERT_EQ(1u, temp_files().size()) << "no named temporary file";
      }
      ASSERT_NE("", run.result) << "no result file open in sub/";
      struct stat st;
      if (stat(run.result.c_str(), &st) == 0) {
        EXPECT_EQ(0600u, st.st_mode & 0777) << "a partial result is readable by others";
      }
      ASSERT_EQ(0, kill(run.child.pid, sig));
      const cli::Result r = cli::finish(run.child, "");
      close(run.feed);
      EXPECT_EQ(sig, r.signal) << describe(r);
      if (old) {
        EXPECT_EQ("old content", get("sub/out"));
      } else {
        EXPECT_TRUE(NoResultIn("sub/out"));
      }
      EXPECT_TRUE(NoTempFiles());
      unlink(path("core").c_str());  // SIGQUIT and SIGXCPU may dump one
    }
  }
}

// SIGKILL (or the out-of-memory killer) gives no chance to clean up: the
// result file has no name until it is complete, where the system allows it.
TEST_F(CliOutput, KilledRunLeavesNothingBehind) {
  const int probe = open(dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (probe < 0) GTEST_SKIP() << "no unnamed files (O_TMPFILE) on this file system: " << strerror(errno);
  close(probe);
  put("out", "old content");
  Reading run = start_reading(spawn({"-e", "-", "out"}), dir_);
  ASSERT_NE("", run.result) << "no result file open";
  ASSERT_EQ(0, kill(run.child.pid, SIGKILL));
  const cli::Result r = cli::finish(run.child, "");
  close(run.feed);
  EXPECT_EQ(SIGKILL, r.signal) << describe(r);
  EXPECT_EQ("old content", get("out"));
  EXPECT_TRUE(NoTempFiles());
  EXPECT_EQ(1, std::distance(fs::directory_iterator(dir_), fs::directory_iterator()))
      << "more than the output in the folder";
}

// A signal the caller set to be ignored (SIGHUP under nohup) stays ignored:
// the run goes on and succeeds.
TEST_F(CliOutput, IgnoredSignalStaysIgnored) {
  cli::Spawn s = spawn({"-e", "-", "out"});
  s.ignored = {SIGHUP};
  Reading run = start_reading(s, dir_);
  ASSERT_NE("", run.result);
  ASSERT_EQ(0, kill(run.child.pid, SIGHUP));
  usleep(20000);
  close(run.feed);
  const cli::Result r = cli::finish(run.child, "");
  EXPECT_TRUE(Succeeded(r));
  EXPECT_EQ("annbaa", get("out"));
  EXPECT_TRUE(NoTempFiles());
}

// The replaced output keeps its permission bits; a new one gets 0666 less the
// umask; a symbolic link stays a link to the file that gets the result; a file
// that may not be written is not replaced.
TEST_F(CliOutput, ReplacedOutputKeepsItsModeAndLinks) {
  put("in", "banana");
  // With the set-id and sticky bits, which a careless change of owner or a
  // mask of 0777 would drop.
  for (mode_t mode : {0600, 0640, 0664, 0755, 01644, 02755, 04755}) {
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
  {
    // A dangling link gets its target created, relative to the link's folder,
    // through a chain of links too; a target in a missing folder is an error.
    SCOPED_TRACE("dangling symbolic link");
    make_dir("sub");
    ASSERT_EQ(0, symlink("newtarget.bin", path("dangling").c_str()));
    ASSERT_EQ(0, symlink("../chained", path("sub/hop").c_str()));
    ASSERT_EQ(0, symlink("sub/hop", path("first").c_str()));
    ASSERT_EQ(0, symlink("nowhere/x", path("lost").c_str()));
    EXPECT_TRUE(Succeeded(run({"-e", "in", "dangling"})));
    EXPECT_TRUE(S_ISLNK(mode_of("dangling")));
    EXPECT_EQ("annbaa", get("newtarget.bin"));
    EXPECT_TRUE(Succeeded(run({"-e", "in", "first"})));
    EXPECT_TRUE(S_ISLNK(mode_of("first")) && S_ISLNK(mode_of("sub/hop")));
    EXPECT_EQ("annbaa", get("chained"));
    EXPECT_TRUE(FailedCleanly(run({"-e", "in", "lost"})));
    EXPECT_TRUE(S_ISLNK(mode_of("lost")));
    EXPECT_FALSE(exists("nowhere"));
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

// Run by root, the replaced output keeps its owner and group, and the set-id
// bits survive the change of owner.
TEST_F(CliOutput, ReplacedOutputKeepsItsOwnerWhenRunByRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
  put("in", "banana");
  put("out", "old");
  ASSERT_EQ(0, chown(path("out").c_str(), 1234, 5678));
  ASSERT_EQ(0, chmod(path("out").c_str(), 06755));
  EXPECT_TRUE(Succeeded(run({"-e", "in", "out"})));
  struct stat st;
  ASSERT_EQ(0, stat(path("out").c_str(), &st));
  EXPECT_EQ(1234u, st.st_uid);
  EXPECT_EQ(5678u, st.st_gid);
  EXPECT_EQ(06755u, st.st_mode & 07777);
  EXPECT_EQ("annbaa", get("out"));
}

}  // namespace
