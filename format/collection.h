// The collection file formats, below the program and the benchmarks: cutting a lines, FASTA
// or FASTQ file into the strings of a collection and the bytes around them,
// the index file that keeps the rest, and putting the file back together.
//
// The index file (all integers little-endian; "varint" is 7 bits a byte,
// low groups first, the top bit set on all bytes but the last, at most 9
// bytes):
//   8 bytes  magic "BWTSCOL" and 0x1a
//   u32      version: 1, or 2 with a terminator
//   u32      format: 0 lines, 1 FASTA, 2 FASTQ (for messages only)
//   u64      size of the original file
//   u64      checksum of the original file (collection::checksum)
//   u64      strings, count
//   u64      sequence bytes, n: the length of the transform
//   u64      runs, r
//   u64      other bytes, m
//   u32      version 2 only: the terminator byte that ends every string in
//            the transform, which then has n + count bytes
//   varint   count lengths, then count rows
//   varint   2r run lengths: other bytes, sequence bytes, other, ...
//   m bytes  the other bytes: everything of the file that is not sequence
//   u64      checksum of all the bytes above
// The file is rebuilt by taking, run after run, the next other bytes and the
// next sequence bytes: decoding needs no knowledge of the format.
//
// Memory: a string costs its length and its row, 4 bytes each (8 when the
// collection needs 64-bit positions), and a byte or two of runs; nothing is
// kept twice, and the index file is written and read in pieces.
#ifndef BWTS_FORMAT_COLLECTION_H
#define BWTS_FORMAT_COLLECTION_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace collection {

enum class format { lines = 0, fasta = 1, fastq = 2 };

// Parses a format name in any case: lines (txt), fasta (fa, fna), fastq (fq).
// False for anything else; f may be null to test the word alone.
bool parse_format(const char *word, format *f);

// The names, for messages.
extern const char kFormatNames[];

// The compressor whose magic number starts p[0..n) (gzip, bzip2, xz, zstd),
// and in *cat the program that writes its content out; nullptr for none.
const char *compressed(const uint8_t *p, int64_t n, const char **cat);

// A 64-bit checksum of bytes; not cryptographic, it catches mismatched files.
uint64_t checksum(const uint8_t *p, int64_t n);

// The same checksum over bytes given in pieces; the total is known first.
class hasher {
 public:
  explicit hasher(uint64_t total);
  void add(const uint8_t *p, size_t k);
  uint64_t result() const;

 private:
  void mix(uint64_t w);
  uint64_t h_;
  uint8_t part_[8] = {};
  int have_ = 0;
};

// count entries of int32_t, or of int64_t when `wide`: the form the library's
// entry points take, so that no copy is made for them.
class table {
 public:
  table() = default;
  table(const table &) = delete;
  table &operator=(const table &) = delete;
  ~table() { release(); }
  // False when the memory cannot be had.
  bool allocate(uint64_t count, bool wide);
  void release();
  int64_t get(uint64_t i) const {
    return wide_ ? static_cast<const int64_t *>(p_)[i] : static_cast<const int32_t *>(p_)[i];
  }
  void set(uint64_t i, int64_t v) {
    if (wide_) static_cast<int64_t *>(p_)[i] = v;
    else static_cast<int32_t *>(p_)[i] = (int32_t)v;
  }
  template <class Idx>
  Idx *data() {
    return static_cast<Idx *>(p_);
  }
  uint64_t size() const { return count_; }

 private:
  void *p_ = nullptr;
  uint64_t count_ = 0;
  bool wide_ = false;
};

// Beyond these, the library's 64-bit entry points.
constexpr uint64_t kNarrowMax = INT32_MAX;

struct layout {
  format fmt = format::lines;
  uint64_t original_size = 0, original_checksum = 0;
  uint64_t count = 0, n = 0;
  bool wide = false;  // lengths and rows are int64_t
  table lengths, rows;
  // Run lengths as the index stores them, varints: other, sequence, other,
  // ... (run_count of them, an even count).
  std::vector<uint8_t> runs;
  uint64_t run_count = 0;
  std::vector<uint8_t> other;
  // The byte that ends every string in the transform, or -1 for none.
  int terminator = -1;
  // Set before split(): where each string's header line starts in `other`
  // (FASTA, FASTQ), for string_name(); split() clears it for lines, which
  // name their strings by number.
  bool keep_names = false;
  table names;
};

// String i (from 0) as a person finds it in the file: its header line
// without the '>' or '@' (FASTA, FASTQ, with keep_names), else its number
// from 1.
std::string string_name(const layout &l, uint64_t i);

// Cuts data[0..size) into strings (out->terminator and out->keep_names set
// first): their bytes are moved, in order, to the
// front of data (*n of them), everything else goes to out->other, and
// out->lengths and out->runs describe the cut; out->rows is allocated for
// the transform to fill. Returns "" or an error: which record or line, and
// what is wrong.
std::string split(format fmt, uint8_t *data, int64_t size, int64_t *n, layout *out);

// Writes the index file's bytes for a layout whose rows are filled in,
// through `put`, in pieces.
void write_index(const layout &l, const std::function<void(const uint8_t *, size_t)> &put);

// Bytes of an index, in pieces: `fill` reads up to `max` bytes into `buf` and
// returns how many, 0 at the end.
using filler = std::function<size_t(uint8_t *buf, size_t max)>;

// The fixed fields; version 2 adds its terminator after them.
constexpr int64_t kHeaderBytes = 8 + 4 + 4 + 6 * 8;
constexpr int64_t kHeaderMost = kHeaderBytes + 4;
// The longest varint: every value fits in 63 bits, 9 groups of 7.
constexpr int kVarintBytes = 9;

// The fixed fields of an index, checked before anything else of it is read.
struct header {
  uint32_t fmt = 0;
  uint64_t original_size = 0, original_checksum = 0, count = 0, n = 0, runs = 0, other = 0;
  int64_t bytes = kHeaderBytes;  // the header's own size, by its version
  int terminator = -1;           // version 2: the byte that ends every string
};

// The first checks, on the first bytes of the file (`got` of them, at most
// kHeaderBytes) and its size when known (-1 otherwise): the magic number,
// the version. Returns "" or what is wrong.
std::string check_start(const uint8_t *p, int64_t got, int64_t size);

// The size of the header that starts p, once check_start() took it:
// kHeaderBytes, or kHeaderMost for version 2.
int64_t header_size(const uint8_t *p);

// The rest of the header (header_size(p) bytes), once the checksum of the
// whole file is known to be right: its counts against the file's size and n,
// the length of the transform (with a terminator, the sequence bytes and one
// terminator per string). Returns "" or what is wrong.
std::string check_header(const uint8_t *p, int64_t size, int64_t n, header *h);

// Reads the index's body (everything after the header, up to the checksum)
// from `fill` into out, bounding every table by the header's checked counts.
// Returns "" or what is wrong.
std::string read_body(const header &h, int64_t size, const filler &fill, layout *out);

// Interleaves the strings' bytes seq[0..n) with the other bytes as the runs
// say, into out (original_size bytes).
void join(const layout &l, const uint8_t *seq, uint8_t *out);

}  // namespace collection

#endif
