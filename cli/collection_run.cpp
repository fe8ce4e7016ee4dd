// The collection mode's run: reading, the library's extended transform or its
// inverse, and the two files. See collection.h for the formats and the index.
#include "cli/collection_run.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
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
  if (o.index_path) return o.index_path;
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

// The transform of the strings, in place, and their rows into l.
template <class W>
void collection_encode(uint8_t *data, int64_t n, collection::layout &l, int32_t threads) {
  using Idx = bwts::by_width::length_t<W>;
  const size_t count = l.lengths.size();
  Idx *len = static_cast<Idx *>(malloc(sizeof(Idx) * (count + 1)));
  Idx *rows = static_cast<Idx *>(malloc(sizeof(Idx) * (count + 1)));
  if (!len || !rows) fail("cannot allocate the rows of %zu strings: %s", count, strerror(ENOMEM));
  const Idx end = l.terminator >= 0 ? 1 : 0;
  for (size_t i = 0; i < count; ++i) len[i] = (Idx)l.lengths[i] + end;
  W *work = alloc_work<W>(n);
  const bwts_params p = transform_params(threads);
  const int32_t status =
      bwts::by_width::collection_forward(data, len, (Idx)count, data, rows, work, &p);
  free(work);
  if (status == BWTS_ERROR_MEMORY) fail("forward transform failed: %s", strerror(ENOMEM));
  if (status != BWTS_OK) fail("forward transform failed with status %lld", (long long)status);
  l.rows.assign(rows, rows + count);
  free(len);
  free(rows);
}

template <class W>
void collection_decode(uint8_t *data, int64_t n, collection::layout &l, int32_t threads) {
  using Idx = bwts::by_width::length_t<W>;
  const size_t count = l.lengths.size();
  Idx *len = static_cast<Idx *>(malloc(sizeof(Idx) * (count + 1)));
  Idx *rows = static_cast<Idx *>(malloc(sizeof(Idx) * (count + 1)));
  if (!len || !rows) fail("cannot allocate the rows of %zu strings: %s", count, strerror(ENOMEM));
  const Idx end = l.terminator >= 0 ? 1 : 0;
  for (size_t i = 0; i < count; ++i) {
    len[i] = (Idx)l.lengths[i] + end;
    rows[i] = (Idx)l.rows[i];
  }
  // Only the layout's runs and other bytes are read from here on.
  std::vector<int64_t>().swap(l.lengths);
  std::vector<int64_t>().swap(l.rows);
  W *work = alloc_work<W>(n);
  const bwts_params p = transform_params(threads);
  const int32_t status =
      bwts::by_width::collection_inverse(data, len, rows, (Idx)count, data, work, &p);
  free(work);
  free(rows);
  if (status != BWTS_OK) fail("inverse transform failed with status %lld", (long long)status);
  if (end) {
    // Every string comes back with its terminator last: dropped here.
    int64_t from = 0, to = 0;
    for (size_t i = 0; i < count; ++i) {
      const int64_t bytes = (int64_t)len[i] - 1;
      if (data[from + bytes] != (uint8_t)l.terminator) {
        free(len);
        fail("the transform does not fit its index: string %zu does not end in the terminator",
             i + 1);
      }
      memmove(data + to, data + from, (size_t)bytes);
      from += bytes + 1;
      to += bytes;
    }
  }
  free(len);
}

// Where a string holds the terminator, the terminator cannot mark its end:
// refused, naming the string as the file shows it.
void refuse_terminator_inside(const uint8_t *data, const collection::layout &l, const char *name) {
  int64_t at = 0;
  for (size_t i = 0; i < l.lengths.size(); ++i) {
    const int64_t k = l.lengths[i];
    if (k > 0 && memchr(data + at, l.terminator, (size_t)k)) {
      const std::string which =
          l.fmt == collection::format::lines
              ? "line " + collection::string_name(l, i)
              : "record " + std::to_string(i + 1) + " (" + collection::string_name(l, i) + ")";
      const int t = l.terminator;
      const std::string shown = t > 32 && t < 127 ? std::string(" ('") + (char)t + "')" : "";
      fail("%s: %s holds the terminator byte %d%s; choose another --terminator", name,
           which.c_str(), t, shown.c_str());
    }
    at += k;
  }
}

// Each string followed by the terminator, in place: from the last string
// back, so that no string is overwritten before it has moved. data holds
// n + count bytes.
void append_terminators(uint8_t *data, int64_t n, const collection::layout &l) {
  int64_t end = n;
  for (size_t i = l.lengths.size(); i-- > 0;) {
    const int64_t start = end - l.lengths[i];
    memmove(data + start + (int64_t)i, data + start, (size_t)l.lengths[i]);
    data[start + (int64_t)i + l.lengths[i]] = (uint8_t)l.terminator;
    end = start;
  }
}

// The rows file: for each string in file order, its name, its length in the
// transform and its row, tab-separated.
std::string rows_text(const collection::layout &l) {
  std::string text;
  const int64_t end = l.terminator >= 0 ? 1 : 0;
  for (size_t i = 0; i < l.lengths.size(); ++i)
    text += collection::string_name(l, i) + "\t" + std::to_string(l.lengths[i] + end) + "\t" +
            std::to_string(l.rows[i]) + "\n";
  return text;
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
    if (o.out_path && strcmp(o.out_path, idx_path.c_str()) == 0)
      fail("the index and the output are the same file: %s", o.out_path);
    const stream idx = open_output(idx_path.c_str(), closed[1], in, 1);
    if (same_file(out, idx)) fail("the index and the output are the same file: %s", idx.name);
    stream rows;
    if (o.rows_path) {
      const bool to_stdout = strcmp(o.rows_path, "-") == 0;
      if (to_stdout && !o.out_path)
        fail("--rows - and the transform cannot both go to standard output");
      if (!to_stdout && (strcmp(o.rows_path, idx_path.c_str()) == 0 ||
                         (o.out_path && strcmp(o.rows_path, o.out_path) == 0)))
        fail("the rows file is the output or the index: %s", o.rows_path);
      rows = open_output(to_stdout ? nullptr : o.rows_path, closed[1], in, 2);
      if (same_file(rows, out) || same_file(rows, idx))
        fail("the rows file is the output or the index: %s", rows.name);
    }
    int64_t size = 0;
    uint8_t *data = read_all(in, in_size, &size);
    if (in.path) close(in.fd);
    collection::layout l;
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
    // alone through the transform.
    if (o.terminator >= 0) {
      l.terminator = o.terminator;
      refuse_terminator_inside(data, l, in.name);
      const int64_t total = n + (int64_t)l.lengths.size();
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
    if (n < kWideFrom && (int64_t)l.lengths.size() < kWideFrom)
      collection_encode<int32_t>(data, n, l, o.threads);
    else if (n < kU32Until)
      collection_encode<uint32_t>(data, n, l, o.threads);
    else
      collection_encode<int64_t>(data, n, l, o.threads);
    const std::vector<uint8_t> index = collection::write_index(l);
    write_all(out.fd, out.name, data, n, true);
    free(data);
    write_all(idx.fd, idx.name, index.data(), (int64_t)index.size());
    // One rename after the other: whatever stops the run between them leaves
    // the new index beside the old transform, a pair that decoding refuses
    // through the original's checksum, never one it decodes wrong.
    close_output(idx);
    close_output(out);
    if (o.rows_path) {
      const std::string text = rows_text(l);
      write_all(rows.fd, rows.name, reinterpret_cast<const uint8_t *>(text.data()),
                (int64_t)text.size());
      close_output(rows);
    }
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
  int64_t index_bytes = 0;
  uint8_t *index = read_all(idx, idx_size, &index_bytes);
  close(idx.fd);
  collection::layout l;
  const std::string error = collection::read_index(index, index_bytes, n, &l);
  free(index);
  if (!error.empty()) fail("index %s: %s", idx.name, error.c_str());
  if (n < kWideFrom && (int64_t)l.lengths.size() < kWideFrom)
    collection_decode<int32_t>(data, n, l, o.threads);
  else if (n < kU32Until)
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
