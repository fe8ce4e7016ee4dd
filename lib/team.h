// A team of threads that the calling thread hands jobs to, one after the
// other, each job cut into as many shares as the team has members. Between
// jobs the members sleep on a condition variable rather than spin: on a
// loaded machine a spinning member would hold the core that the others'
// work needs. Nor does a job wait for a member to wake: the shares go to
// whoever asks first, the calling thread included, so that when the other
// members are not running the caller takes every share itself. A member
// that cannot be started costs speed only: the team is then smaller.
#ifndef BWTS_LIB_TEAM_H
#define BWTS_LIB_TEAM_H

#include <pthread.h>

#include <type_traits>

#include "lib/threads.h"

namespace bwts {

// When set, share t of every job runs on member t, the caller's share 0
// among them, however the members are scheduled: measurements of how the
// work splits between threads set it, as a profiler that runs one thread at
// a time would otherwise see the caller take nearly every share.
extern bool g_team_fixed_shares;

class team {
 public:
  // Starts up to threads - 1 members beside the calling thread.
  explicit team(int threads);
  ~team();
  team(const team &) = delete;
  team &operator=(const team &) = delete;

  // Members, the calling thread included: the shares of each job.
  int size() const { return size_; }

  // Calls f(t) once for each share t in [0, size()), on any member, and
  // returns when all are done: what they wrote is then seen by all.
  template <class F>
  void run(F &&f) {
    if (size_ == 1) {
      f(0);
      return;
    }
    using G = typename std::remove_reference<F>::type;
    run_raw([](void *ctx, int t) { (*static_cast<G *>(ctx))(t); },
            const_cast<void *>(static_cast<const void *>(&f)));
  }

 private:
  struct member {
    team *owner;
    int index;
  };
  static void *member_main(void *arg);
  void run_raw(void (*fn)(void *, int), void *ctx);
  // Runs shares of the current job while there are any; the mutex held on
  // entry and on return.
  void take_shares();

  pthread_mutex_t mutex_;
  pthread_cond_t go_, done_;
  unsigned long generation_ = 0;  // jobs posted so far
  int next_ = 0;                  // the current job's next share to hand out
  int done_count_ = 0;            // and its shares finished
  bool quit_ = false;
  const bool fixed_;  // g_team_fixed_shares when the team began
  void (*fn_)(void *, int) = nullptr;
  void *ctx_ = nullptr;
  int size_ = 1;
  pthread_t threads_[kMaxThreads];
  member members_[kMaxThreads];
};

}  // namespace bwts

#endif
