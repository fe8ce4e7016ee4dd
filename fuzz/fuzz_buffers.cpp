// The forward entry writes the same bytes whether the output is a separate
// buffer, the input itself, or overlaps it at another address, and leaves in
// SA what each case promises: the input bytes in place, the output bytes when
// overlapping.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bwts.h"
#include "fuzz/fuzz_input.h"

namespace {

// Each input runs the transform eight times. Where the output goes does not
// depend on the length beyond a few words, and long strings are the other
// targets' business: longer ones are cut.
constexpr size_t kMaxLength = 2048;

// Runs the transform with the input at buf + t_at and the output at
// buf + u_at inside one buffer, checks the output against want and SA
// against what it should hold: the input bytes in place, the output bytes
// when the ranges overlap, the same order as order when they do not.
void check_shared(const fuzz::bytes &t, const fuzz::bytes &want, const std::vector<int32_t> &order,
                  size_t t_at, size_t u_at) {
  const size_t n = t.size();
  const size_t span = (t_at > u_at ? t_at : u_at) + n;
  fuzz::bytes buf(span + 1, 0xEE);
  if (n) memcpy(buf.data() + t_at, t.data(), n);
  std::vector<int32_t> sa(n, -12345);
  FUZZ_CHECK(bwts_forward(fuzz::data_of(buf) + t_at, fuzz::data_of(buf) + u_at, fuzz::data_of(sa),
                          (int32_t)n) == BWTS_OK);
  FUZZ_CHECK(n == 0 || memcmp(buf.data() + u_at, want.data(), n) == 0);
  FUZZ_CHECK(buf[span] == 0xEE);
  if (n <= 1) {
    FUZZ_CHECK(n == 0 || sa[0] == -12345);  // not touched
    return;
  }
  const bool overlap = t_at < u_at + n && u_at < t_at + n;
  if (!overlap) {
    FUZZ_CHECK(sa == order);
    return;
  }
  const fuzz::bytes &held = t_at == u_at ? t : want;
  for (size_t i = 0; i < n; ++i) FUZZ_CHECK(sa[i] == held[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The last raw byte picks one more overlap distance besides 1.
  const size_t pick = size ? data[size - 1] : 0;
  fuzz::bytes t = fuzz::make_input(data, size);
  if (t.size() > kMaxLength) t.resize(kMaxLength);
  const size_t n = t.size();

  fuzz::bytes want(n);
  std::vector<int32_t> sa(n, 0x7F7F7F7F);
  FUZZ_CHECK(bwts_forward(fuzz::data_of(t), fuzz::data_of(want), fuzz::data_of(sa), (int32_t)n) ==
             BWTS_OK);

  check_shared(t, want, sa, 0, 0);  // in place
  if (n == 0) return 0;
  check_shared(t, want, sa, 0, 1);  // output one byte above the input
  check_shared(t, want, sa, 1, 0);  // output one byte below the input
  if (n >= 3) {
    const size_t d = 2 + pick % (n - 2);  // 2..n-1: still overlapping
    check_shared(t, want, sa, 0, d);
    check_shared(t, want, sa, d, 0);
  }
  // Adjacent but not overlapping counts as separate.
  check_shared(t, want, sa, 0, n);
  check_shared(t, want, sa, n, 0);
  return 0;
}
