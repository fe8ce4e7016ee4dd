/*
 * Default allocation hooks over malloc, calloc and free, plus two page-level helpers that hand
 * memory back to the system or fault it in early. A request of zero bytes asks for one byte, so
 * that a success never returns the nullptr the hooks use to report failure. Both helpers work only
 * on the whole pages inside a block, rounding its start up and its end down to a page boundary.
 */
#include "lib/alloc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace bwts {

namespace {
void *plain_alloc(size_t bytes) { return std::malloc(bytes ? bytes : 1); }
void *zero_alloc(size_t bytes) { return std::calloc(bytes ? bytes : 1, 1); }
void plain_free(void *p) { std::free(p); }
}  // namespace

alloc_hooks g_alloc = {plain_alloc, zero_alloc, plain_free};

void mem_zero_release(void *block, size_t bytes) {
  uint8_t *p = static_cast<uint8_t *>(block);
#if defined(__linux__) && defined(MADV_DONTNEED)
  // On Linux, private anonymous pages given up this way read back as zeros.
  const long page_size = sysconf(_SC_PAGESIZE);
  if (page_size > 0) {
    const uintptr_t page = (uintptr_t)page_size, a = (uintptr_t)p;
    // Example with 4096-byte pages, a = 5000 and bytes = 10000: lo = 8192 and hi = 12288. One page
    // is given back, and the 3192 bytes before it and the 2712 after it are zeroed by hand.
    const uintptr_t lo = (a + page - 1) & ~(page - 1), hi = (a + bytes) & ~(page - 1);
    if (lo < hi && madvise(reinterpret_cast<void *>(lo), hi - lo, MADV_DONTNEED) == 0) {
      std::memset(p, 0, lo - a);
      std::memset(reinterpret_cast<void *>(hi), 0, a + bytes - hi);
      return;
    }
  }
#endif
  // Reached when no whole page lies inside the block, the page size is unknown, or madvise fails.
  std::memset(p, 0, bytes);
}

void mem_prefault(void *block, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  const long page_size = sysconf(_SC_PAGESIZE);
  if (page_size <= 0) return;
  const uintptr_t page = (uintptr_t)page_size, a = (uintptr_t)block;
  const uintptr_t lo = (a + page - 1) & ~(page - 1), hi = (a + bytes) & ~(page - 1);
  // Older kernels refuse the advice; the pages then come in as they are used.
  if (lo < hi) (void)madvise(reinterpret_cast<void *>(lo), hi - lo, MADV_POPULATE_WRITE);
#else
  (void)block;
  (void)bytes;
#endif
}

void reset_alloc_hooks() { g_alloc = {plain_alloc, zero_alloc, plain_free}; }

}  // namespace bwts
