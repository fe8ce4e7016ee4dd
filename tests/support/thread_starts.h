// Stand-ins for the library's thread start, for tests of the threaded entry
// points: count the starts, fail every other one, or fail them all.
#ifndef BWTS_TESTS_SUPPORT_THREAD_STARTS_H
#define BWTS_TESTS_SUPPORT_THREAD_STARTS_H

#include <pthread.h>

#include <cerrno>

#include "lib/threads.h"

namespace thread_starts {

inline int starts = 0;  // calls since the last StartScope began

inline int counting_start(pthread_t *thread, void *(*body)(void *), void *arg) {
  ++starts;
  return pthread_create(thread, nullptr, body, arg);
}
// Every other thread fails to start.
inline int flaky_start(pthread_t *thread, void *(*body)(void *), void *arg) {
  return ++starts % 2 ? EAGAIN : pthread_create(thread, nullptr, body, arg);
}
inline int failing_start(pthread_t *, void *(*)(void *), void *) {
  ++starts;
  return EAGAIN;
}

// Puts f in place of the thread start for one scope, counting from zero.
struct StartScope {
  explicit StartScope(bwts::thread_start_fn f) {
    starts = 0;
    bwts::g_thread_start = f;
  }
  ~StartScope() { bwts::g_thread_start = saved; }
  bwts::thread_start_fn saved = bwts::g_thread_start;
};

}  // namespace thread_starts

#endif
