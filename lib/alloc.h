// The one seam through which the library allocates its work memory, in both
// directions. The product uses malloc/calloc/free; tests swap in counting or
// failing versions to check that every path releases what it took and that
// the inverse's fallback without tables is right.
#ifndef BWTS_LIB_ALLOC_H
#define BWTS_LIB_ALLOC_H

#include <cstddef>

namespace bwts {

struct alloc_hooks {
  void *(*alloc)(size_t bytes);   // plain block, or nullptr on failure
  void *(*zalloc)(size_t bytes);  // zero-filled block, or nullptr on failure
  void (*release)(void *block);
};

// Current hooks; tests may assign to it (not thread-safe while a transform runs).
extern alloc_hooks g_alloc;

inline void *mem_alloc(size_t bytes) { return g_alloc.alloc(bytes); }
inline void *mem_zalloc(size_t bytes) { return g_alloc.zalloc(bytes); }
inline void mem_free(void *p) { g_alloc.release(p); }

// Zeroes block[0..bytes) and hands the whole pages inside it back to the
// system: they cost no memory until written again, when they come back
// zero-filled. The block stays allocated. Where pages cannot be given back,
// it only zeroes.
void mem_zero_release(void *block, size_t bytes);

// Brings in the whole pages inside block[0..bytes) now, writable, in one
// call: a block that will be written all over anyway then takes no page
// fault per page. The contents do not change. Where that is not possible,
// it does nothing.
void mem_prefault(void *block, size_t bytes);

// Restores malloc/calloc/free.
void reset_alloc_hooks();

}  // namespace bwts

#endif
