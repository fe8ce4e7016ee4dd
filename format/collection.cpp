// Collection mode apart from its files: see collection.h.
#include "format/collection.h"

#include <strings.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace collection {

namespace {

const uint8_t kMagic[8] = {'B', 'W', 'T', 'S', 'C', 'O', 'L', 0x1a};
// Version 1 has no terminator; version 2 adds it, as a u32 after the fixed
// fields. An index without one is written as version 1, as it always was.
const uint32_t kVersion = 1, kVersionTerminator = 2;
const int kVarintMost = kVarintBytes;

int varint_size(uint64_t x) {
  int k = 1;
  while (x >= 0x80) x >>= 7, ++k;
  return k;
}

uint8_t *put_varint(uint8_t *v, uint64_t x) {
  while (x >= 0x80) {
    *v++ = (uint8_t)(x | 0x80);
    x >>= 7;
  }
  *v++ = (uint8_t)x;
  return v;
}

// v sized for k bytes. A large table's pages are asked for as huge pages,
// where the system gives them: a page fault for every 4 KiB costs more than
// filling the bytes (the other bytes of a FASTQ file are half of it).
void size_table(std::vector<uint8_t> &v, size_t k) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHuge = (uintptr_t)2 << 20;
  if (k >= 2 * kHuge) {
    v.reserve(k);
    const uintptr_t at = reinterpret_cast<uintptr_t>(v.data());
    const uintptr_t lo = (at + kHuge - 1) & ~(kHuge - 1), hi = (at + k) & ~(kHuge - 1);
    if (lo < hi) (void)madvise(reinterpret_cast<void *>(lo), hi - lo, MADV_HUGEPAGE);
  }
#endif
  v.resize(k);
}

// The cut is made twice: once to measure it (how many strings, sequence,
// other and run bytes, and whether the input is malformed), once to fill
// tables of exactly that size. Sequence bytes move to the front of the
// buffer, never past where they are read; other bytes are copied out as
// they are met. Runs alternate between the two kinds, starting with other
// bytes, and are kept as the index keeps them: a FASTA file has a run or two
// a line.
struct cutter {
  uint8_t *data;
  layout *l;
  bool fill;  // false: only count
  int64_t w = 0, other_bytes = 0, run_bytes = 0;
  uint64_t strings = 0, run_count = 0;
  bool in_seq = false;
  uint64_t run = 0;

  void switch_to(bool seq) {
    if (in_seq == seq) return;
    end_run();
    in_seq = seq;
  }
  void end_run() {
    if (fill) put_varint(l->runs.data() + run_bytes, run);
    run_bytes += varint_size(run);
    run_count += 1;
    run = 0;
  }
  void other(int64_t from, int64_t k) {
    if (k <= 0) return;
    switch_to(false);
    if (fill) memcpy(l->other.data() + other_bytes, data + from, (size_t)k);
    other_bytes += k;
    run += (uint64_t)k;
  }
  void seq(int64_t from, int64_t k) {
    if (k <= 0) return;
    switch_to(true);
    if (fill) memmove(data + w, data + from, (size_t)k);
    w += k;
    run += (uint64_t)k;
  }
  // A new string of `len` bytes so far, or more bytes for the last one.
  void new_string(int64_t len) {
    if (fill) l->lengths.set(strings, len);
    ++strings;
  }
  // Where the next string's header line starts in the other bytes: called
  // before the header is copied out.
  void name_here() {
    if (fill && l->keep_names) l->names.set(strings, other_bytes);
  }
  void grow_last(int64_t len) {
    if (fill) l->lengths.set(strings - 1, l->lengths.get(strings - 1) + len);
  }
  void finish() {
    end_run();
    if (!in_seq) end_run();  // an empty sequence run closes the last pair
  }
};

// One line from `at`: its content [at, end) without the line ending (a "\r"
// before the "\n" belongs to the ending), and where the next line starts.
struct line {
  int64_t end, next;
};

line line_at(const uint8_t *data, int64_t size, int64_t at) {
  const void *nl = memchr(data + at, '\n', (size_t)(size - at));
  if (!nl) return {size, size};
  const int64_t e = static_cast<const uint8_t *>(nl) - data;
  return {e > at && data[e - 1] == '\r' ? e - 1 : e, e + 1};
}

std::string where(const char *what, int64_t number, int64_t line_number) {
  return std::string(what) + " " + std::to_string(number) + " (line " +
         std::to_string(line_number) + "): ";
}

std::string split_lines(cutter &c, int64_t size) {
  for (int64_t at = 0; at < size;) {
    const line ln = line_at(c.data, size, at);
    c.seq(at, ln.end - at);
    c.other(ln.end, ln.next - ln.end);
    c.new_string(ln.end - at);
    at = ln.next;
  }
  return "";
}

std::string split_fasta(cutter &c, int64_t size) {
  int64_t number = 0;
  for (int64_t at = 0, line_number = 1; at < size; ++line_number) {
    const line ln = line_at(c.data, size, at);
    if (c.data[at] == '>') {
      c.name_here();
      c.new_string(0);
      ++number;
      c.other(at, ln.next - at);
    } else {
      if (number == 0)
        return "line " + std::to_string(line_number) +
               ": a FASTA file must start with a '>' header line";
      c.seq(at, ln.end - at);
      c.other(ln.end, ln.next - ln.end);
      c.grow_last(ln.end - at);
    }
    at = ln.next;
  }
  return "";
}

bool only_line_endings(const uint8_t *data, int64_t from, int64_t size) {
  for (int64_t i = from; i < size; ++i)
    if (data[i] != '\n' && !(data[i] == '\r' && i + 1 < size && data[i + 1] == '\n')) return false;
  return true;
}

std::string split_fastq(cutter &c, int64_t size) {
  int64_t number = 0, line_number = 0;
  for (int64_t at = 0; at < size;) {
    // Empty lines at the end belong to no record: other bytes, kept so
    // that the file comes back whole.
    if (only_line_endings(c.data, at, size)) {
      c.other(at, size - at);
      break;
    }
    ++number;
    line ln[4];
    int64_t start[4];
    for (int k = 0; k < 4; ++k) {
      if (at >= size)
        return "record " + std::to_string(number) + ": truncated, the file ends after line " +
               std::to_string(line_number) + " (a record has 4 lines)";
      start[k] = at;
      ln[k] = line_at(c.data, size, at);
      at = ln[k].next;
      ++line_number;
      const int64_t first = line_number - k;
      if (k == 0 && c.data[start[0]] != '@')
        return where("record", number, first) + "a header line must start with '@'";
      if (k == 2 && c.data[start[2]] != '+')
        return where("record", number, first + 2) + "the '+' line is missing";
      if (k == 3 && ln[3].end - start[3] != ln[1].end - start[1])
        return where("record", number, first + 3) + std::to_string(ln[3].end - start[3]) +
               " quality values for " + std::to_string(ln[1].end - start[1]) + " bases";
    }
    c.name_here();
    c.other(start[0], start[1] - start[0]);
    c.seq(start[1], ln[1].end - start[1]);
    c.other(ln[1].end, at - ln[1].end);
    c.new_string(ln[1].end - start[1]);
  }
  return "";
}

uint8_t *put_u32(uint8_t *v, uint32_t x) {
  for (int k = 0; k < 4; ++k) *v++ = (uint8_t)(x >> (8 * k));
  return v;
}
uint8_t *put_u64(uint8_t *v, uint64_t x) {
  for (int k = 0; k < 8; ++k) *v++ = (uint8_t)(x >> (8 * k));
  return v;
}
uint32_t get_u32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

uint64_t get_u64(const uint8_t *p) {
  uint64_t x = 0;
  for (int k = 7; k >= 0; --k) x = (x << 8) | p[k];
  return x;
}

const uint64_t kMixFactor = 0xbf58476d1ce4e5b9ull;
const uint64_t kSeed = 0x9e3779b97f4a7c15ull;

uint64_t finish_hash(uint64_t h) {
  h ^= h >> 31;
  h *= 0x94d049bb133111ebull;
  return h ^ (h >> 29);
}

// Bytes through a fixed buffer, handed on as it fills.
struct buffered_sink {
  buffered_sink(const std::function<void(const uint8_t *, size_t)> &p, hasher &h)
      : put(p), hash(h) {}
  const std::function<void(const uint8_t *, size_t)> &put;
  hasher &hash;
  uint8_t buf[1 << 16];
  size_t used = 0;
  void flush() {
    hash.add(buf, used);
    put(buf, used);
    used = 0;
  }
  // Room for k more bytes (k at most the buffer's size).
  uint8_t *room(size_t k) {
    if (used + k > sizeof buf) flush();
    return buf + used;
  }
  void varint(uint64_t x) { used = (size_t)(put_varint(room(kVarintMost + 1), x) - buf); }
  void bytes(const uint8_t *p, size_t k) {
    if (k == 0) return;  // an empty table may have no address
    if (k > sizeof buf / 2) {  // large: straight through
      flush();
      hash.add(p, k);
      put(p, k);
      return;
    }
    memcpy(room(k), p, k);
    used += k;
  }
};

// Reads the index's fields in order, through a buffer refilled from `fill`.
struct source {
  explicit source(const filler &f) : fill(f) {}
  const filler &fill;
  uint8_t buf[1 << 16];
  size_t at = 0, end = 0;
  int64_t consumed = 0;  // bytes taken by the parser
  bool more() {
    if (at < end) return true;
    end = fill(buf, sizeof buf);
    at = 0;
    return end > 0;
  }
  bool byte(uint8_t *b) {
    if (!more()) return false;
    *b = buf[at++];
    ++consumed;
    return true;
  }
  // A varint of at most kVarintMost bytes; false when it is longer or cut.
  bool varint(uint64_t *x) {
    uint64_t v = 0;
    for (int k = 0; k < kVarintMost; ++k) {
      uint8_t b;
      if (!byte(&b)) return false;
      v |= (uint64_t)(b & 0x7f) << (7 * k);
      if (!(b & 0x80)) {
        *x = v;
        return true;
      }
    }
    return false;
  }
  bool bytes(uint8_t *p, uint64_t k) {
    while (k > 0) {
      if (!more()) return false;
      const size_t take = (size_t)std::min<uint64_t>(k, end - at);
      memcpy(p, buf + at, take);
      at += take;
      consumed += (int64_t)take;
      p += take;
      k -= take;
    }
    return true;
  }
};

}  // namespace

hasher::hasher(uint64_t total) : h_(kSeed ^ total) {}

void hasher::mix(uint64_t w) { h_ = (((h_ << 29) | (h_ >> 35)) ^ w) * kMixFactor; }

void hasher::add(const uint8_t *p, size_t k) {
  while (k > 0 && have_ > 0) {
    part_[have_++] = *p++;
    --k;
    if (have_ == 8) {
      uint64_t w;
      memcpy(&w, part_, 8);
      mix(w);
      have_ = 0;
    }
  }
  if (k == 0) return;
  for (; k >= 8; k -= 8, p += 8) {
    uint64_t w;
    memcpy(&w, p, 8);
    mix(w);
  }
  memcpy(part_, p, k);
  have_ = (int)k;
}

uint64_t hasher::result() const {
  hasher last = *this;
  uint64_t w = 0;
  memcpy(&w, part_, (size_t)have_);
  last.mix(w);
  return finish_hash(last.h_);
}

uint64_t checksum(const uint8_t *p, int64_t n) {
  hasher h((uint64_t)n);
  h.add(p, (size_t)n);
  return h.result();
}

bool table::allocate(uint64_t count, bool wide) {
  release();
  const size_t each = wide ? 8 : 4;
  if (count > SIZE_MAX / each - 1) return false;
  // One entry more: no pointer is null, even for no strings.
  p_ = malloc((size_t)(count + 1) * each);
  if (!p_) return false;
  count_ = count;
  wide_ = wide;
  return true;
}

void table::release() {
  free(p_);
  p_ = nullptr;
  count_ = 0;
}

const char kFormatNames[] = "lines, fasta, fastq";

bool parse_format(const char *word, format *f) {
  static const struct {
    const char *name;
    format fmt;
  } names[] = {{"lines", format::lines}, {"txt", format::lines},   {"fasta", format::fasta},
               {"fa", format::fasta},    {"fna", format::fasta},   {"fastq", format::fastq},
               {"fq", format::fastq}};
  for (const auto &n : names) {
    if (strcasecmp(word, n.name) != 0) continue;
    if (f) *f = n.fmt;
    return true;
  }
  return false;
}

const char *compressed(const uint8_t *p, int64_t n, const char **cat) {
  static const struct {
    const char *name, *cat;
    uint8_t magic[6];
    int length;
  } kinds[] = {{"gzip", "zcat", {0x1f, 0x8b}, 2},
               {"bzip2", "bzcat", {'B', 'Z', 'h'}, 3},
               {"xz", "xzcat", {0xfd, '7', 'z', 'X', 'Z', 0}, 6},
               {"zstd", "zstdcat", {0x28, 0xb5, 0x2f, 0xfd}, 4}};
  for (const auto &k : kinds) {
    if (n < k.length || memcmp(p, k.magic, (size_t)k.length) != 0) continue;
    *cat = k.cat;
    return k.name;
  }
  return nullptr;
}

std::string split(format fmt, uint8_t *data, int64_t size, int64_t *n, layout *out) {
  out->fmt = fmt;
  out->original_size = (uint64_t)size;
  out->original_checksum = checksum(data, size);
  auto cut = [&](cutter &c) {
    return fmt == format::lines   ? split_lines(c, size)
           : fmt == format::fasta ? split_fasta(c, size)
                                  : split_fastq(c, size);
  };
  cutter measure{data, out, false};
  const std::string error = cut(measure);
  if (!error.empty()) return error;
  measure.finish();
  out->count = measure.strings;
  out->n = (uint64_t)measure.w;
  // With a terminator the transform holds one more byte per string.
  const uint64_t ends = out->terminator >= 0 ? out->count : 0;
  out->wide = out->n + ends > kNarrowMax || out->count > kNarrowMax;
  const bool names = out->keep_names && fmt != format::lines;
  if (!out->lengths.allocate(out->count, out->wide) || !out->rows.allocate(out->count, out->wide) ||
      (names && !out->names.allocate(out->count, (uint64_t)measure.other_bytes > kNarrowMax)))
    return "cannot allocate the tables of " + std::to_string(out->count) + " strings";
  if (!names) out->keep_names = false;
  size_table(out->runs, (size_t)measure.run_bytes);
  size_table(out->other, (size_t)measure.other_bytes);
  cutter c{data, out, true};
  cut(c);
  c.finish();
  out->run_count = c.run_count;
  *n = c.w;
  return "";
}

std::string string_name(const layout &l, uint64_t i) {
  if (!l.keep_names || i >= l.names.size()) return std::to_string(i + 1);
  // The header line after its '>' or '@', without its line ending.
  const size_t from = (size_t)l.names.get(i) + 1;
  size_t end = from;
  while (end < l.other.size() && l.other[end] != '\n') ++end;
  if (end > from && l.other[end - 1] == '\r') --end;
  return std::string(l.other.begin() + (std::ptrdiff_t)from, l.other.begin() + (std::ptrdiff_t)end);
}

void write_index(const layout &l, const std::function<void(const uint8_t *, size_t)> &put) {
  const bool ended = l.terminator >= 0;
  const int64_t header = kHeaderBytes + (ended ? 4 : 0);
  uint64_t total = (uint64_t)header + l.runs.size() + l.other.size();
  for (uint64_t i = 0; i < l.count; ++i)
    total += (uint64_t)varint_size((uint64_t)l.lengths.get(i)) +
             (uint64_t)varint_size((uint64_t)l.rows.get(i));
  hasher hash(total);
  buffered_sink out(put, hash);
  uint8_t *v = out.room((size_t)header);
  v = std::copy(kMagic, kMagic + 8, v);
  v = put_u32(v, ended ? kVersionTerminator : kVersion);
  v = put_u32(v, (uint32_t)l.fmt);
  v = put_u64(v, l.original_size);
  v = put_u64(v, l.original_checksum);
  v = put_u64(v, l.count);
  v = put_u64(v, l.n);
  v = put_u64(v, l.run_count / 2);
  v = put_u64(v, l.other.size());
  if (ended) put_u32(v, (uint32_t)l.terminator);
  out.used += (size_t)header;
  for (uint64_t i = 0; i < l.count; ++i) out.varint((uint64_t)l.lengths.get(i));
  for (uint64_t i = 0; i < l.count; ++i) out.varint((uint64_t)l.rows.get(i));
  out.bytes(l.runs.data(), l.runs.size());
  out.bytes(l.other.data(), l.other.size());
  out.flush();
  uint8_t sum[8];
  put_u64(sum, hash.result());
  put(sum, 8);
}

std::string check_start(const uint8_t *p, int64_t got, int64_t size) {
  if (got < 8 || memcmp(p, kMagic, 8) != 0) return "not a collection index (no magic number)";
  if (got < 12) return "truncated";
  const uint32_t version = get_u32(p + 8);
  if (version != kVersion && version != kVersionTerminator)
    return "version " + std::to_string(version) + " is not supported (only " +
           std::to_string(kVersion) + " and " + std::to_string(kVersionTerminator) + ")";
  if (got < kHeaderBytes || (size >= 0 && size < header_size(p) + 8)) return "truncated";
  return "";
}

int64_t header_size(const uint8_t *p) {
  return kHeaderBytes + (get_u32(p + 8) == kVersionTerminator ? 4 : 0);
}

std::string check_header(const uint8_t *p, int64_t size, int64_t n, header *h) {
  h->fmt = get_u32(p + 12);
  if (h->fmt > 2) return "unknown format " + std::to_string(h->fmt);
  h->original_size = get_u64(p + 16);
  h->original_checksum = get_u64(p + 24);
  h->count = get_u64(p + 32);
  h->n = get_u64(p + 40);
  h->runs = get_u64(p + 48);
  h->other = get_u64(p + 56);
  h->bytes = header_size(p);
  h->terminator = -1;
  if (h->bytes > kHeaderBytes) {
    const uint32_t t = get_u32(p + kHeaderBytes);
    if (t > 255) return "corrupt: terminator " + std::to_string(t) + " is not a byte";
    h->terminator = (int)t;
  }
  if (size < h->bytes + 8) return "truncated";
  const uint64_t room = (uint64_t)(size - 8 - h->bytes);
  // Every varint takes a byte at least: counts past the room are corrupt,
  // and are refused before anything is allocated for them.
  if (h->count > room / 2 || h->runs > room / 2 || h->other > room ||
      2 * h->count + 2 * h->runs + h->other > room)
    return "corrupt: its counts do not fit its size";
  // With a terminator the transform holds one more byte per string.
  const uint64_t ends = h->terminator >= 0 ? h->count : 0;
  if (h->n > UINT64_MAX - ends || h->n + ends != (uint64_t)n)
    return "does not fit the transform: it describes " +
           (h->n > UINT64_MAX - ends ? std::string("more") : std::to_string(h->n + ends)) +
           (ends ? " bytes with the terminators" : " sequence bytes") + ", the transform has " +
           std::to_string(n);
  if (h->original_size != h->n + h->other)
    return "corrupt: its sizes do not add up (" + std::to_string(h->n) + " sequence and " +
           std::to_string(h->other) + " other bytes make no file of " +
           std::to_string(h->original_size) + ")";
  return "";
}

std::string read_body(const header &h, int64_t size, const filler &fill, layout *out) {
  const uint64_t n = h.n;
  out->fmt = (format)h.fmt;
  out->original_size = h.original_size;
  out->original_checksum = h.original_checksum;
  out->count = h.count;
  out->n = n;
  out->terminator = h.terminator;
  // The transform's length: with a terminator, one more byte per string.
  const uint64_t transform_n = n + (h.terminator >= 0 ? h.count : 0);
  out->wide = transform_n > kNarrowMax || h.count > kNarrowMax;
  if (!out->lengths.allocate(h.count, out->wide) || !out->rows.allocate(h.count, out->wide))
    return "cannot allocate the tables of " + std::to_string(h.count) + " strings";
  source r(fill);
  uint64_t sum = 0;
  for (uint64_t i = 0; i < h.count; ++i) {
    uint64_t len;
    if (!r.varint(&len)) return "corrupt: a string length cannot be read";
    if (len > n - sum) return "corrupt: the string lengths add up past the transform";
    sum += len;
    out->lengths.set(i, (int64_t)len);
  }
  if (sum != n) return "corrupt: the string lengths do not add up to the transform";
  for (uint64_t i = 0; i < h.count; ++i) {
    uint64_t row;
    if (!r.varint(&row)) return "corrupt: a row cannot be read";
    // A string is in the transform when it has a byte there: its own, or
    // its terminator.
    const bool placed = out->lengths.get(i) > 0 || h.terminator >= 0;
    if (placed && row >= transform_n)
      return "corrupt: row " + std::to_string(row) + " of string " + std::to_string(i + 1) +
             " is out of range";
    out->rows.set(i, placed ? (int64_t)row : 0);
  }
  // What is left before the other bytes and the checksum is the runs.
  const int64_t run_bytes = size - 8 - h.bytes - r.consumed - (int64_t)h.other;
  if (run_bytes < (int64_t)(2 * h.runs) || (uint64_t)run_bytes > 2 * h.runs * kVarintMost)
    return "corrupt: the layout does not add up";
  size_table(out->runs, (size_t)run_bytes);
  if (!r.bytes(out->runs.data(), (uint64_t)run_bytes)) return "truncated";
  uint64_t seq_sum = 0, other_sum = 0;
  {
    const uint8_t *p = out->runs.data(), *end = p + run_bytes;
    for (uint64_t i = 0; i < 2 * h.runs; ++i) {
      uint64_t x = 0;
      int k = 0;
      for (;; ++k) {
        if (k == kVarintMost || p == end) return "corrupt: the layout does not add up";
        const uint8_t b = *p++;
        x |= (uint64_t)(b & 0x7f) << (7 * k);
        if (!(b & 0x80)) break;
      }
      uint64_t &s = i % 2 ? seq_sum : other_sum;
      const uint64_t most = i % 2 ? n : h.other;
      if (x > most - s) return "corrupt: the layout does not add up";
      s += x;
    }
    if (p != end) return "corrupt: the layout does not add up";
  }
  if (seq_sum != n || other_sum != h.other) return "corrupt: the layout does not add up";
  out->run_count = 2 * h.runs;
  size_table(out->other, (size_t)h.other);
  if (!r.bytes(out->other.data(), h.other)) return "truncated";
  return "";
}

void join(const layout &l, const uint8_t *seq, uint8_t *out) {
  const uint8_t *o = l.other.data(), *p = l.runs.data();
  auto varint = [&p] {
    uint64_t x = 0;
    for (int shift = 0;; shift += 7) {
      const uint8_t b = *p++;
      x |= (uint64_t)(b & 0x7f) << shift;
      if (!(b & 0x80)) return x;
    }
  };
  for (uint64_t i = 0; i + 1 < l.run_count; i += 2) {
    const uint64_t other = varint(), bases = varint();
    if (other) memcpy(out, o, (size_t)other);
    out += other;
    o += other;
    if (bases) memcpy(out, seq, (size_t)bases);
    out += bases;
    seq += bases;
  }
}

}  // namespace collection
