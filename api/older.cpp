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

#define BWTS_UNPAREN(...) __VA_ARGS__

// The older names of one operation and width: plain, _mt and _mt_progress.
// params is the parameter list they share, args its names.
#define BWTS_OLDER(R, name, Fn, params, args)                                                \
  R name(BWTS_UNPAREN params) { return name##_ex(BWTS_UNPAREN args, nullptr); }              \
  R name##_mt(BWTS_UNPAREN params, int32_t threads) {                                        \
    return name##_ex(BWTS_UNPAREN args, older<Fn>(threads));                                 \
  }                                                                                          \
  R name##_mt_progress(BWTS_UNPAREN params, int32_t threads, Fn progress, void *user) {      \
    return name##_ex(BWTS_UNPAREN args, older<Fn>(threads, progress, user));                 \
  }

// The _progress form on one thread, which only some have.
#define BWTS_OLDER_PROGRESS(R, name, Fn, params, args)                                       \
  R name##_progress(BWTS_UNPAREN params, Fn progress, void *user) {                          \
    return name##_ex(BWTS_UNPAREN args, older<Fn>(1, progress, user));                       \
  }

#define BYTES(W, I) (const uint8_t *in, uint8_t *out, W *work, I n)
#define BYTES_ARGS (in, out, work, n)
#define STRINGS_FORWARD(I) \
  (const uint8_t *T, const I *lengths, I count, uint8_t *U, I *rows, I *SA)
#define STRINGS_FORWARD_ARGS (T, lengths, count, U, rows, SA)
#define STRINGS_INVERSE(I) \
  (const uint8_t *in, const I *lengths, const I *rows, I count, uint8_t *out, I *work)
#define STRINGS_INVERSE_ARGS (in, lengths, rows, count, out, work)

}  // namespace

extern "C" {

// The forward transform.
BWTS_OLDER(int32_t, bwts_forward, bwts_progress_fn, BYTES(int32_t, int32_t), BYTES_ARGS)
BWTS_OLDER_PROGRESS(int32_t, bwts_forward, bwts_progress_fn, BYTES(int32_t, int32_t), BYTES_ARGS)
BWTS_OLDER(int64_t, bwts_forward_u32, bwts_progress64_fn, BYTES(uint32_t, int64_t), BYTES_ARGS)
BWTS_OLDER(int64_t, bwts_forward64, bwts_progress64_fn, BYTES(int64_t, int64_t), BYTES_ARGS)
BWTS_OLDER_PROGRESS(int64_t, bwts_forward64, bwts_progress64_fn, BYTES(int64_t, int64_t),
                    BYTES_ARGS)

// The inverse.
BWTS_OLDER(int32_t, bwts_inverse, bwts_progress_fn, BYTES(int32_t, int32_t), BYTES_ARGS)
BWTS_OLDER_PROGRESS(int32_t, bwts_inverse, bwts_progress_fn, BYTES(int32_t, int32_t), BYTES_ARGS)
BWTS_OLDER(int64_t, bwts_inverse_u32, bwts_progress64_fn, BYTES(uint32_t, int64_t), BYTES_ARGS)
BWTS_OLDER(int64_t, bwts_inverse64, bwts_progress64_fn, BYTES(int64_t, int64_t), BYTES_ARGS)

// Collections, which had no uint32_t forms before the _ex ones.
BWTS_OLDER(int32_t, bwts_collection_forward, bwts_progress_fn, STRINGS_FORWARD(int32_t),
           STRINGS_FORWARD_ARGS)
BWTS_OLDER(int64_t, bwts_collection_forward64, bwts_progress64_fn, STRINGS_FORWARD(int64_t),
           STRINGS_FORWARD_ARGS)
BWTS_OLDER(int32_t, bwts_collection_inverse, bwts_progress_fn, STRINGS_INVERSE(int32_t),
           STRINGS_INVERSE_ARGS)
BWTS_OLDER(int64_t, bwts_collection_inverse64, bwts_progress64_fn, STRINGS_INVERSE(int64_t),
           STRINGS_INVERSE_ARGS)

}  // extern "C"
