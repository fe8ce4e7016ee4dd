/*
 * Runs independent tasks on pthreads through a start function that can be swapped out. Each task
 * runs exactly once, on its own thread or, when its thread fails to start, on the caller. It also
 * counts usable cores and caps thread requests at kMaxThreads.
 */
#include "lib/threads.h"

#include <sched.h>
#include <unistd.h>

#include <cassert>
#include <climits>

namespace bwts {

namespace {

int plain_start(pthread_t *thread, void *(*body)(void *), void *arg) {
  return pthread_create(thread, nullptr, body, arg);
}

struct task_arg {
  void (*fn)(void *, int);
  void *ctx;
  int task;
};

extern "C" void *task_body(void *p) {
  const task_arg *a = static_cast<const task_arg *>(p);
  a->fn(a->ctx, a->task);
  return nullptr;
}

}  // namespace

thread_start_fn g_thread_start = plain_start;

int available_cores() {
  long count = 0;
  cpu_set_t set;
  // The affinity mask comes first, because it may allow fewer cores than are online.
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
  if (count <= 0) count = sysconf(_SC_NPROCESSORS_ONLN);
  if (count <= 0) count = 1;
  return count > INT_MAX ? INT_MAX : (int)count;
}

int thread_count(int asked) {
  const int threads = asked <= 0 ? available_cores() : asked;
  return threads < kMaxThreads ? threads : kMaxThreads;
}

void run_tasks_raw(int tasks, void (*fn)(void *, int), void *ctx) {
  task_arg args[kMaxThreads];
  pthread_t threads[kMaxThreads];
  // The arguments live on the caller's stack until every thread is joined.
  bool started[kMaxThreads] = {};
  assert(tasks <= kMaxThreads);
  for (int t = 1; t < tasks; ++t) {
    args[t] = task_arg{fn, ctx, t};
    started[t] = g_thread_start(&threads[t], task_body, &args[t]) == 0;
  }
  fn(ctx, 0);
  for (int t = 1; t < tasks; ++t) {
    if (started[t])
      pthread_join(threads[t], nullptr);
    else
      fn(ctx, t);
  }
}

}  // namespace bwts
