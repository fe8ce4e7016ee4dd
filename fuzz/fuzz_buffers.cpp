// Where the buffers lie. The forward entry writes the same bytes whether the
// output is a separate buffer, the input itself, or overlaps it at another
// address, and leaves in SA what each case promises: the input bytes in
// place, the output bytes when overlapping. The inverse writes the same bytes
// in place as into a separate buffer, whichever side of the input that lies.
// Each holds for the 32-bit, 64-bit and unsigned 32-bit forms.
// Long inputs (the long modes of make_input) take the threaded forms, whose
// copies of the parked output are split between threads (from 2 Ki symbols,
// the minimum lowered as in the tests), and the inverse's walks that stage
// their symbols in the output buffer.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <vector>

#include "bwts.h"
#include "forward/forward.h"
#include "fuzz/fuzz_input.h"

namespace {

// Short inputs run the forward transform twelve times and the inverse ten.
// Where the output goes does not depend on the length beyond a few words:
// strings between this and the long modes' lengths are cut.
constexpr size_t kMaxLength = 2048;
// Long ones run each direction three times, cut to three times the shortest
// share of a thread: enough for the copies to take three threads.
constexpr size_t kMaxLong = 3 << 15;
// One long input in this many at full length (see fuzz_input.h).
constexpr uint64_t kLongEvery = 64;

// Forward: runs call with the input at buf + t_at and the output at
// buf + u_at inside one buffer, checks the output against want and SA
// against what it should hold: the input bytes in place, the output bytes
// when the ranges overlap, the same order as order when they do not.
template <class I, class Call>
void check_shared(Call call, const fuzz::bytes &t, const fuzz::bytes &want,
                  const std::vector<int32_t> &order, size_t t_at, size_t u_at) {
  const size_t n = t.size();
  fuzz::bytes buf = fuzz::shared_buffer(t, t_at, u_at);
  std::vector<I> sa(n, (I)fuzz::kUntouched);
  FUZZ_CHECK(call(buf.data() + t_at, buf.data() + u_at, fuzz::data_of(sa), (I)n) == BWTS_OK);
  FUZZ_CHECK(std::equal(want.begin(), want.end(), buf.begin() + (ptrdiff_t)u_at));
  FUZZ_CHECK(buf.back() == 0xEE);
  if (n <= 1) {
    FUZZ_CHECK(n == 0 || sa[0] == (I)fuzz::kUntouched);
    return;
  }
  const bool overlap = t_at < u_at + n && u_at < t_at + n;
  const bool in_place = t_at == u_at;
  for (size_t i = 0; i < n; ++i)
    FUZZ_CHECK(sa[i] == (I)(!overlap ? order[i] : in_place ? t[i] : want[i]));
}

// Inverse: runs call with the input at buf + y_at and the output at
// buf + x_at, the same place or not overlapping, and checks the output, the
// input when separate, and the work array.
template <class I, class Call>
void check_inverse(Call call, const fuzz::bytes &y, const fuzz::bytes &want, size_t y_at,
                   size_t x_at) {
  const size_t n = y.size();
  fuzz::bytes buf = fuzz::shared_buffer(y, y_at, x_at);
  std::vector<I> work(n, (I)fuzz::kUntouched);
  FUZZ_CHECK(call(buf.data() + y_at, buf.data() + x_at, fuzz::data_of(work), (I)n) == BWTS_OK);
  FUZZ_CHECK(std::equal(want.begin(), want.end(), buf.begin() + (ptrdiff_t)x_at));
  FUZZ_CHECK(buf.back() == 0xEE);
  if (y_at != x_at) FUZZ_CHECK(std::equal(y.begin(), y.end(), buf.begin() + (ptrdiff_t)y_at));
  const I left = n >= 2 ? (I)-1 : (I)fuzz::kUntouched;
  for (I w : work) FUZZ_CHECK(w == left);
}

void forward_cases(const fuzz::bytes &t, size_t pick) {
  const size_t n = t.size();
  fuzz::bytes want(n);
  std::vector<int32_t> sa(n, 0x7F7F7F7F);
  FUZZ_CHECK(bwts_forward(fuzz::data_of(t), fuzz::data_of(want), fuzz::data_of(sa), (int32_t)n) ==
             BWTS_OK);
  if (n > kMaxLength) {
    // The threaded copies: in place, and overlapping above or below.
    if (pick & 2)
      check_shared<int64_t>(fuzz::with_threads<int64_t>(bwts_forward64_mt, 2), t, want, sa, 0, 0);
    else
      check_shared<int32_t>(fuzz::with_threads<int32_t>(bwts_forward_mt, 2), t, want, sa, 0, 0);
    check_shared<int64_t>(fuzz::with_threads<int64_t>(bwts_forward64_mt, 3), t, want, sa,
                          pick & 1 ? 0 : 1 + pick, pick & 1 ? 1 + pick : 0);
    // The unsigned form's copies, in place or overlapping the other way.
    check_shared<uint32_t>(fuzz::with_threads<uint32_t>(bwts_forward_u32_mt, 3), t, want, sa,
                           pick & 4 ? 0 : pick & 1 ? 1 + pick : 0,
                           pick & 4 ? 0 : pick & 1 ? 0 : 1 + pick);
    return;
  }
  const auto u32 = bwts_forward_u32;
  // Both widths, each in every arrangement.
  const auto narrow = bwts_forward;
  const auto wide = bwts_forward64;
  check_shared<int32_t>(narrow, t, want, sa, 0, 0);  // in place
  check_shared<int64_t>(wide, t, want, sa, 0, 0);
  check_shared<uint32_t>(u32, t, want, sa, 0, 0);
  if (n == 0) return;
  check_shared<int32_t>(narrow, t, want, sa, 0, 1);  // output one byte above the input
  check_shared<int64_t>(wide, t, want, sa, 1, 0);    // output one byte below the input
  if (n >= 3) {
    const size_t d = 2 + pick % (n - 2);  // 2..n-1: still overlapping
    check_shared<int32_t>(narrow, t, want, sa, 0, d);
    check_shared<int64_t>(wide, t, want, sa, d, 0);
    // The unsigned form on the other side from the 64-bit one.
    check_shared<uint32_t>(u32, t, want, sa, 0, d);
  } else {
    check_shared<uint32_t>(u32, t, want, sa, 0, 1);
  }
  // Adjacent but not overlapping counts as separate.
  check_shared<int32_t>(narrow, t, want, sa, 0, n);
  check_shared<int64_t>(wide, t, want, sa, n, 0);
  check_shared<uint32_t>(u32, t, want, sa, pick & 1 ? 0 : n, pick & 1 ? n : 0);
}

void inverse_cases(const fuzz::bytes &y, size_t pick) {
  const size_t n = y.size();
  fuzz::bytes want(n);
  std::vector<int32_t> work(n);
  FUZZ_CHECK(bwts_inverse(fuzz::data_of(y), fuzz::data_of(want), fuzz::data_of(work),
                          (int32_t)n) == BWTS_OK);
  // Thread counts from 0 (one per core) to 4, the input's choice.
  const auto mt = fuzz::with_threads<int32_t>(bwts_inverse_mt, (int32_t)(pick % 5));
  const auto mt64 = fuzz::with_threads<int64_t>(bwts_inverse64_mt, (int32_t)(pick / 5 % 5));
  const auto mt_u32 = fuzz::with_threads<uint32_t>(bwts_inverse_u32_mt, (int32_t)(pick / 25 % 5));
  if (n > kMaxLength) {
    check_inverse<int32_t>(bwts_inverse, y, want, 0, 0);  // two rows a step, staged in place
    check_inverse<int64_t>(mt64, y, want, 0, 0);
    check_inverse<uint32_t>(mt_u32, y, want, 0, 0);
    return;
  }
  check_inverse<int32_t>(bwts_inverse, y, want, 0, 0);
  check_inverse<int64_t>(bwts_inverse64, y, want, 0, 0);
  check_inverse<int32_t>(mt, y, want, 0, 0);
  check_inverse<int64_t>(mt64, y, want, 0, 0);
  // Adjacent buffers, either way round.
  check_inverse<uint32_t>(bwts_inverse_u32, y, want, 0, 0);
  check_inverse<uint32_t>(mt_u32, y, want, 0, 0);
  check_inverse<int32_t>(bwts_inverse, y, want, 0, n);
  check_inverse<int64_t>(mt64, y, want, n, 0);
  check_inverse<uint32_t>(mt_u32, y, want, pick & 1 ? 0 : n, pick & 1 ? n : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  bwts::g_min_forward_per_thread = int64_t{1} << 10;
  // The last raw byte picks one more overlap distance besides 1.
  const size_t pick = size ? data[size - 1] : 0;
  fuzz::bytes t = fuzz::make_input(data, size, kLongEvery);
  if (t.size() > kMaxLength) t.resize(t.size() < (1u << 15) ? kMaxLength : std::min(t.size(), kMaxLong));
  forward_cases(t, pick);
  inverse_cases(t, pick);
  return 0;
}
