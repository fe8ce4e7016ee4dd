// The command line: options as other Unix filters take them, and the
// original form, in which the first word is the direction.
#ifndef BWTS_CLI_ARGS_H
#define BWTS_CLI_ARGS_H

#include <cstddef>
#include <cstdint>

namespace cli {

struct options {
  bool inverse = false;
  const char *in_path = nullptr;   // nullptr: standard input
  const char *out_path = nullptr;  // nullptr: standard output
  bool quiet = false;              // -q
  bool verbose = false;            // -v
  int32_t threads = 0;             // -T: 0 means every core
  bool done = false;               // help or version printed: nothing to run
  // The original form: the first word, read as the direction.
  const char *direction = nullptr;
  bool collection = false;               // --collection
  const char *collection_format = nullptr;  // its FORMAT word, when given
  const char *index_path = nullptr;      // --index FILE
  bool to_stdout = false;                // -c
  const char *output_option = nullptr;   // -o FILE, before it becomes out_path
  bool force = false;                    // -f: binary output to a terminal all the same
  int terminator = -1;                   // --terminator BYTE, 0-255; -1: none
  const char *rows_path = nullptr;       // --rows FILE
};

// The usage lines, one per form, as the help text and the messages show them.
extern const char *const kUsage[3];

// Reads the words of the command line; prints help or the version itself
// (setting `done`), and fails with one line on any word it cannot take.
options parse_args(int argc, char **argv, bool stdout_closed);

// In the original form, when the direction word names an existing file: how
// the word was read and the form that transforms that file, in `buf`. After
// options, when INPUT is a direction word (e, d, encode, decode) that names
// nothing: that it was read as INPUT, and the form with the option instead.
// Returns false (and leaves `buf` empty) otherwise.
bool direction_hint(const options &o, int argc, char **argv, char *buf, size_t size);

// The original form's direction word names an existing file (not a folder).
bool direction_names_file(const options &o);

}  // namespace cli

#endif
