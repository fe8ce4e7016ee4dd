// The command-line tests' shared part: a scratch directory per test, the
// program run as a real child process in it, and what a success and a clean
// failure look like (one "bwts: " line on standard error, exit status 1, a
// named output left as it was, no temporary file left over).
#ifndef BWTS_TESTS_CLI_FIXTURE_H
#define BWTS_TESTS_CLI_FIXTURE_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bwts.h"
#include "support/cli_util.h"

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

namespace cli_test {

using std::string;
using std::vector;

// Instrumented builds run the transforms ten times slower: smaller big inputs.
constexpr size_t kBig = BWTS_TEST_ASAN ? 1 << 19 : 2 << 20;

// The library is the oracle for inputs too large to write down.
inline std::string lib_forward(const std::string &s) {
  std::vector<int32_t> sa(s.size() + 1);
  std::string out(s.size(), '\0');
  EXPECT_EQ(BWTS_OK, bwts_forward((const uint8_t *)s.data(), (uint8_t *)&out[0], sa.data(),
                                  (int32_t)s.size()));
  return out;
}

inline std::string lib_inverse(const std::string &s) {
  std::vector<int32_t> w(s.size() + 1);
  std::string out(s.size(), '\0');
  EXPECT_EQ(BWTS_OK, bwts_inverse((const uint8_t *)s.data(), (uint8_t *)&out[0], w.data(),
                                  (int32_t)s.size()));
  return out;
}

// Mixed content: a small-alphabet stretch, repeats and plain noise, so that
// the sort recurses and long equal runs occur.
inline std::string sample_bytes(size_t n, uint64_t seed) {
  std::string s(n, '\0');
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

inline std::string printable(const std::string &s, size_t limit = 200) {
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

inline std::string describe(const cli::Result &r) {
  std::ostringstream o;
  o << "status " << r.status;
  if (r.signal) o << ", killed by signal " << r.signal;
  if (r.timed_out) o << ", timed out";
  o << ", stdout " << r.out.size() << " bytes, stderr \"" << printable(r.err) << "\"";
  return o.str();
}

inline ::testing::AssertionResult Succeeded(const cli::Result &r) {
  if (r.status == 0 && r.err.empty() && !r.timed_out) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << describe(r);
}

// Exit status 1, exactly one line "bwts: ..." on standard error, and nothing
// on standard output (so no fallback to it either).
inline ::testing::AssertionResult FailedCleanly(const cli::Result &r) {
  const bool one_line = r.err.size() > 7 && r.err.compare(0, 6, "bwts: ") == 0 &&
                        r.err.find('\n') == r.err.size() - 1;
  if (r.status == 1 && one_line && r.out.empty() && !r.timed_out)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << describe(r);
}

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "bwts-cli-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(&tmpl[0])) << strerror(errno);
    dir_ = tmpl;
  }
  void TearDown() override {
    for (int fd : fds_) close(fd);
    std::error_code ec;
    for (auto &e : std::filesystem::recursive_directory_iterator(dir_, ec))
      if (e.is_directory(ec)) chmod(e.path().c_str(), 0755);
    std::filesystem::remove_all(dir_, ec);
  }

  std::string path(const std::string &name) const { return dir_ + "/" + name; }

  void put(const std::string &name, const std::string &data) {
    std::ofstream f(path(name), std::ios::binary | std::ios::trunc);
    f.write(data.data(), (std::streamsize)data.size());
    ASSERT_TRUE(f.good()) << name;
  }
  std::string get(const std::string &name) const {
    std::ifstream f(path(name), std::ios::binary);
    return string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  bool exists(const std::string &name) const {
    struct stat st;
    return lstat(path(name).c_str(), &st) == 0;
  }
  // A failed run must not create its named output at all.
  ::testing::AssertionResult NoResultIn(const std::string &name) const {
    if (!exists(name)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << " holds \"" << printable(get(name)) << "\"";
  }
  // The temporary files the program writes its result to, anywhere below the
  // scratch directory.
  std::vector<string> temp_files() const {
    std::vector<string> found;
    std::error_code ec;
    for (auto &e : std::filesystem::recursive_directory_iterator(dir_, ec))
      if (e.path().filename().string().compare(0, 6, ".bwts-") == 0) found.push_back(e.path());
    return found;
  }
  ::testing::AssertionResult NoTempFiles() const {
    const std::vector<string> found = temp_files();
    if (found.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "left over: " << found[0];
  }
  mode_t mode_of(const std::string &name) const {
    struct stat st;
    return lstat(path(name).c_str(), &st) == 0 ? st.st_mode : 0;
  }
  void make_dir(const std::string &name) { ASSERT_EQ(0, mkdir(path(name).c_str(), 0755)); }
  int open_fd(const std::string &p, int flags, mode_t mode = 0644) {
    const int fd = open(p[0] == '/' ? p.c_str() : path(p).c_str(), flags | O_CLOEXEC, mode);
    EXPECT_GE(fd, 0) << p << ": " << strerror(errno);
    if (fd >= 0) fds_.push_back(fd);
    return fd;
  }

  cli::Spawn spawn(std::vector<string> args, std::string input = "") const {
    cli::Spawn s;
    s.program = BWTS_CLI_PATH;
    s.args = std::move(args);
    s.input = std::move(input);
    s.cwd = dir_;
    return s;
  }
  cli::Result run(std::vector<string> args, std::string input = "") const {
    return cli::run(spawn(std::move(args), std::move(input)));
  }

  std::string dir_;
  std::vector<int> fds_;
};

}  // namespace cli_test

#endif  // BWTS_TESTS_CLI_FIXTURE_H
