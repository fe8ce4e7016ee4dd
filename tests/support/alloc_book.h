// A book of the library's allocations, kept through its allocation seam:
// counts the requests, can make one of them or every one from some request
// on fail, and knows which blocks are live and how many bytes they hold.
// Every block carries a header, so that a release of a block the library
// never took, or a second release, is counted as bad.
#ifndef BWTS_TESTS_SUPPORT_ALLOC_BOOK_H
#define BWTS_TESTS_SUPPORT_ALLOC_BOOK_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/alloc.h"

namespace alloc_book {

struct Block {
  void *at;
  size_t bytes;
};

struct Book {
  int64_t calls = 0;      // allocation requests of either kind
  int64_t fail_at = 0;    // request number (from 1) that returns null; 0 = none
  int64_t fail_from = 0;  // from this request on, every one returns null; 0 = none
  int64_t live_blocks = 0, live_bytes = 0, peak_bytes = 0;
  int64_t bad_releases = 0;
  std::vector<size_t> zalloc_sizes;  // in request order, failed ones included
  std::vector<Block> zalloc_blocks;  // the zero-filled blocks given, in order
  int zalloc_live = 0, zalloc_live_peak = 0;
};
inline Book book;

constexpr size_t kHeader = 16;
constexpr uint64_t kMagic = 0x6277747368656164ull;

inline void *take(size_t bytes, bool zero) {
  ++book.calls;
  if (zero) book.zalloc_sizes.push_back(bytes);
  if (book.fail_at == book.calls || (book.fail_from > 0 && book.calls >= book.fail_from))
    return nullptr;
  auto *raw = static_cast<unsigned char *>(std::malloc(bytes + kHeader));
  if (!raw) return nullptr;
  // Plain blocks are filled with junk so that relying on their contents shows.
  std::memset(raw + kHeader, zero ? 0 : 0xa5, bytes);
  const uint64_t tag = kMagic | (zero ? 1 : 0);
  std::memcpy(raw, &bytes, sizeof bytes);
  std::memcpy(raw + 8, &tag, sizeof tag);
  ++book.live_blocks;
  book.live_bytes += (int64_t)bytes;
  if (book.live_bytes > book.peak_bytes) book.peak_bytes = book.live_bytes;
  if (zero && ++book.zalloc_live > book.zalloc_live_peak) book.zalloc_live_peak = book.zalloc_live;
  if (zero) book.zalloc_blocks.push_back({raw + kHeader, bytes});
  return raw + kHeader;
}

inline void *counted_alloc(size_t bytes) { return take(bytes, false); }
inline void *counted_zalloc(size_t bytes) { return take(bytes, true); }

inline void counted_release(void *p) {
  if (!p) {
    ++book.bad_releases;
    return;
  }
  auto *raw = static_cast<unsigned char *>(p) - kHeader;
  size_t bytes;
  uint64_t tag;
  std::memcpy(&bytes, raw, sizeof bytes);
  std::memcpy(&tag, raw + 8, sizeof tag);
  if ((tag | 1) != (kMagic | 1)) {
    ++book.bad_releases;
    return;
  }
  if (tag & 1) --book.zalloc_live;
  std::memset(raw, 0, kHeader);  // a second release of the block is caught
  --book.live_blocks;
  book.live_bytes -= (int64_t)bytes;
  std::free(raw);
}

// A fresh book: request fail_at fails, and every one from fail_from on.
inline void restart(int64_t fail_at = 0, int64_t fail_from = 0) {
  book = Book();
  book.fail_at = fail_at;
  book.fail_from = fail_from;
}

// The library allocates through the book for one scope, from a fresh one.
struct Scope {
  Scope() {
    restart();
    bwts::g_alloc = {counted_alloc, counted_zalloc, counted_release};
  }
  ~Scope() { bwts::reset_alloc_hooks(); }
};

}  // namespace alloc_book

#endif
