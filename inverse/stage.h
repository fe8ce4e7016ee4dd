// Staging of the segmented walk's symbols. The walks decode each segment
// before they know where it goes in the output, so its symbols are staged in
// the output buffer, which is free once the tables are built, in chunks of
// kChunk bytes: each stream (a lane of the walk, then the rest of the rows)
// fills chunks taken in turn, and a full chunk links to the next one of the
// same stream. Every chunk taken is full but the last one of each stream:
// with s streams, s - 1 chunks past the output's own, from a private spill
// area, always suffice. Threads take chunks from one shared counter: a chunk
// is 1 KiB of symbols, so they seldom meet there.
#ifndef BWTS_INVERSE_STAGE_H
#define BWTS_INVERSE_STAGE_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "inverse/tables.h"

namespace bwts {

constexpr int kChunkShift = 10;
constexpr uint32_t kChunk = 1u << kChunkShift;

// Staged bytes are named by a position: chunk << kChunkShift plus the offset
// in the chunk, an unsigned number as wide as the index type (the spill's
// chunks lie past the output's). Chunk numbers and counts share the type.
template <class I>
using stage_pos = typename std::make_unsigned<I>::type;

// The output's chunks, then the spill's; the last chunk of the output may be
// short.
template <class I>
struct staging_area {
  uint8_t *out, *spill;
  stage_pos<I> *link;  // per full chunk: position where its stream goes on
  stage_pos<I> n, chunks, next_chunk;  // chunks: those of the output
  // Where the writers find the output's chunks: chunk k is chunk out_chunk[k]
  // of out, or chunk k itself when null. A caller that has written parts of
  // the output already stages in the rest only; the readers always find
  // chunk k at k of the buffer they are given.
  const stage_pos<I> *out_chunk = nullptr;
  // Chunks that may be taken. A caller that cannot bound what its streams
  // stage sets it: a writer past it sets overflow and writes on into a
  // private sink, and the staged bytes are then lost.
  stage_pos<I> limit = std::numeric_limits<stage_pos<I>>::max();
  int overflow = 0;

  stage_pos<I> size(stage_pos<I> chunk) const {
    return chunk + 1 == chunks ? n - (chunk << kChunkShift) : kChunk;
  }
  // Where chunk's bytes are, given where the output's chunks are.
  uint8_t *base(uint8_t *in, stage_pos<I> chunk) const {
    return chunk < chunks ? in + ((size_t)chunk << kChunkShift)
                          : spill + ((size_t)(chunk - chunks) << kChunkShift);
  }
  // Where a writer finds chunk's bytes.
  uint8_t *write_base(stage_pos<I> chunk) const {
    return chunk < chunks && out_chunk ? out + ((size_t)out_chunk[chunk] << kChunkShift)
                                       : base(out, chunk);
  }
};

// Where a writer past the area's limit puts its bytes: one chunk per thread,
// as a thread's streams take turns.
extern thread_local uint8_t t_stage_sink[kChunk];

// Writes one stream; end is null before its first chunk.
template <class I>
struct stage_writer {
  uint8_t *ptr, *end;
  stage_pos<I> chunk;

  stage_pos<I> pos(const staging_area<I> &area) const {
    if (chunk >= area.limit) return 0;  // in the sink: nothing will be read
    return (chunk << kChunkShift) + (stage_pos<I>)(ptr - area.write_base(chunk));
  }
  void go_to(const staging_area<I> &area, stage_pos<I> pos) {
    chunk = pos >> kChunkShift;
    uint8_t *b = area.write_base(chunk);
    ptr = b + (pos & (kChunk - 1));
    end = b + area.size(chunk);
  }
  // Moves on from a full chunk (or none yet) to a fresh one.
  void advance(staging_area<I> &area) {
    const stage_pos<I> fresh = __atomic_fetch_add(&area.next_chunk, (stage_pos<I>)1, __ATOMIC_RELAXED);
    if (__builtin_expect(fresh >= area.limit, 0)) {
      __atomic_store_n(&area.overflow, 1, __ATOMIC_RELAXED);
      chunk = area.limit;  // no link is kept from here on
      ptr = t_stage_sink;
      end = t_stage_sink + kChunk;
      return;
    }
    if (end && chunk < area.limit) area.link[chunk] = fresh << kChunkShift;
    go_to(area, fresh << kChunkShift);
  }
  void put(staging_area<I> &area, uint8_t x) {
    if (ptr == end) advance(area);
    *ptr++ = x;
  }
  // The symbols of one step to row q; returns their count. A single step's
  // symbol is the first of q's pair: two bytes are stored either way, and
  // the pointer moves by one or two, so that no branch depends on the kind
  // of step.
  template <bool Two>
  I put_step(staging_area<I> &area, const step_symbols<I, Two> &symbols, I e, I q) {
    if (!Two) {
      put(area, symbols.one.symbol_of(q));
      return 1;
    }
    const uint32_t w = symbols.two->of(q);
    const uint32_t single = (e & entry<I, Two>::kSingle) != 0;
    const uint32_t v = w >> (8 * single);
    if (end - ptr >= 2) {
      ptr[0] = (uint8_t)v;
      ptr[1] = (uint8_t)(v >> 8);
      ptr += 2 - single;
    } else {
      put(area, (uint8_t)v);
      if (!single) put(area, (uint8_t)(v >> 8));
    }
    return (I)(2 - single);
  }
};

// Reads one stream from a position; the output's chunks are read at in.
template <class I>
struct stage_reader {
  stage_pos<I> chunk;
  uint32_t offset;

  explicit stage_reader(stage_pos<I> pos)
      : chunk(pos >> kChunkShift), offset((uint32_t)(pos & (kChunk - 1))) {}

  // Copies count bytes downwards from output[hi], since the walks decode
  // backwards; returns the next output position.
  I copy(const staging_area<I> &area, const uint8_t *in, I count, uint8_t *output, I hi) {
    while (count > 0) {
      const uint32_t size = (uint32_t)area.size(chunk);
      if (offset == size) {
        *this = stage_reader(area.link[chunk]);
        continue;
      }
      const I take = std::min<I>(count, (I)(size - offset));
      const uint8_t *src = area.base(const_cast<uint8_t *>(in), chunk) + offset;
      uint8_t *dst = output + hi;
      // Eight bytes at a time, reversed by a byte swap: a reversing byte
      // loop is not vectorised.
      I i = 0;
      for (; i + 8 <= take; i += 8) {
        uint64_t v;
        std::memcpy(&v, src + i, 8);
        v = __builtin_bswap64(v);
        std::memcpy(dst - i - 7, &v, 8);
      }
      for (; i < take; ++i) dst[-i] = src[i];
      offset += (uint32_t)take;
      hi -= take;
      count -= take;
    }
    return hi;
  }
};

}  // namespace bwts

#endif
