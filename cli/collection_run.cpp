// The collection mode's run: reading, the library's extended transform or its
// inverse, and the two files. See collection.h for the formats and the index.
#include "cli/collection_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "api/by_width.h"
#include "bwts.h"
#include "format/collection.h"
#include "cli/common.h"
#include "cli/input.h"
#include "cli/output.h"
#include "cli/progress.h"

namespace cli {
namespace {

// Collection mode. The transform goes to OUTPUT as it is, and everything
// else to the index file; both are written through temporary files, so that
// a refused input or index leaves the old ones as they were.
std::string index_name(const options &o, const char *path, const char *flow) {
  if (o.index_path) {
    // "-" would be a file of that name here, where elsewhere it means a
    // standard stream: neither reading is safe to guess.
    if (strcmp(o.index_path, "-") == 0)
      fail("--index - is not supported: the index must be a named file");
    return o.index_path;
  }
  if (!path) fail("--collection with %s needs --index FILE", flow);
  return std::string(path) + ".idx";
}

template <class Idx>
Idx *alloc_work(int64_t n) {
  Idx *work = static_cast<Idx *>(alloc_large(sizeof(Idx) * (size_t)(n > 0 ? n : 1)));
  if (!work)
    fail("cannot allocate %lld bytes of work memory: %s", (long long)(sizeof(Idx) * n),
         strerror(ENOMEM));
  return work;
}

// Wide collections below 2^32 bytes (the terminators included) keep 4
// bytes of work per byte: the uint32_t forms, which also need the count
// and the bytes together below 2^32.
bool fits_u32(int64_t n, const collection::layout &l) {
  return n < kU32Until && (int64_t)l.count < kU32Until - n;
}

// With a terminator, the library sees every string one byte longer: the
// lengths table is shifted in place for the call and back after it, so that
// it holds the sequence lengths the index keeps.
template <class Idx>
void shift_lengths(collection::layout &l, Idx by) {
  if (l.terminator < 0) return;
  Idx *len = l.lengths.data<Idx>();
  for (uint64_t i = 0; i < l.count; ++i) len[i] += by;
}

// The transform of the strings (n bytes, the terminators included), in
// place, and their rows into l. W is the work array's entry; the lengths
// and rows are the layout's own tables, of W's length type.
template <class W>
void collection_encode(uint8_t *data, int64_t n, collection::layout &l, int32_t threads) {
  using Idx = bwts::by_width::length_t<W>;
  W *work = alloc_work<W>(n);
  shift_lengths<Idx>(l, 1);
  const bwts_params p = transform_params(threads);
  const int32_t status = bwts::by_width::collection_forward(
      data, l.lengths.data<Idx>(), (Idx)l.count, data, l.rows.data<Idx>(), work, &p);
  shift_lengths<Idx>(l, -1);
  free(work);
  if (status == BWTS_ERROR_MEMORY) fail("forward transform failed: %s", strerror(ENOMEM));
  if (status != BWTS_OK) fail("forward transform failed with status %lld", (long long)status);
}

// The strings back from their transform (n bytes, the terminators
// included), in place; without their terminators, data holds l.n bytes.
template <class W>
void collection_decode(uint8_t *data, int64_t n, collection::layout &l, int32_t threads) {
  using Idx = bwts::by_width::length_t<W>;
  W *work = alloc_work<W>(n);
  shift_lengths<Idx>(l, 1);
  const bwts_params p = transform_params(threads);
  const int32_t status = bwts::by_width::collection_inverse(
      data, l.lengths.data<Idx>(), l.rows.data<Idx>(), (Idx)l.count, data, work, &p);
  free(work);
  l.rows.release();
  if (status == BWTS_ERROR_MEMORY) fail("inverse transform failed: %s", strerror(ENOMEM));
  if (status != BWTS_OK) fail("inverse transform failed with status %lld", (long long)status);
  if (l.terminator >= 0) {
    // Every string comes back with its terminator last: dropped here.
    const Idx *len = l.lengths.data<Idx>();
    int64_t from = 0, to = 0;
    for (uint64_t i = 0; i < l.count; ++i) {
      const int64_t bytes = (int64_t)len[i] - 1;
      if (data[from + bytes] != (uint8_t)l.terminator)
        fail("the transform does not fit its index: string %llu does not end in the terminator",
             (unsigned long long)(i + 1));
      memmove(data + to, data + from, (size_t)bytes);
      from += bytes + 1;
      to += bytes;
    }
  }
  // Only the layout's runs and other bytes are read from here on.
  l.lengths.release();
}

// Where a string holds the terminator, the terminator cannot mark its end:
// refused, naming the string as the file shows it.
void refuse_terminator_inside(const uint8_t *data, int64_t n, const collection::layout &l,
                              const char *name) {
  const void *found = memchr(data, l.terminator, (size_t)n);
  if (!found) return;
  const int64_t at = static_cast<const uint8_t *>(found) - data;
  uint64_t i = 0;
  for (int64_t end = 0; i < l.count; ++i) {
    end += l.lengths.get(i);
    if (at < end) break;
  }
  const std::string which =
      l.fmt == collection::format::lines
          ? "line " + collection::string_name(l, i)
          : "record " + std::to_string(i + 1) + " (" + collection::string_name(l, i) + ")";
  const int t = l.terminator;
  const std::string shown = t > 32 && t < 127 ? std::string(" ('") + (char)t + "')" : "";
  fail("%s: %s holds the terminator byte %d%s; choose another --terminator", name, which.c_str(),
       t, shown.c_str());
}

// Each string followed by the terminator, in place: from the last string
// back, so that no string is overwritten before it has moved. data holds
// n + count bytes.
void append_terminators(uint8_t *data, int64_t n, const collection::layout &l) {
  int64_t end = n;
  for (uint64_t i = l.count; i-- > 0;) {
    const int64_t len = l.lengths.get(i);
    const int64_t start = end - len;
    memmove(data + start + (int64_t)i, data + start, (size_t)len);
    data[start + (int64_t)i + len] = (uint8_t)l.terminator;
    end = start;
  }
}

// The rows file: for each string in file order, its name, its length in the
// transform and its row, tab-separated; written through a buffer.
void write_rows(const collection::layout &l, const stream &rows) {
  const int64_t end = l.terminator >= 0 ? 1 : 0;
  std::string text;
  for (uint64_t i = 0; i < l.count; ++i) {
    text += collection::string_name(l, i) + "\t" + std::to_string(l.lengths.get(i) + end) + "\t" +
            std::to_string(l.rows.get(i)) + "\n";
    if (text.size() >= (1 << 16) || i + 1 == l.count) {
      write_all(rows.fd, rows.name, reinterpret_cast<const uint8_t *>(text.data()),
                (int64_t)text.size());
      text.clear();
    }
  }
}

// Up to k bytes from fd at offset `at` (or where it stands, at < 0); fewer
// only at its end.
size_t read_some(int fd, const char *name, uint8_t *p, size_t k, int64_t at) {
  size_t got = 0;
  while (got < k) {
    const ssize_t r = at >= 0 ? pread(fd, p + got, k - got, (off_t)(at + (int64_t)got))
                              : read(fd, p + got, k - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) fail("cannot read %s: %s", name, strerror(errno));
    if (r == 0) break;
    got += (size_t)r;
  }
  return got;
}

// Reads and checks the index for a transform of n bytes. Its first bytes are
// checked before anything else is read, and every table it fills is bounded
// by its checked header: a file that is no index costs a few bytes of memory,
// whatever its size. A regular file is read twice, for its checksum and then
// for its content, in pieces; anything else is held whole meanwhile.
void load_index(const stream &idx, int64_t n, collection::layout *l) {
  using collection::kHeaderBytes;
  uint8_t head[collection::kHeaderMost];
  const bool regular = S_ISREG(idx.st.st_mode);
  const int64_t got = (int64_t)read_some(idx.fd, idx.name, head, kHeaderBytes, regular ? 0 : -1);
  int64_t size = regular ? (int64_t)idx.st.st_size : -1;
  std::string error = collection::check_start(head, got, size);
  if (!error.empty()) fail("index %s: %s", idx.name, error.c_str());
  // The header's size depends on its version, now checked.
  const int64_t header = collection::header_size(head);
  if (header > kHeaderBytes &&
      (int64_t)read_some(idx.fd, idx.name, head + kHeaderBytes, (size_t)(header - kHeaderBytes),
                         regular ? kHeaderBytes : -1) < header - kHeaderBytes)
    fail("index %s: truncated", idx.name);
  std::vector<uint8_t> rest;
  if (!regular) {
    // Nothing can be longer than the header's counts allow.
    auto field = [&](int at) {
      uint64_t x = 0;
      for (int k = 7; k >= 0; --k) x = (x << 8) | head[at + k];
      return x;
    };
    uint64_t most = 8;
    auto add = [&most](uint64_t x, uint64_t times) {
      uint64_t product, sum;
      most = __builtin_mul_overflow(x, times, &product) || __builtin_add_overflow(most, product, &sum)
                 ? UINT64_MAX
                 : sum;
    };
    add(field(32), 2 * collection::kVarintBytes);  // lengths and rows
    add(field(48), 2 * collection::kVarintBytes);  // runs
    add(field(56), 1);                             // other bytes
    uint8_t buf[1 << 16];
    for (size_t k; (k = read_some(idx.fd, idx.name, buf, sizeof buf, -1)) > 0;) {
      if (rest.size() + k > most) fail("index %s: corrupt: longer than its header allows", idx.name);
      rest.insert(rest.end(), buf, buf + k);
    }
    size = header + (int64_t)rest.size();
    if (size < header + 8) fail("index %s: truncated", idx.name);
  }
  {
    collection::hasher sum((uint64_t)(size - 8));
    sum.add(head, (size_t)header);
    uint8_t stored[8];
    if (regular) {
      uint8_t buf[1 << 16];
      for (int64_t at = header; at < size - 8;) {
        const size_t want = (size_t)std::min<int64_t>(sizeof buf, size - 8 - at);
        const size_t k = read_some(idx.fd, idx.name, buf, want, at);
        if (k < want) fail("index %s: truncated or corrupt (bad checksum)", idx.name);
        sum.add(buf, k);
        at += (int64_t)k;
      }
      if (read_some(idx.fd, idx.name, stored, 8, size - 8) < 8)
        fail("index %s: truncated or corrupt (bad checksum)", idx.name);
    } else {
      sum.add(rest.data(), rest.size() - 8);
      memcpy(stored, rest.data() + rest.size() - 8, 8);
    }
    uint64_t want = 0;
    for (int k = 7; k >= 0; --k) want = (want << 8) | stored[k];
    if (sum.result() != want) fail("index %s: truncated or corrupt (bad checksum)", idx.name);
  }
  collection::header h;
  error = collection::check_header(head, size, n, &h);
  if (error.empty()) {
    // The body ends where the checksum starts.
    int64_t at = header;
    const int64_t end = size - 8;
    const collection::filler fill = [&](uint8_t *buf, size_t max) -> size_t {
      const size_t want = (size_t)std::min<int64_t>((int64_t)max, end - at);
      const size_t k = regular ? read_some(idx.fd, idx.name, buf, want, at) : want;
      if (!regular) memcpy(buf, rest.data() + (at - header), k);
      at += (int64_t)k;
      return k;
    };
    error = collection::read_body(h, size, fill, l);
  }
  if (!error.empty()) fail("index %s: %s", idx.name, error.c_str());
}

}  // namespace

int64_t run_collection(const options &o, const bool closed[3]) {
#ifdef M_MMAP_THRESHOLD
  // Freed blocks of 128 KiB and more go back to the system at once. Left to
  // itself, glibc raises that threshold at the first such free (the layout's
  // vectors grow by them) and then keeps the transform's freed tables in its
  // heap: a few MB more at the peak than is in use.
  mallopt(M_MMAP_THRESHOLD, 128 << 10);
#endif
  int64_t in_size = 0;
  const stream in = open_input(o.in_path, closed[0], "", &in_size);
  collection::format format = collection::format::lines;
  if (o.collection_format && !collection::parse_format(o.collection_format, &format))
    fail("unknown format '%s' (%s)", o.collection_format, collection::kFormatNames);
  if (!o.inverse) {
    if (!o.collection_format) fail("--collection needs a format (%s)", collection::kFormatNames);
    const std::string idx_path = index_name(o, o.out_path, "standard output");
    const stream out = open_output(o.out_path, closed[1], in);
    const stream idx = open_output(idx_path.c_str(), closed[1], in, 1);
    // However the two are spelled: renamed into one place, the second would
    // replace the first.
    if (same_target(out, idx)) fail("the index and the output are the same file: %s", idx.name);
    stream rows;
    if (o.rows_path) {
      const bool to_stdout = strcmp(o.rows_path, "-") == 0;
      if (to_stdout && !o.out_path)
        fail("--rows - and the transform cannot both go to standard output");
      rows = open_output(to_stdout ? nullptr : o.rows_path, closed[1], in, 2);
      if (same_target(rows, out) || same_target(rows, idx))
        fail("the rows file is the output or the index: %s", rows.name);
    }
    int64_t size = 0;
    uint8_t *data = read_all(in, in_size, &size);
    if (in.path) close(in.fd);
    collection::layout l;
    l.terminator = o.terminator;
    l.keep_names = o.rows_path || o.terminator >= 0;
    int64_t n = 0;
    const char *cat = nullptr;
    const char *packed = collection::compressed(data, size, &cat);
    std::string pipe;
    if (packed) {
      const std::string out_name = o.out_path ? o.out_path : "OUTPUT";
      pipe = std::string(cat) + " " + (o.in_path ? o.in_path : "INPUT") + " | bwts --collection " +
             o.collection_format + " - " + out_name + " --index " + idx_path;
    }
    const std::string error = collection::split(format, data, size, &n, &l);
    if (!error.empty() && packed)
      fail("%s looks %s-compressed; decompress it on the way in: %s", in.name, packed,
           pipe.c_str());
    if (!error.empty()) fail("%s: %s", in.name, error.c_str());
    // A lines file takes any bytes: compressed ones are transformed as they
    // are, and the note says how to reach their content.
    if (packed && !o.quiet)
      fprintf(stderr, "bwts: note: %s looks %s-compressed and is transformed as it is; for its "
              "content: %s\n", in.name, packed, pipe.c_str());
    // The other bytes live in the layout now: the buffer keeps the strings
    // alone through the transform (and their terminators, with one).
    if (l.terminator >= 0) {
      refuse_terminator_inside(data, n, l, in.name);
      const int64_t total = n + (int64_t)l.count;
      uint8_t *fit = static_cast<uint8_t *>(realloc(data, (size_t)(total > 0 ? total : 1)));
      if (!fit && total > size)
        fail("cannot allocate %lld bytes for the terminated strings: %s", (long long)total,
             strerror(ENOMEM));
      if (fit) data = fit;
      append_terminators(data, n, l);
      n = total;
    } else if (n > 0 && n < size) {
      if (uint8_t *fit = static_cast<uint8_t *>(realloc(data, (size_t)n))) data = fit;
    }
    if (!l.wide)
      collection_encode<int32_t>(data, n, l, o.threads);
    else if (fits_u32(n, l))
      collection_encode<uint32_t>(data, n, l, o.threads);
    else
      collection_encode<int64_t>(data, n, l, o.threads);
    write_all(out.fd, out.name, data, n, true);
    free(data);
    collection::write_index(l, [&](const uint8_t *p, size_t k) {
      write_all(idx.fd, idx.name, p, (int64_t)k);
    });
    if (o.rows_path) write_rows(l, rows);
    // All are synced before any is renamed, and the index goes first: a run
    // stopped between the renames leaves the new index beside the old
    // transform, a pair that decoding refuses through the original's
    // checksum, never one it decodes wrong. The rows file, derived from
    // both, comes last.
    const stream *outs[3] = {&idx, &out, &rows};
    close_outputs(outs, o.rows_path ? 3 : 2);
    return size;
  }
  const std::string idx_path = index_name(o, o.in_path, "standard input");
  int64_t idx_size = 0;
  const stream idx = open_input(idx_path.c_str(), false, "", &idx_size);
  const stream out = open_output(o.out_path, closed[1], in);
  if (same_file(idx, out)) fail("the index and the output are the same file: %s", idx.name);
  int64_t n = 0;
  uint8_t *data = read_all(in, in_size, &n);
  if (in.path) close(in.fd);
  collection::layout l;
  load_index(idx, n, &l);
  close(idx.fd);
  if (!l.wide)
    collection_decode<int32_t>(data, n, l, o.threads);
  else if (fits_u32(n, l))
    collection_decode<uint32_t>(data, n, l, o.threads);
  else
    collection_decode<int64_t>(data, n, l, o.threads);
  uint8_t *file = static_cast<uint8_t *>(alloc_large((size_t)l.original_size));
  if (!file)
    fail("cannot allocate %lld bytes for the output: %s", (long long)l.original_size,
         strerror(ENOMEM));
  collection::join(l, data, file);
  free(data);
  if (collection::checksum(file, (int64_t)l.original_size) != l.original_checksum)
    fail("%s does not match index %s: the restored file fails its checksum", in.name, idx.name);
  write_all(out.fd, out.name, file, (int64_t)l.original_size, true);
  free(file);
  close_output(out);
  return (int64_t)l.original_size;
}

}  // namespace cli
