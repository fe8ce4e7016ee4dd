// The collection mode's run: reading, the library's extended transform or its
// inverse, and the two files. See collection.h for the formats and the index.
#include "cli/collection_run.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "api/by_width.h"
#include "bwts.h"
#include "cli/collection.h"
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
  for (size_t i = 0; i < count; ++i) len[i] = (Idx)l.lengths[i];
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
  for (size_t i = 0; i < count; ++i) {
    len[i] = (Idx)l.lengths[i];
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
  free(len);
  free(rows);
  if (status != BWTS_OK) fail("inverse transform failed with status %lld", (long long)status);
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
    fail("unknown collection format '%s': lines, fasta or fastq", o.collection_format);
  if (!o.inverse) {
    if (!o.collection_format) fail("--collection needs a format: lines, fasta or fastq");
    const std::string idx_path = index_name(o, o.out_path, "standard output");
    const stream out = open_output(o.out_path, closed[1], in);
    if (o.out_path && strcmp(o.out_path, idx_path.c_str()) == 0)
      fail("the index and the output are the same file: %s", o.out_path);
    const stream idx = open_output(idx_path.c_str(), closed[1], in, 1);
    if (same_file(out, idx)) fail("the index and the output are the same file: %s", idx.name);
    int64_t size = 0;
    uint8_t *data = read_all(in, in_size, &size);
    if (in.path) close(in.fd);
    collection::layout l;
    int64_t n = 0;
    const std::string error = collection::split(format, data, size, &n, &l);
    if (!error.empty()) fail("%s: %s", in.name, error.c_str());
    // The other bytes live in the layout now: the buffer keeps the strings
    // alone through the transform.
    if (n > 0 && n < size) {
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
