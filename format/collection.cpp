// Collection mode apart from its files: see collection.h.
#include "format/collection.h"

#include <strings.h>

#include <cstdint>
#include <cstring>

namespace collection {

namespace {

const uint8_t kMagic[8] = {'B', 'W', 'T', 'S', 'C', 'O', 'L', 0x1a};
// Version 1 has no terminator; version 2 adds it, as a u32 after the fixed
// fields. An index without one is written as version 1, as it always was.
const uint32_t kVersion = 1, kVersionTerminator = 2;
const int64_t kHeaderBytes = 8 + 4 + 4 + 6 * 8;

void put_varint(std::vector<uint8_t> &v, uint64_t x) {
  while (x >= 0x80) {
    v.push_back((uint8_t)(x | 0x80));
    x >>= 7;
  }
  v.push_back((uint8_t)x);
}

// Sequence bytes move to the front of the buffer, never past where they are
// read; other bytes are copied out as they are met. Runs alternate between
// the two kinds, starting with other bytes, and are kept as the index keeps
// them: a FASTA file has a run or two a line.
struct cutter {
  uint8_t *data;
  layout *l;
  int64_t w = 0;
  bool in_seq = false;
  uint64_t run = 0;

  void switch_to(bool seq) {
    if (in_seq == seq) return;
    put_varint(l->runs, run);
    l->run_count += 1;
    run = 0;
    in_seq = seq;
  }
  void other(int64_t from, int64_t k) {
    if (k <= 0) return;
    switch_to(false);
    l->other.insert(l->other.end(), data + from, data + from + k);
    run += (uint64_t)k;
  }
  void seq(int64_t from, int64_t k) {
    if (k <= 0) return;
    switch_to(true);
    memmove(data + w, data + from, (size_t)k);
    w += k;
    run += (uint64_t)k;
  }
  void finish() {
    put_varint(l->runs, run);
    l->run_count += 1;
    if (!in_seq) {
      put_varint(l->runs, 0);
      l->run_count += 1;
    }
    // What the transform works beside: no room to spare.
    l->runs.shrink_to_fit();
    l->other.shrink_to_fit();
    l->lengths.shrink_to_fit();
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
    c.l->lengths.push_back(ln.end - at);
    at = ln.next;
  }
  return "";
}

std::string split_fasta(cutter &c, int64_t size) {
  int64_t number = 0;
  for (int64_t at = 0, line_number = 1; at < size; ++line_number) {
    const line ln = line_at(c.data, size, at);
    if (c.data[at] == '>') {
      if (c.l->keep_names) c.l->names.push_back((int64_t)c.l->other.size());
      c.l->lengths.push_back(0);
      ++number;
      c.other(at, ln.next - at);
    } else {
      if (number == 0)
        return "line " + std::to_string(line_number) +
               ": a FASTA file must start with a '>' header line";
      c.seq(at, ln.end - at);
      c.other(ln.end, ln.next - ln.end);
      c.l->lengths.back() += ln.end - at;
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
    if (c.l->keep_names) c.l->names.push_back((int64_t)c.l->other.size());
    c.other(start[0], start[1] - start[0]);
    c.seq(start[1], ln[1].end - start[1]);
    c.other(ln[1].end, at - ln[1].end);
    c.l->lengths.push_back(ln[1].end - start[1]);
  }
  return "";
}

void put_u32(std::vector<uint8_t> &v, uint32_t x) {
  for (int k = 0; k < 4; ++k) v.push_back((uint8_t)(x >> (8 * k)));
}
void put_u64(std::vector<uint8_t> &v, uint64_t x) {
  for (int k = 0; k < 8; ++k) v.push_back((uint8_t)(x >> (8 * k)));
}
uint32_t get_u32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

uint64_t get_u64(const uint8_t *p) {
  uint64_t x = 0;
  for (int k = 7; k >= 0; --k) x = (x << 8) | p[k];
  return x;
}

// Reads the index's fields in order, never past its end.
struct reader {
  const uint8_t *p;
  int64_t at, end;
  bool bad = false;
  uint64_t varint() {
    uint64_t x = 0;
    for (int shift = 0; shift < 63; shift += 7) {
      if (at >= end) break;
      const uint8_t b = p[at++];
      x |= (uint64_t)(b & 0x7f) << shift;
      if (!(b & 0x80)) return x;
    }
    bad = true;
    return 0;
  }
};

}  // namespace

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

uint64_t checksum(const uint8_t *p, int64_t n) {
  const uint64_t k = 0xbf58476d1ce4e5b9ull;
  uint64_t h = 0x9e3779b97f4a7c15ull ^ (uint64_t)n;
  auto mix = [&](uint64_t w) { h = (((h << 29) | (h >> 35)) ^ w) * k; };
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    memcpy(&w, p + i, 8);
    mix(w);
  }
  uint64_t w = 0;
  if (n > i) memcpy(&w, p + i, (size_t)(n - i));
  mix(w);
  h ^= h >> 31;
  h *= 0x94d049bb133111ebull;
  return h ^ (h >> 29);
}

std::string split(format fmt, uint8_t *data, int64_t size, int64_t *n, layout *out) {
  out->fmt = fmt;
  out->original_size = (uint64_t)size;
  out->original_checksum = checksum(data, size);
  cutter c{data, out};
  const std::string error = fmt == format::lines   ? split_lines(c, size)
                            : fmt == format::fasta ? split_fasta(c, size)
                                                   : split_fastq(c, size);
  if (!error.empty()) return error;
  c.finish();
  *n = c.w;
  return "";
}

std::string string_name(const layout &l, size_t i) {
  if (l.fmt == format::lines || i >= l.names.size()) return std::to_string(i + 1);
  // The header line after its '>' or '@', without its line ending.
  const size_t from = (size_t)l.names[i] + 1;
  size_t end = from;
  while (end < l.other.size() && l.other[end] != '\n') ++end;
  if (end > from && l.other[end - 1] == '\r') --end;
  return std::string(l.other.begin() + (std::ptrdiff_t)from, l.other.begin() + (std::ptrdiff_t)end);
}

std::vector<uint8_t> write_index(const layout &l) {
  std::vector<uint8_t> v(kMagic, kMagic + 8);
  put_u32(v, l.terminator >= 0 ? kVersionTerminator : kVersion);
  put_u32(v, (uint32_t)l.fmt);
  put_u64(v, l.original_size);
  put_u64(v, l.original_checksum);
  put_u64(v, l.lengths.size());
  uint64_t n = 0;
  for (int64_t len : l.lengths) n += (uint64_t)len;
  put_u64(v, n);
  put_u64(v, l.run_count / 2);
  put_u64(v, l.other.size());
  if (l.terminator >= 0) put_u32(v, (uint32_t)l.terminator);
  for (int64_t len : l.lengths) put_varint(v, (uint64_t)len);
  for (int64_t row : l.rows) put_varint(v, (uint64_t)row);
  v.insert(v.end(), l.runs.begin(), l.runs.end());
  v.insert(v.end(), l.other.begin(), l.other.end());
  put_u64(v, checksum(v.data(), (int64_t)v.size()));
  return v;
}

std::string read_index(const uint8_t *p, int64_t size, int64_t n, layout *out) {
  if (size < 8 || memcmp(p, kMagic, 8) != 0) return "not a collection index (no magic number)";
  if (size < kHeaderBytes + 8) return "truncated";
  const uint32_t version = get_u32(p + 8);
  if (version != kVersion && version != kVersionTerminator)
    return "version " + std::to_string(version) + " is not supported (only " +
           std::to_string(kVersion) + " and " + std::to_string(kVersionTerminator) + ")";
  const int64_t header = kHeaderBytes + (version == kVersionTerminator ? 4 : 0);
  if (size < header + 8) return "truncated";
  if (checksum(p, size - 8) != get_u64(p + size - 8)) return "truncated or corrupt (bad checksum)";
  const uint32_t fmt = get_u32(p + 12);
  if (fmt > 2) return "unknown format " + std::to_string(fmt);
  out->fmt = (format)fmt;
  out->original_size = get_u64(p + 16);
  out->original_checksum = get_u64(p + 24);
  const uint64_t count = get_u64(p + 32), stored_n = get_u64(p + 40), runs = get_u64(p + 48),
                 other = get_u64(p + 56);
  out->terminator = -1;
  if (version == kVersionTerminator) {
    const uint32_t t = get_u32(p + kHeaderBytes);
    if (t > 255) return "corrupt: terminator " + std::to_string(t) + " is not a byte";
    out->terminator = (int)t;
  }
  const uint64_t room = (uint64_t)(size - 8 - header);
  // Every varint takes a byte at least: counts past the room are corrupt,
  // and are refused before anything is allocated for them.
  if (count > room / 2 || runs > room / 2 || other > room || 2 * count + 2 * runs + other > room)
    return "corrupt: its counts do not fit its size";
  // With a terminator the transform holds one more byte per string.
  const uint64_t ends = out->terminator >= 0 ? count : 0;
  if (stored_n > UINT64_MAX - ends || stored_n + ends != (uint64_t)n)
    return "does not fit the transform: it describes " + std::to_string(stored_n + ends) +
           (ends ? " bytes with the terminators" : " sequence bytes") + ", the transform has " +
           std::to_string(n);
  const int64_t transform_n = n;
  n -= (int64_t)ends;
  reader r{p, header, size - 8};
  out->lengths.resize(count);
  out->rows.resize(count);
  uint64_t sum = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t len = r.varint();
    if (len > (uint64_t)n - sum) return "corrupt: the string lengths add up past the transform";
    sum += len;
    out->lengths[i] = (int64_t)len;
  }
  if (r.bad) return "corrupt: a string length cannot be read";
  if (sum != (uint64_t)n) return "corrupt: the string lengths do not add up to the transform";
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t row = r.varint();
    if ((out->lengths[i] > 0 || ends) && row >= (uint64_t)transform_n)
      return "corrupt: row " + std::to_string(row) + " of string " + std::to_string(i + 1) +
             " is out of range";
    out->rows[i] = (int64_t)row;
  }
  const int64_t runs_at = r.at;
  uint64_t seq_sum = 0, other_sum = 0;
  for (uint64_t i = 0; i < 2 * runs; ++i) {
    const uint64_t x = r.varint();
    uint64_t &s = i % 2 ? seq_sum : other_sum;
    const uint64_t most = i % 2 ? (uint64_t)n : other;
    if (x > most - s) return "corrupt: the layout does not add up";
    s += x;
  }
  if (r.bad || seq_sum != (uint64_t)n || other_sum != other ||
      out->original_size != (uint64_t)n + other || (uint64_t)(r.end - r.at) != other)
    return "corrupt: the layout does not add up";
  out->runs.assign(p + runs_at, p + r.at);
  out->run_count = 2 * runs;
  out->other.assign(p + r.at, p + r.end);
  return "";
}

void join(const layout &l, const uint8_t *seq, uint8_t *out) {
  const uint8_t *o = l.other.data();
  reader r{l.runs.data(), 0, (int64_t)l.runs.size()};
  for (uint64_t i = 0; i + 1 < l.run_count; i += 2) {
    const uint64_t other = r.varint(), bases = r.varint();
    if (other) memcpy(out, o, (size_t)other);
    out += other;
    o += other;
    if (bases) memcpy(out, seq, (size_t)bases);
    out += bases;
    seq += bases;
  }
}

}  // namespace collection
