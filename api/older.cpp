// The names of the first releases, each its _ex form with fixed parameters.
// Their callbacks return nothing, so they never cancel.
#include "bwts.h"

namespace {

template <class Fn>
struct length_of;
template <class L>
struct length_of<void (*)(void *, int32_t, int32_t, L)> {
  using type = L;
};

// The parameters of one older call: its thread count, and its callback
// relayed through the one the _ex forms take. Lives as a temporary for the
// length of the call it is passed to.
template <class Fn = bwts_progress_fn>
class older {
 public:
  explicit older(int32_t threads, Fn fn = nullptr, void *user = nullptr) : fn_(fn), user_(user) {
    params_.threads = threads;
    if (fn) {
      params_.progress = relay;
      params_.user = this;
    }
  }
  older(const older &) = delete;
  older &operator=(const older &) = delete;
  operator const bwts_params *() const { return &params_; }

 private:
  static int relay(void *self, int32_t phase, int32_t level, int64_t length) {
    const older *o = static_cast<const older *>(self);
    // The int32_t forms' lengths are below 2^31.
    o->fn_(o->user_, phase, level, static_cast<typename length_of<Fn>::type>(length));
    return 0;
  }

  bwts_params params_ = BWTS_PARAMS_INIT;
  Fn fn_;
  void *user_;
};

using older64 = older<bwts_progress64_fn>;

}  // namespace

extern "C" {

int32_t bwts_forward(const uint8_t *T, uint8_t *U, int32_t *SA, int32_t n) {
  return bwts_forward_ex(T, U, SA, n, nullptr);
}
int32_t bwts_forward_mt(const uint8_t *T, uint8_t *U, int32_t *SA, int32_t n, int32_t threads) {
  return bwts_forward_ex(T, U, SA, n, older<>(threads));
}
int32_t bwts_forward_progress(const uint8_t *T, uint8_t *U, int32_t *SA, int32_t n,
                              bwts_progress_fn progress, void *user) {
  return bwts_forward_ex(T, U, SA, n, older<>(1, progress, user));
}
int32_t bwts_forward_mt_progress(const uint8_t *T, uint8_t *U, int32_t *SA, int32_t n,
                                 int32_t threads, bwts_progress_fn progress, void *user) {
  return bwts_forward_ex(T, U, SA, n, older<>(threads, progress, user));
}
int64_t bwts_forward_u32(const uint8_t *T, uint8_t *U, uint32_t *SA, int64_t n) {
  return bwts_forward_u32_ex(T, U, SA, n, nullptr);
}
int64_t bwts_forward_u32_mt(const uint8_t *T, uint8_t *U, uint32_t *SA, int64_t n,
                            int32_t threads) {
  return bwts_forward_u32_ex(T, U, SA, n, older<>(threads));
}
int64_t bwts_forward_u32_mt_progress(const uint8_t *T, uint8_t *U, uint32_t *SA, int64_t n,
                                     int32_t threads, bwts_progress64_fn progress, void *user) {
  return bwts_forward_u32_ex(T, U, SA, n, older64(threads, progress, user));
}
int64_t bwts_forward64(const uint8_t *T, uint8_t *U, int64_t *SA, int64_t n) {
  return bwts_forward64_ex(T, U, SA, n, nullptr);
}
int64_t bwts_forward64_mt(const uint8_t *T, uint8_t *U, int64_t *SA, int64_t n,
                          int32_t threads) {
  return bwts_forward64_ex(T, U, SA, n, older<>(threads));
}
int64_t bwts_forward64_progress(const uint8_t *T, uint8_t *U, int64_t *SA, int64_t n,
                                bwts_progress64_fn progress, void *user) {
  return bwts_forward64_ex(T, U, SA, n, older64(1, progress, user));
}
int64_t bwts_forward64_mt_progress(const uint8_t *T, uint8_t *U, int64_t *SA, int64_t n,
                                   int32_t threads, bwts_progress64_fn progress, void *user) {
  return bwts_forward64_ex(T, U, SA, n, older64(threads, progress, user));
}

int32_t bwts_inverse(const uint8_t *input, uint8_t *output, int32_t *work, int32_t n) {
  return bwts_inverse_ex(input, output, work, n, nullptr);
}
int32_t bwts_inverse_mt(const uint8_t *input, uint8_t *output, int32_t *work, int32_t n,
                        int32_t threads) {
  return bwts_inverse_ex(input, output, work, n, older<>(threads));
}
int32_t bwts_inverse_progress(const uint8_t *input, uint8_t *output, int32_t *work, int32_t n,
                              bwts_progress_fn progress, void *user) {
  return bwts_inverse_ex(input, output, work, n, older<>(1, progress, user));
}
int32_t bwts_inverse_mt_progress(const uint8_t *input, uint8_t *output, int32_t *work,
                                 int32_t n, int32_t threads, bwts_progress_fn progress,
                                 void *user) {
  return bwts_inverse_ex(input, output, work, n, older<>(threads, progress, user));
}
int64_t bwts_inverse_u32(const uint8_t *input, uint8_t *output, uint32_t *work, int64_t n) {
  return bwts_inverse_u32_ex(input, output, work, n, nullptr);
}
int64_t bwts_inverse_u32_mt(const uint8_t *input, uint8_t *output, uint32_t *work, int64_t n,
                            int32_t threads) {
  return bwts_inverse_u32_ex(input, output, work, n, older<>(threads));
}
int64_t bwts_inverse_u32_mt_progress(const uint8_t *input, uint8_t *output, uint32_t *work,
                                     int64_t n, int32_t threads, bwts_progress64_fn progress,
                                     void *user) {
  return bwts_inverse_u32_ex(input, output, work, n, older64(threads, progress, user));
}
int64_t bwts_inverse64(const uint8_t *input, uint8_t *output, int64_t *work, int64_t n) {
  return bwts_inverse64_ex(input, output, work, n, nullptr);
}
int64_t bwts_inverse64_mt(const uint8_t *input, uint8_t *output, int64_t *work, int64_t n,
                          int32_t threads) {
  return bwts_inverse64_ex(input, output, work, n, older<>(threads));
}
int64_t bwts_inverse64_mt_progress(const uint8_t *input, uint8_t *output, int64_t *work,
                                   int64_t n, int32_t threads, bwts_progress64_fn progress,
                                   void *user) {
  return bwts_inverse64_ex(input, output, work, n, older64(threads, progress, user));
}

int32_t bwts_collection_forward(const uint8_t *T, const int32_t *lengths, int32_t count,
                                uint8_t *U, int32_t *rows, int32_t *SA) {
  return bwts_collection_forward_ex(T, lengths, count, U, rows, SA, nullptr);
}
int32_t bwts_collection_forward_mt(const uint8_t *T, const int32_t *lengths, int32_t count,
                                   uint8_t *U, int32_t *rows, int32_t *SA, int32_t threads) {
  return bwts_collection_forward_ex(T, lengths, count, U, rows, SA, older<>(threads));
}
int32_t bwts_collection_forward_mt_progress(const uint8_t *T, const int32_t *lengths,
                                            int32_t count, uint8_t *U, int32_t *rows,
                                            int32_t *SA, int32_t threads,
                                            bwts_progress_fn progress, void *user) {
  return bwts_collection_forward_ex(T, lengths, count, U, rows, SA,
                                    older<>(threads, progress, user));
}
int64_t bwts_collection_forward64(const uint8_t *T, const int64_t *lengths, int64_t count,
                                  uint8_t *U, int64_t *rows, int64_t *SA) {
  return bwts_collection_forward64_ex(T, lengths, count, U, rows, SA, nullptr);
}
int64_t bwts_collection_forward64_mt(const uint8_t *T, const int64_t *lengths, int64_t count,
                                     uint8_t *U, int64_t *rows, int64_t *SA, int32_t threads) {
  return bwts_collection_forward64_ex(T, lengths, count, U, rows, SA, older<>(threads));
}
int64_t bwts_collection_forward64_mt_progress(const uint8_t *T, const int64_t *lengths,
                                              int64_t count, uint8_t *U, int64_t *rows,
                                              int64_t *SA, int32_t threads,
                                              bwts_progress64_fn progress, void *user) {
  return bwts_collection_forward64_ex(T, lengths, count, U, rows, SA,
                                      older64(threads, progress, user));
}

int32_t bwts_collection_inverse(const uint8_t *input, const int32_t *lengths,
                                const int32_t *rows, int32_t count, uint8_t *output,
                                int32_t *work) {
  return bwts_collection_inverse_ex(input, lengths, rows, count, output, work, nullptr);
}
int32_t bwts_collection_inverse_mt(const uint8_t *input, const int32_t *lengths,
                                   const int32_t *rows, int32_t count, uint8_t *output,
                                   int32_t *work, int32_t threads) {
  return bwts_collection_inverse_ex(input, lengths, rows, count, output, work, older<>(threads));
}
int32_t bwts_collection_inverse_mt_progress(const uint8_t *input, const int32_t *lengths,
                                            const int32_t *rows, int32_t count, uint8_t *output,
                                            int32_t *work, int32_t threads,
                                            bwts_progress_fn progress, void *user) {
  return bwts_collection_inverse_ex(input, lengths, rows, count, output, work,
                                    older<>(threads, progress, user));
}
int64_t bwts_collection_inverse64(const uint8_t *input, const int64_t *lengths,
                                  const int64_t *rows, int64_t count, uint8_t *output,
                                  int64_t *work) {
  return bwts_collection_inverse64_ex(input, lengths, rows, count, output, work, nullptr);
}
int64_t bwts_collection_inverse64_mt(const uint8_t *input, const int64_t *lengths,
                                     const int64_t *rows, int64_t count, uint8_t *output,
                                     int64_t *work, int32_t threads) {
  return bwts_collection_inverse64_ex(input, lengths, rows, count, output, work,
                                      older<>(threads));
}
int64_t bwts_collection_inverse64_mt_progress(const uint8_t *input, const int64_t *lengths,
                                              const int64_t *rows, int64_t count,
                                              uint8_t *output, int64_t *work, int32_t threads,
                                              bwts_progress64_fn progress, void *user) {
  return bwts_collection_inverse64_ex(input, lengths, rows, count, output, work,
                                      older64(threads, progress, user));
}

}  // extern "C"
