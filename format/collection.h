// The collection file formats, below the program and the benchmarks: cutting a lines, FASTA
// or FASTQ file into the strings of a collection and the bytes around them,
// the index file that keeps the rest, and putting the file back together.
//
// The index file (all integers little-endian; "varint" is 7 bits a byte,
// low groups first, the top bit set on all bytes but the last):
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
#ifndef BWTS_FORMAT_COLLECTION_H
#define BWTS_FORMAT_COLLECTION_H

#include <cstdint>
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

struct layout {
  format fmt = format::lines;
  uint64_t original_size = 0, original_checksum = 0;
  std::vector<int64_t> lengths, rows;
  // Run lengths as the index stores them, varints: other, sequence, other,
  // ... (run_count of them, an even count).
  std::vector<uint8_t> runs;
  uint64_t run_count = 0;
  std::vector<uint8_t> other;
  // The byte that ends every string in the transform, or -1 for none.
  int terminator = -1;
  // Set before split(): where each string's header line starts in `other`
  // (FASTA, FASTQ), for string_name().
  bool keep_names = false;
  std::vector<int64_t> names;
};

// String i (from 0) as a person finds it in the file: its header line
// without the '>' or '@' (FASTA, FASTQ, with keep_names), else its number
// from 1.
std::string string_name(const layout &l, size_t i);

// Cuts data[0..size) into strings: their bytes are moved, in order, to the
// front of data (*n of them), everything else goes to out->other, and
// out->lengths and out->runs describe the cut. Returns "" or an error: which
// record or line, and what is wrong.
std::string split(format fmt, uint8_t *data, int64_t size, int64_t *n, layout *out);

// The index file's bytes for a layout whose rows are filled in.
std::vector<uint8_t> write_index(const layout &l);

// Reads an index file; returns "" or what is wrong with it. n is the length
// of the transform it must fit (with a terminator, the sequence bytes and one
// terminator per string).
std::string read_index(const uint8_t *p, int64_t size, int64_t n, layout *out);

// Interleaves the strings' bytes seq[0..n) with the other bytes as the runs
// say, into out (original_size bytes).
void join(const layout &l, const uint8_t *seq, uint8_t *out);

}  // namespace collection

#endif
