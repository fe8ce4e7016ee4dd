// A pseudo-terminal for the command-line tests: the test reads what the
// child shows through `master` and types into it; the child gets `slave` as
// any of its streams.
#ifndef BWTS_TESTS_SUPPORT_TERMINAL_H
#define BWTS_TESTS_SUPPORT_TERMINAL_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace cli_test {

struct Terminal {
  int master = -1, slave = -1;
};

inline Terminal open_terminal() {
  Terminal t;
  t.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(t.master, 0);
  EXPECT_EQ(0, grantpt(t.master));
  EXPECT_EQ(0, unlockpt(t.master));
  t.slave = open(ptsname(t.master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(t.slave, 0);
  return t;
}

// Everything the terminal got, once the child is gone: EIO when all is read.
inline std::string read_terminal(int master) {
  std::string shown;
  char buf[4096];
  ssize_t got;
  while ((got = read(master, buf, sizeof buf)) > 0) shown.append(buf, (size_t)got);
  close(master);
  return shown;
}

// What a terminal shows of bytes written to it: a newline goes out as CR LF.
inline std::string as_shown(const std::string &s) {
  std::string out;
  for (char c : s) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

}  // namespace cli_test

#endif
