/*
 * A pool of pthreads that sleep on go_ between jobs, coordinated by one mutex. run_raw posts a job
 * by raising generation_ and waking every member; a member that sees a generation it has not run
 * takes part in that job. By default take_shares gives share numbers from next_ to whoever holds
 * the mutex first, the caller included. With fixed shares, member t runs share t and the caller
 * runs share 0. Whoever finishes the last share signals done_, on which run_raw waits.
 */
#include "lib/team.h"

namespace bwts {

bool g_team_fixed_shares = false;

team::team(int threads) : fixed_(g_team_fixed_shares) {
  pthread_mutex_init(&mutex_, nullptr);
  pthread_cond_init(&go_, nullptr);
  pthread_cond_init(&done_, nullptr);
  if (threads > kMaxThreads) threads = kMaxThreads;
  // Members are numbered as they start; the first that fails ends the team
  // there, so that the shares stay numbered without gaps.
  while (size_ < threads) {
    // size_ starts at 1, with the caller as member 0, so each started member's index equals its
    // slot.
    members_[size_] = member{this, size_};
    if (g_thread_start(&threads_[size_], member_main, &members_[size_]) != 0) break;
    ++size_;
  }
}

team::~team() {
  pthread_mutex_lock(&mutex_);
  quit_ = true;
  pthread_cond_broadcast(&go_);
  pthread_mutex_unlock(&mutex_);
  // Slot 0 is the caller and has no thread to join.
  for (int t = 1; t < size_; ++t) pthread_join(threads_[t], nullptr);
  pthread_cond_destroy(&done_);
  pthread_cond_destroy(&go_);
  pthread_mutex_destroy(&mutex_);
}

void team::take_shares() {
  while (next_ < size_) {
    const int t = next_++;
    // The job is read while the mutex is held, so that fn runs unlocked and other members can take
    // shares meanwhile.
    void (*fn)(void *, int) = fn_;
    void *ctx = ctx_;
    pthread_mutex_unlock(&mutex_);
    fn(ctx, t);
    pthread_mutex_lock(&mutex_);
    // Signal rather than broadcast: only run_raw waits on done_.
    if (++done_count_ == size_) pthread_cond_signal(&done_);
  }
}

void *team::member_main(void *arg) {
  const member *m = static_cast<const member *>(arg);
  team &tm = *m->owner;
  unsigned long seen = 0;  // a member started late still asks for the job posted before it
  pthread_mutex_lock(&tm.mutex_);
  for (;;) {
    while (tm.generation_ == seen && !tm.quit_) pthread_cond_wait(&tm.go_, &tm.mutex_);
    if (tm.quit_) break;
    seen = tm.generation_;
    if (tm.fixed_) {
      void (*fn)(void *, int) = tm.fn_;
      void *ctx = tm.ctx_;
      pthread_mutex_unlock(&tm.mutex_);
      fn(ctx, m->index);
      pthread_mutex_lock(&tm.mutex_);
      // Bumping done_count_ under the mutex keeps the count exact when several members finish
      // together.
      if (++tm.done_count_ == tm.size_) pthread_cond_signal(&tm.done_);
      continue;
    }
    tm.take_shares();
  }
  pthread_mutex_unlock(&tm.mutex_);
  return nullptr;
}

void team::run_raw(void (*fn)(void *, int), void *ctx) {
  pthread_mutex_lock(&mutex_);
  fn_ = fn;
  ctx_ = ctx;
  next_ = 0;
  done_count_ = 0;
  ++generation_;
  pthread_cond_broadcast(&go_);
  if (fixed_) {
    pthread_mutex_unlock(&mutex_);
    fn(ctx, 0);
    pthread_mutex_lock(&mutex_);
    // No signal is needed here, because the caller is the one that waits on done_ next.
    ++done_count_;
  } else {
    take_shares();
  }
  while (done_count_ < size_) pthread_cond_wait(&done_, &mutex_);
  pthread_mutex_unlock(&mutex_);
}

}  // namespace bwts
