#include "lib/threads.h"

#include <sched.h>
#include <unistd.h>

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
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
  if (count <= 0) count = sysconf(_SC_NPROCESSORS_ONLN);
  if (count <= 0) count = 1;
  return count > kMaxThreads ? kMaxThreads : (int)count;
}

void run_tasks_raw(int tasks, void (*fn)(void *, int), void *ctx) {
  task_arg args[kMaxThreads];
  pthread_t threads[kMaxThreads];
  bool started[kMaxThreads] = {};
  const int spawned = tasks < kMaxThreads ? tasks : kMaxThreads;
  for (int t = 1; t < spawned; ++t) {
    args[t] = task_arg{fn, ctx, t};
    started[t] = g_thread_start(&threads[t], task_body, &args[t]) == 0;
  }
  fn(ctx, 0);
  for (int t = spawned; t < tasks; ++t) fn(ctx, t);
  for (int t = 1; t < spawned; ++t) {
    if (started[t])
      pthread_join(threads[t], nullptr);
    else
      fn(ctx, t);
  }
}

}  // namespace bwts
