// Two forms. A first word not beginning with '-' is the direction of the
// original interface: its first byte 'd' decodes, then INPUT and OUTPUT, and
// nothing is taken for an option. Otherwise the words are options, as getopt
// takes them (groups "-dq", values attached "-T4", "--threads=4" or in the
// next word, options after paths), until "--"; the other words (a lone "-"
// among them) are INPUT and OUTPUT. A lone "-" first is refused: in the
// original form it encoded with INPUT and OUTPUT following, in this one it
// would be INPUT, so guessing could overwrite a file.
#include "cli/args.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bwts.h"
#include "cli/common.h"
#include "format/collection.h"

namespace cli {

const char *const kUsage[3] = {
    "bwts [-d | -e | -z] [-c | -o OUTPUT] [-f] [-k] [-q] [-v] [-T N] [--] [INPUT [OUTPUT]]",
    "bwts DIRECTION [INPUT [OUTPUT]]",
    "bwts [-d] --collection [FORMAT] [--index FILE] [--terminator BYTE] [--rows FILE] "
    "[options] [INPUT [OUTPUT]]",
};

namespace {

bool names_something(const char *path) {
  struct stat st;
  return stat(path, &st) == 0;
}

const long kMaxThreadsAsked = 1024;  // the library uses at most 64 anyway

// Every option: its letter, its long name, whether it takes a value. A new
// option is a row here, a case in apply(), and lines in the help text and
// the man page.
enum option_id {
  kDecode, kEncode, kStdout, kOutput, kForce, kKeep, kQuiet, kVerbose, kThreads, kHelp,
  kVersion, kCollection, kIndex, kTerminator, kRows
};

struct option_row {
  char letter;            // 0: long form only
  const char *long_name;  // nullptr: short form only
  bool takes_value;
  option_id id;
};

const option_row kOptions[] = {
    {'d', "decode", false, kDecode},   {'e', "encode", false, kEncode},
    {'z', nullptr, false, kEncode},    {'c', "stdout", false, kStdout},
    {'o', "output", true, kOutput},    {'f', "force", false, kForce},
    {'k', "keep", false, kKeep},       {'q', "quiet", false, kQuiet},
    {'v', "verbose", false, kVerbose}, {'T', "threads", true, kThreads},
    {'h', "help", false, kHelp},       {'V', "version", false, kVersion},
    // FORMAT follows when encoding; taken apart in parse_args.
    {0, "collection", false, kCollection}, {0, "index", true, kIndex},
    {0, "terminator", true, kTerminator},  {0, "rows", true, kRows},
};

const option_row *find_letter(char c) {
  for (const option_row &o : kOptions)
    if (o.letter == c) return &o;
  return nullptr;
}

// `name` is the part after "--", up to any '='.
const option_row *find_long(const char *name, size_t len) {
  for (const option_row &o : kOptions)
    if (o.long_name && strlen(o.long_name) == len && strncmp(o.long_name, name, len) == 0) return &o;
  return nullptr;
}

void print_text(const char *text, bool stdout_closed) {
  if (stdout_closed) fail("cannot write standard output: it is closed");
  write_all(1, "standard output", reinterpret_cast<const uint8_t *>(text), (int64_t)strlen(text));
}

// One line for messages: the forms joined by "or".
std::string synopsis() {
  std::string s = "usage: ";
  for (size_t k = 0; k < 3; ++k) s += (k ? "  or  " : "") + std::string(kUsage[k]);
  return s;
}

void print_help(bool stdout_closed) {
  std::string text;
  for (size_t k = 0; k < 3; ++k) text += (k ? "       " : "usage: ") + std::string(kUsage[k]) + "\n";
  text +=
      "Bijective Burrows-Wheeler transform of a whole file, or its inverse.\n"
      "\n"
      "  -d, --decode     decode (inverse transform)\n"
      "  -e, -z, --encode encode (forward transform), the default\n"
      "  -c, --stdout     write to standard output, the default without OUTPUT\n"
      "  -o FILE, --output=FILE\n"
      "                   write to FILE, as OUTPUT does\n"
      "  -f, --force      write to standard output even when it is a terminal\n"
      "  -k, --keep       accepted and ignored: the input is never removed\n"
      "  -q, --quiet      no progress line and no notes (the progress line is\n"
      "                   shown only when standard error is a terminal)\n"
      "  -v, --verbose    a summary on standard error at the end: bytes, time,\n"
      "                   speed, memory\n"
      "  -T N, --threads=N\n"
      "                   threads: 0 (the default) uses every core, 1 one; the\n"
      "                   output is the same for every N\n"
      "  --collection FORMAT\n"
      "                   the extended transform of the strings INPUT holds, cut\n"
      "                   by FORMAT, in any case: lines (txt: one string a line),\n"
      "                   fasta (fa, fna) or fastq (fq); OUTPUT gets the transform\n"
      "                   alone, the index file all the rest. With -d (no FORMAT\n"
      "                   needed): the original file back, byte for byte\n"
      "  --index FILE     the index file: OUTPUT.idx, or INPUT.idx with -d, by\n"
      "                   default; needed when OUTPUT is standard output (with\n"
      "                   -d, when INPUT is standard input)\n"
      "  --terminator BYTE\n"
      "                   with --collection: BYTE ('$', or a value 0 to 255)\n"
      "                   ends every string before the transform, so that a\n"
      "                   backward search finds only matches inside a string;\n"
      "                   the index keeps it and -d removes it. A string that\n"
      "                   holds BYTE is refused\n"
      "  --rows FILE      with --collection: each string's header (or line\n"
      "                   number), length and row, tab-separated, in file order\n"
      "  --               end of options: the words after it are paths\n"
      "  -h, --help       this text\n"
      "  -V, --version    the version\n"
      "  DIRECTION        a first word that does not begin with '-': a word\n"
      "                   beginning with 'd' decodes, any other encodes, and\n"
      "                   no word after it is an option\n"
      "Short options combine (-dq, -dvT2); values may be attached (-T4).\n"
      "\n"
      "INPUT and OUTPUT default to standard input and output; '-' names them.\n"
      "The result is binary: it goes to a terminal only with -f.\n"
      "A named OUTPUT file is replaced only once the whole result is written.\n"
      "The output is exactly as long as the input, of any length. The whole\n"
      "input is held in memory, with a work array of 4 bytes per input byte\n"
      "below 4 GiB (2^32 bytes) and of 8 from there on; the peak per input\n"
      "byte is tabled in the README (see 'man bwts', LIMITS).\n"
      "Every byte string decodes: keep a checksum to tell a wrong file.\n"
      "Exit status: 0 when all output was written, 1 on any failure.\n"
      "\n"
      "Example: bwts -e big.txt big.bwts && bwts -d big.bwts | cmp - big.txt\n"
      "Collections: bwts --collection fasta seqs.fa seqs.ebwt && \\\n"
      "             bwts -d --collection seqs.ebwt | cmp - seqs.fa\n";
  print_text(text.c_str(), stdout_closed);
}

// A terminator byte: one character that is not a digit ('$'), or a decimal
// value from 0 to 255 ("0", "36").
int parse_terminator(const char *word) {
  if (word[0] && !word[1] && !(word[0] >= '0' && word[0] <= '9')) return (uint8_t)word[0];
  int value = 0;
  const char *p = word;
  for (; *p >= '0' && *p <= '9' && value <= 255; ++p) value = value * 10 + (*p - '0');
  if (p == word || *p != '\0' || value > 255)
    fail("bad --terminator '%s': one character such as '$', or a byte value from 0 to 255", word);
  return value;
}

// A count of threads: decimal digits only, 0 to kMaxThreadsAsked.
int32_t parse_threads(const char *option, const char *word) {
  long value = 0;
  const char *p = word;
  for (; *p >= '0' && *p <= '9' && value <= kMaxThreadsAsked; ++p) value = value * 10 + (*p - '0');
  if (p == word || *p != '\0' || value > kMaxThreadsAsked)
    fail("bad number of threads for %s: '%s' (0 to %ld, 0 for every core)", option, word,
         kMaxThreadsAsked);
  return (int32_t)value;
}

// Takes one option; false when the run is over (help or version printed).
// `shown` is the option as typed, for messages.
bool apply(options &o, const option_row &row, const char *value, const char *shown,
           bool stdout_closed) {
  switch (row.id) {
    case kDecode: o.inverse = true; break;
    case kEncode: o.inverse = false; break;
    case kQuiet: o.quiet = true; break;
    case kVerbose: o.verbose = true; break;
    case kThreads: o.threads = parse_threads(shown, value); break;
    case kStdout: o.to_stdout = true; break;
    case kOutput:
      if (!*value) fail("%s needs a file name; try 'bwts --help'", shown);
      o.output_option = value;
      break;
    case kForce: o.force = true; break;
    case kKeep: break;  // the input is never removed: nothing to keep
    case kTerminator: o.terminator = parse_terminator(value); break;
    case kRows:
      if (!*value) fail("--rows needs a file name; try 'bwts --help'");
      o.rows_path = value;
      break;
    case kHelp: print_help(stdout_closed); return false;
    case kVersion: print_text("bwts " BWTS_VERSION_STRING "\n", stdout_closed); return false;
    case kCollection:
      o.collection = true;
      if (value) o.collection_format = value;
      break;
    case kIndex:
      if (!*value) fail("--index needs a file name; try 'bwts --help'");
      o.index_path = value;
      break;
  }
  return true;
}

// The hint of the original form, or "" (for messages that may carry it).
std::string hint_suffix(const options &o, int argc, char **argv) {
  char hint[1024];
  if (!direction_hint(o, argc, argv, hint, sizeof hint)) return "";
  return std::string("; ") + hint;
}

// INPUT and OUTPUT from the words that are not options.
void take_paths(options &o, const std::vector<const char *> &paths, int argc, char **argv) {
  auto path = [](const char *w) { return w && strcmp(w, "-") != 0 ? w : nullptr; };
  o.in_path = paths.size() > 0 ? path(paths[0]) : nullptr;
  o.out_path = paths.size() > 1 ? path(paths[1]) : nullptr;
  if (paths.size() > 2)
    fail("too many arguments, starting at '%s'; %s%s", paths[2], synopsis().c_str(),
         hint_suffix(o, argc, argv).c_str());
  // -c and -o name the output as OUTPUT does: one way at a time.
  if (o.to_stdout && o.output_option)
    fail("-c writes to standard output and -o to %s: give one of them", o.output_option);
  if ((o.to_stdout || o.output_option) && paths.size() > 1)
    fail("OUTPUT is given twice: %s and '%s'; give one of them",
         o.to_stdout ? "-c (standard output)" : (std::string("-o ") + o.output_option).c_str(),
         paths[1]);
  if (o.output_option) o.out_path = path(o.output_option);
}

}  // namespace

options parse_args(int argc, char **argv, bool stdout_closed) {
  options o;
  std::vector<const char *> paths;
  if (argc >= 2 && argv[1][0] != '-') {
    o.direction = argv[1];
    o.inverse = argv[1][0] == 'd';
    for (int i = 2; i < argc; ++i) paths.push_back(argv[i]);
    take_paths(o, paths, argc, argv);
    return o;
  }
  if (argc >= 2 && strcmp(argv[1], "-") == 0)
    fail("'-' cannot come first: give the direction, as in 'bwts -e - OUTPUT'; %s",
         synopsis().c_str());
  bool options_end = false;
  const char *format_typo = nullptr;  // the word after --collection, if it is no format
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (options_end || a[0] != '-' || a[1] == '\0') {
      paths.push_back(a);
    } else if (strcmp(a, "--") == 0) {
      options_end = true;
    } else if (a[1] == '-') {
      const char *name = a + 2;
      const char *eq = strchr(name, '=');
      const size_t len = eq ? (size_t)(eq - name) : strlen(name);
      const option_row *row = find_long(name, len);
      const std::string shown = "--" + std::string(name, len);
      if (!row) fail("unknown option '%s'; try 'bwts --help'", shown.c_str());
      const char *value = nullptr;
      if (row->takes_value) {
        if (eq) value = eq + 1;
        else if (i + 1 < argc) value = argv[++i];
        else fail("%s needs a value; try 'bwts --help'", shown.c_str());
      } else if (row->id == kCollection) {
        if (eq) value = eq + 1;
        else if (i + 1 < argc && collection::parse_format(argv[i + 1], nullptr)) value = argv[++i];
        // Neither a format nor a path: a misspelt format, unless decoding,
        // where the word is INPUT.
        else if (i + 1 < argc && argv[i + 1][0] != '-' && !names_something(argv[i + 1]))
          format_typo = argv[i + 1];
      } else if (eq) {
        fail("option '%s' takes no value; try 'bwts --help'", shown.c_str());
      }
      if (!apply(o, *row, value, shown.c_str(), stdout_closed)) return o.done = true, o;
    } else {
      // A group of letters; one that takes a value takes the rest of the
      // group, or the next word when it ends the group.
      for (const char *c = a + 1; *c; ++c) {
        const option_row *row = find_letter(*c);
        if (!row && a[2] == '\0') fail("unknown option '%s'; try 'bwts --help'", a);
        if (!row) fail("unknown option '%c' in '%s'; try 'bwts --help'", *c, a);
        const char shown[3] = {'-', *c, '\0'};
        const char *value = nullptr;
        if (row->takes_value) {
          if (c[1]) value = c + 1;
          else if (i + 1 < argc) value = argv[++i];
          else fail("%s needs a value; try 'bwts --help'", shown);
        }
        if (!apply(o, *row, value, shown, stdout_closed)) return o.done = true, o;
        if (value) break;
      }
    }
  }
  if (format_typo && o.collection && !o.inverse && !o.collection_format)
    fail("unknown format '%s' (%s)", format_typo, collection::kFormatNames);
  if (o.collection_format && !collection::parse_format(o.collection_format, nullptr))
    fail("unknown format '%s' (%s)", o.collection_format, collection::kFormatNames);
  if ((!o.collection || o.inverse) && (o.terminator >= 0 || o.rows_path))
    fail("%s applies to --collection when encoding%s", o.terminator >= 0 ? "--terminator" : "--rows",
         o.collection ? " (decoding reads the index)" : "");
  take_paths(o, paths, argc, argv);
  return o;
}

namespace {

// The words typed, with argv[at] replaced by `word`.
std::string typed_with(int argc, char **argv, int at, const char *word) {
  std::string s = "bwts";
  for (int i = 1; i < argc; ++i) s += std::string(" ") + (i == at ? word : argv[i]);
  return s;
}

const char *direction_option(const char *word) { return word[0] == 'd' ? "-d" : "-e"; }

}  // namespace

bool direction_names_file(const options &o) {
  struct stat st;
  return o.direction && o.direction[0] != '\0' && stat(o.direction, &st) == 0 &&
         !S_ISDIR(st.st_mode);
}

// Each hint names the word misread and gives the words that do what was
// probably meant; the hints of the original form come first.
bool direction_hint(const options &o, int argc, char **argv, char *buf, size_t size) {
  buf[0] = '\0';
  const char *what = o.inverse ? "decode" : "encode";
  if (o.direction) {
    if (direction_names_file(o)) {
      std::string rest;
      for (int i = 2; i < argc; ++i) rest += std::string(" ") + argv[i];
      if (rest.empty()) rest = " OUTPUT";
      snprintf(buf, size,
               "'%s' is read as the direction (%s); to transform that file: bwts -e %s%s",
               o.direction, what, o.direction, rest.c_str());
      return true;
    }
    // An option after the direction word: that form takes none.
    for (int i = 2; i < argc; ++i) {
      if (argv[i][0] != '-' || argv[i][1] == '\0' || names_something(argv[i])) continue;
      snprintf(buf, size, "'%s' is read as a path, as every word after the direction is; to %s: %s",
               argv[i], what, typed_with(argc, argv, 1, direction_option(o.direction)).c_str());
      return true;
    }
    return false;
  }
  // After options, a direction word the documentation shows that names
  // nothing is INPUT: only a first word is the direction.
  const char *w = o.in_path;
  if (!w || names_something(w)) return false;
  bool known = false;
  for (const char *d : {"e", "d", "encode", "decode"}) known = known || strcmp(w, d) == 0;
  int at = 1;
  while (at < argc && argv[at] != w) {
    if (strcmp(argv[at], "--") == 0) return false;  // a path by choice
    ++at;
  }
  if (!known || at == argc) return false;
  const std::string meant = typed_with(argc, argv, at, direction_option(w));
  snprintf(buf, size, "'%s' is read as INPUT, as only a first word is the direction; to %s: %s", w,
           w[0] == 'd' ? "decode" : "encode", meant.c_str());
  return true;
}

}  // namespace cli
