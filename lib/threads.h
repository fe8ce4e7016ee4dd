// Runs a fixed number of independent tasks on POSIX threads. Plain pthreads
// rather than std::thread: the static library must link from C with no C++
// runtime. A thread that cannot be started costs speed only: its task then
// runs on the calling thread, so every task always runs exactly once.
#ifndef BWTS_LIB_THREADS_H
#define BWTS_LIB_THREADS_H

#include <pthread.h>

#include <type_traits>

namespace bwts {

// Most threads one call uses; larger requests are cut to it.
constexpr int kMaxThreads = 64;

// Cores this process may run on, at least 1.
int available_cores();

// The threads a call may use when its caller asks for asked: every core for
// 0, and never more than kMaxThreads.
int thread_count(int asked);

// How a thread is started; tests swap in one that fails.
using thread_start_fn = int (*)(pthread_t *thread, void *(*body)(void *), void *arg);
extern thread_start_fn g_thread_start;

// Calls fn(ctx, t) once for each t in [0, tasks), task 0 on the calling
// thread, and returns when all are done. tasks is at most kMaxThreads.
void run_tasks_raw(int tasks, void (*fn)(void *ctx, int task), void *ctx);

template <class F>
void run_tasks(int tasks, F &&f) {
  if (tasks <= 1) {
    f(0);
    return;
  }
  using G = typename std::remove_reference<F>::type;
  run_tasks_raw(tasks, [](void *ctx, int t) { (*static_cast<G *>(ctx))(t); },
                const_cast<void *>(static_cast<const void *>(&f)));
}

}  // namespace bwts

#endif
