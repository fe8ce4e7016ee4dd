// Runs the command-line program as a child process with chosen standard
// streams, feeding standard input and collecting standard output and error
// without deadlocking on large data.
#ifndef BWTS_TESTS_SUPPORT_CLI_UTIL_H
#define BWTS_TESTS_SUPPORT_CLI_UTIL_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace cli {

// How one of the child's standard streams is set up.
enum class Io {
  Pipe,    // stdin: fed from Spawn::input; stdout/stderr: collected
  Fd,      // redirected to Stream::fd, an fd of the test
  Closed,  // the child starts with this descriptor closed
};

struct Stream {
  Io io = Io::Pipe;
  int fd = -1;
};

inline Stream pipe_stream() { return {Io::Pipe, -1}; }
inline Stream fd_stream(int fd) { return {Io::Fd, fd}; }
inline Stream closed_stream() { return {Io::Closed, -1}; }

struct Spawn {
  std::string program;
  std::vector<std::string> args;  // after the program name
  std::string input;              // written to standard input when it is a pipe
  Stream in, out, err;
  std::string cwd;                // empty: the test's own
  unsigned long long as_limit = 0;     // RLIMIT_AS of the child; 0 leaves it alone
  unsigned long long fsize_limit = 0;  // RLIMIT_FSIZE; SIGXFSZ left at its default
  std::vector<int> ignored;            // signals the child starts with ignored (nohup)
  std::vector<std::string> env;        // NAME=VALUE added to the test's environment
  uid_t user = 0;                      // run as this user and group when the test is root; 0: as is
  int timeout_seconds = 120;        // a hung child is killed, never waited on forever
};

struct Result {
  int status = -1;  // exit status, or -1 when the child did not exit normally
  int signal = 0;   // terminating signal, if any
  bool timed_out = false;
  std::string out, err;
};

// A started child and the test's ends of its pipes.
struct Child {
  pid_t pid = -1;
  int to_in = -1, from_out = -1, from_err = -1;
};

inline Child start(const Spawn &s) {
  Child c;
  int in_p[2] = {-1, -1}, out_p[2] = {-1, -1}, err_p[2] = {-1, -1};
  if (s.in.io == Io::Pipe && pipe2(in_p, O_CLOEXEC) != 0) return c;
  if (s.out.io == Io::Pipe && pipe2(out_p, O_CLOEXEC) != 0) return c;
  if (s.err.io == Io::Pipe && pipe2(err_p, O_CLOEXEC) != 0) return c;

  // Everything the child needs is built before fork.
  std::vector<std::string> words;
  words.push_back(s.program);
  words.insert(words.end(), s.args.begin(), s.args.end());
  std::vector<char *> argv;
  for (auto &w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  std::vector<std::string> env_words = s.env;
  std::vector<char *> envp;
  for (auto &w : env_words) envp.push_back(&w[0]);
  for (char **e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  const int child_ends[3] = {in_p[0], out_p[1], err_p[1]};
  const Stream *streams[3] = {&s.in, &s.out, &s.err};

  if (!s.as_limit && !s.fsize_limit && s.ignored.empty() && !s.user) {
    // posix_spawn does not copy the test's address space, which is costly
    // under the address sanitizer; the limits and ignored signals need a fork.
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    if (!s.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, s.cwd.c_str());
    for (int t = 0; t < 3; ++t) {
      const int from = streams[t]->io == Io::Pipe ? child_ends[t] : streams[t]->fd;
      if (streams[t]->io == Io::Closed || from < 0) posix_spawn_file_actions_addclose(&fa, t);
      else posix_spawn_file_actions_adddup2(&fa, from, t);  // sources are all above 2
    }
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    sigset_t none, pipe_default;
    sigemptyset(&none);
    sigemptyset(&pipe_default);
    sigaddset(&pipe_default, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &pipe_default);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (posix_spawn(&c.pid, argv[0], &fa, &attr, argv.data(), envp.data()) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
  } else {
    c.pid = fork();
  }
  if (c.pid == 0) {
    if (!s.cwd.empty() && chdir(s.cwd.c_str()) != 0) _exit(126);
    // Move every source above 2 first so that dup2 never clobbers one.
    int src[3];
    for (int t = 0; t < 3; ++t) {
      src[t] = -1;
      int from = streams[t]->io == Io::Pipe ? child_ends[t] : streams[t]->fd;
      if (streams[t]->io != Io::Closed) src[t] = fcntl(from, F_DUPFD, 10);
    }
    for (int t = 0; t < 3; ++t) {
      if (src[t] >= 0) {
        if (dup2(src[t], t) < 0) _exit(126);
      } else {
        close(t);
      }
    }
    closefrom(3);  // no stray pipe end may keep a reader from seeing EOF
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (s.as_limit) {
      struct rlimit lim = {(rlim_t)s.as_limit, (rlim_t)s.as_limit};
      if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(126);
    }
    if (s.fsize_limit) {
      struct rlimit lim = {(rlim_t)s.fsize_limit, (rlim_t)s.fsize_limit};
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(126);
    }
    for (int sig : s.ignored) signal(sig, SIG_IGN);
    if (s.user && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(s.user) != 0 ||
                                     setuid(s.user) != 0))
      _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  for (int fd : {in_p[0], out_p[1], err_p[1]})
    if (fd >= 0) close(fd);
  c.to_in = in_p[1];
  c.from_out = out_p[0];
  c.from_err = err_p[0];
  return c;
}

// Feeds `input`, collects the pipes and reaps the child.
inline Result finish(Child &c, const std::string &input, int timeout_seconds = 120) {
  Result r;
  if (c.pid < 0) {
    r.err = "cannot start the program";
    return r;
  }
  signal(SIGPIPE, SIG_IGN);  // a child that exits early must not kill the test
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  size_t fed = 0;
  if (c.to_in >= 0) {
    fcntl(c.to_in, F_SETFL, fcntl(c.to_in, F_GETFL) | O_NONBLOCK);
    if (input.empty()) {
      close(c.to_in);
      c.to_in = -1;
    }
  }
  char buf[1 << 16];
  while (c.to_in >= 0 || c.from_out >= 0 || c.from_err >= 0) {
    struct pollfd p[3];
    int k = 0;
    if (c.to_in >= 0) p[k++] = {c.to_in, POLLOUT, 0};
    if (c.from_out >= 0) p[k++] = {c.from_out, POLLIN, 0};
    if (c.from_err >= 0) p[k++] = {c.from_err, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0 && !r.timed_out) {
      r.timed_out = true;
      kill(c.pid, SIGKILL);
      if (c.to_in >= 0) close(c.to_in), c.to_in = -1;
      continue;
    }
    int ready = poll(p, k, r.timed_out ? 1000 : (int)left);
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < k && ready > 0; ++i) {
      if (!p[i].revents) continue;
      if (p[i].fd == c.to_in) {
        ssize_t put = write(c.to_in, input.data() + fed, input.size() - fed);
        if (put > 0) fed += (size_t)put;
        if ((put < 0 && errno != EAGAIN && errno != EINTR) || fed == input.size()) {
          close(c.to_in);  // EPIPE: the child stopped reading, which is its right
          c.to_in = -1;
        }
        continue;
      }
      int &fd = p[i].fd == c.from_out ? c.from_out : c.from_err;
      std::string &sink = p[i].fd == c.from_out ? r.out : r.err;
      ssize_t got = read(fd, buf, sizeof buf);
      if (got > 0) {
        sink.append(buf, (size_t)got);
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        close(fd);
        fd = -1;
      }
    }
  }
  int st = 0;
  for (;;) {
    pid_t w = waitpid(c.pid, &st, WNOHANG);
    if (w == c.pid) break;
    if (w < 0 && errno != EINTR) return r;
    if (!r.timed_out && std::chrono::steady_clock::now() > deadline) {
      r.timed_out = true;
      kill(c.pid, SIGKILL);
    }
    usleep(1000);
  }
  c.pid = -1;
  if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
  if (WIFSIGNALED(st)) r.signal = WTERMSIG(st);
  return r;
}

inline Result run(const Spawn &s) {
  Child c = start(s);
  return finish(c, s.input, s.timeout_seconds);
}

}  // namespace cli

#endif  // BWTS_TESTS_SUPPORT_CLI_UTIL_H
