// The output-file transaction. A regular output is written to a private file
// in its folder: where the system allows, an unnamed one (O_TMPFILE) that
// gets a name only once complete, so that even SIGKILL leaves nothing behind;
// elsewhere a named one (.bwts-XXXXXX, mode 0600). Until the rename, any
// failure or fatal signal removes the named file, so the old content survives
// an interrupted run. The result is synced before the rename and the folder
// after it, so that a power loss leaves the old file or the new one.
#include "cli/output.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <stdlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "cli/common.h"
#include "cli/progress.h"

namespace cli {
namespace {

// Three slots: the collection mode writes an index file, and a rows file,
// beside its output.
const int kSlots = 3;
char g_temp_path[kSlots][PATH_MAX + 16];  // the named temporary files
volatile sig_atomic_t g_temp_live[kSlots] = {0, 0, 0};  // g_temp_path[k] exists and is ours
bool g_unnamed[kSlots] = {false, false, false};  // the output fd has no name yet

extern "C" void remove_temp_and_die(int sig) {
  for (int k = 0; k < kSlots; ++k)
    if (g_temp_live[k]) unlink(g_temp_path[k]);
  progress_wipe_from_signal();
  raise(sig);  // the handler was reset to the default: die of the same signal
}

const int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXCPU};

// Holds off the fatal signals while the temporary file changes state, so that
// the handler never sees a name that is half set or already renamed.
struct signals_held {
  sigset_t old;
  signals_held() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kFatalSignals) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &old);
  }
  ~signals_held() { sigprocmask(SIG_SETMASK, &old, nullptr); }
};

// Length of the folder part of `path`, its last slash included.
int folder_length(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash ? (int)(slash - path) + 1 : 0;
}

// The name through which the unnamed file `fd` can be linked into a folder.
void proc_path(int fd, char *buf, size_t size) { snprintf(buf, size, "/proc/self/fd/%d", fd); }

// Opens the private file in the folder of `target`. A failure here is
// reported as the output's, since it means the output cannot be written there.
// `exists`: the output is there already, and only its folder is in the way.
int open_temp(const char *target, const char *name, int slot, bool exists) {
  char *const temp = g_temp_path[slot];
  const int dir_len = folder_length(target);
  if (snprintf(temp, sizeof g_temp_path[slot], "%.*s.bwts-XXXXXX", dir_len, target) >=
      (int)sizeof g_temp_path[slot])
    fail("cannot open output %s: %s", name, strerror(ENAMETOOLONG));
#ifdef O_TMPFILE
  // The tests take the named way too, as on systems without unnamed files.
  if (!getenv("BWTS_NAMED_TEMP")) {
    char dir[PATH_MAX + 16];
    snprintf(dir, sizeof dir, "%.*s", dir_len ? dir_len : 1, dir_len ? target : ".");
    const int fd = open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // Naming it at the end goes through /proc; without it, a named file.
      char proc[64];
      struct stat st;
      proc_path(fd, proc, sizeof proc);
      if (stat(proc, &st) == 0) {
        g_unnamed[slot] = true;
        return fd;
      }
      close(fd);
    }
  }
#endif
  signals_held hold;
  const int fd = mkostemp(temp, O_CLOEXEC);
  if (fd < 0 && (errno == EACCES || errno == EPERM)) {
    // The file may be writable where its folder is not: say which refuses,
    // and the way that works there.
    const int name_dir = folder_length(name);
    fail("cannot open output %s: its folder %.*s refuses a new file (%s)%s%s%s", name,
         name_dir ? name_dir : 1, name_dir ? name : ".", strerror(errno),
         exists ? "; the result is written beside the output first, then renamed over it; a "
                  "redirect (> " : "",
         exists ? name : "", exists ? ") overwrites it in place" : "");
  }
  if (fd < 0) fail("cannot open output %s: %s", name, strerror(errno));
  g_temp_live[slot] = 1;
  return fd;
}

// Gives the unnamed file a fresh name beside its target; the fatal signals
// are held by the caller from here to the rename.
void name_temp(int fd, const char *name, int slot) {
  char proc[64];
  proc_path(fd, proc, sizeof proc);
  char *const temp = g_temp_path[slot];
  char *const x = temp + strlen(temp) - 6;
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  uint64_t r = (uint64_t)t.tv_nsec * 0x9E3779B97F4A7C15ull ^ (uint64_t)getpid() << 32;
  for (int attempt = 0; attempt < 100; ++attempt) {
    r = r * 6364136223846793005ull + 1442695040888963407ull;
    for (int i = 0; i < 6; ++i) x[i] = digits[(r >> (10 + 6 * i)) % 62];
    if (linkat(AT_FDCWD, proc, AT_FDCWD, temp, AT_SYMLINK_FOLLOW) == 0) {
      g_temp_live[slot] = 1;
      return;
    }
    if (errno != EEXIST) break;
  }
  fail("cannot write %s: %s", name, strerror(errno));
}

// Where a dangling symbolic link points, so that the result is created there
// and the link stays a link; `path` itself when it is no link.
const char *follow_links(const char *path, char *buf, size_t size) {
  char cur[PATH_MAX];
  snprintf(cur, sizeof cur, "%s", path);
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(cur, &st) != 0 || !S_ISLNK(st.st_mode)) {
      if (hops == 0) return path;
      snprintf(buf, size, "%s", cur);
      return buf;
    }
    char link[PATH_MAX];
    const ssize_t len = readlink(cur, link, sizeof link - 1);
    if (len < 0) fail("cannot open output %s: %s", path, strerror(errno));
    link[len] = '\0';
    char next[PATH_MAX];
    const int dir_len = link[0] == '/' ? 0 : folder_length(cur);
    if (snprintf(next, sizeof next, "%.*s%s", dir_len, cur, link) >= (int)sizeof next)
      fail("cannot open output %s: %s", path, strerror(ENAMETOOLONG));
    memcpy(cur, next, sizeof cur);
  }
  fail("cannot open output %s: %s", path, strerror(ELOOP));
}

// After the rename: the folder's entry reaches the disk too.
void sync_folder(const char *target, const char *name) {
  const int dir_len = folder_length(target);
  char dir[PATH_MAX + 16];
  snprintf(dir, sizeof dir, "%.*s", dir_len ? dir_len : 1, dir_len ? target : ".");
  const int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the result is in place; a folder we cannot open cannot be synced
  // Some file systems cannot sync a folder (EINVAL); only a failed write matters.
  if (fsync(fd) != 0 && errno == EIO)
    fail("cannot sync the folder of %s: %s", name, strerror(errno));
  close(fd);
}

}  // namespace

bool same_file(const stream &a, const stream &b) {
  return a.have_st && b.have_st && S_ISREG(a.st.st_mode) && S_ISREG(b.st.st_mode) &&
         a.st.st_dev == b.st.st_dev && a.st.st_ino == b.st.st_ino;
}

void catch_fatal_signals() {
  for (int sig : kFatalSignals) {
    // Signals a caller has set to be ignored (nohup, a background job) stay ignored.
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = remove_temp_and_die;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
  // Past a file-size limit a write fails with EFBIG, reported like any other.
  signal(SIGXFSZ, SIG_IGN);
}

stream open_output(const char *path, bool closed, const stream &in, int slot) {
  stream out;
  out.slot = slot;
  out.path = path;
  out.name = path ? path : "standard output";
  if (path) {
    if (path[0] == '\0') fail("cannot open output %s: %s", path, strerror(ENOENT));
    out.have_st = stat(path, &out.st) == 0;
    if (!out.have_st && errno != ENOENT) fail("cannot open output %s: %s", path, strerror(errno));
    if (same_file(in, out)) fail("input and output are the same file: %s", path);
    if (out.have_st && S_ISDIR(out.st.st_mode))
      fail("cannot open output %s: %s", path, strerror(EISDIR));
    if (out.have_st && !S_ISREG(out.st.st_mode)) {
      out.fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (out.fd < 0) fail("cannot open output %s: %s", path, strerror(errno));
      return out;
    }
    if (path[strlen(path) - 1] == '/') fail("cannot open output %s: %s", path, strerror(EISDIR));
    // A file that may not be written is not replaced either.
    if (out.have_st && access(path, W_OK) != 0)
      fail("cannot open output %s: %s", path, strerror(errno));
    // A symbolic link stays a link: the file it points to is replaced, or
    // created when the link dangles.
    static char resolved_of[kSlots][PATH_MAX];
    char *const resolved = resolved_of[slot];
    if (out.have_st)
      out.target = realpath(path, resolved) ? resolved : path;
    else
      out.target = follow_links(path, resolved, PATH_MAX);
    out.replaces = out.have_st;
    if (out.replaces) {
      out.mode = out.st.st_mode & 07777;
    } else {
      const mode_t mask = umask(0);
      umask(mask);
      out.mode = 0666 & ~mask;
    }
    out.fd = open_temp(out.target, path, slot, out.replaces);
    return out;
  }
  if (closed) fail("cannot write standard output: it is closed");
  out.fd = 1;
  out.have_st = fstat(1, &out.st) == 0;
  // Redirected onto the input: an empty input has nothing left to lose.
  if (same_file(in, out) && in.st.st_size > 0)
    fail("input and output are the same file: %s", in.name);
  return out;
}

void close_output(const stream &out) {
  if (!out.path) {
    if (close(1) != 0 && errno != EINTR) fail("cannot close standard output: %s", strerror(errno));
    return;
  }
  if (!out.target) {
    if (close(out.fd) != 0) fail("cannot close %s: %s", out.path, strerror(errno));
    return;
  }
  // The owner can only be kept where the system allows it; the mode always,
  // after the owner, since a change of owner clears the set-id bits.
  if (out.replaces) (void)!fchown(out.fd, out.st.st_uid, out.st.st_gid);
  if (fchmod(out.fd, out.mode) != 0) fail("cannot write %s: %s", out.path, strerror(errno));
  if (fsync(out.fd) != 0 && errno != EINVAL)
    fail("cannot write %s: %s", out.path, strerror(errno));
  signals_held hold;
  if (g_unnamed[out.slot]) name_temp(out.fd, out.path, out.slot);
  if (close(out.fd) != 0) fail("cannot close %s: %s", out.path, strerror(errno));
  if (rename(g_temp_path[out.slot], out.target) != 0)
    fail("cannot write %s: %s", out.path, strerror(errno));
  g_temp_live[out.slot] = 0;
  sync_folder(out.target, out.path);
}

void abandon_output() {
  signals_held hold;
  for (int k = 0; k < kSlots; ++k) {
    if (g_temp_live[k]) unlink(g_temp_path[k]);
    g_temp_live[k] = 0;
  }
}

}  // namespace cli
