// The worked examples: inputs with their transforms and sorted orders,
// worked by hand, against which the reference and the library are checked.
#ifndef BWTS_TESTS_SUPPORT_EXAMPLES_H
#define BWTS_TESTS_SUPPORT_EXAMPLES_H

#include <cstdint>
#include <string>
#include <vector>

namespace ref {

struct Example {
  std::string plain, transformed;
  // Rotations in the order the library sorts them (equal ones by its own
  // rule); empty: not listed.
  std::vector<int32_t> order;
};

// Worked by hand, so that the reference itself is checked.
inline const std::vector<Example> &worked_examples() {
  static const std::vector<Example> examples = [] {
    std::string up(256, '\0'), down(256, '\0');
    for (int i = 0; i < 256; ++i) {
      up[i] = static_cast<char>(i);
      down[i] = static_cast<char>(255 - i);
    }
    return std::vector<Example>{
        {"banana", "annbaa", {5, 1, 3, 0, 2, 4}},
        {"abracadabra", "ardrcaaaabb", {10, 7, 0, 3, 5, 8, 1, 4, 6, 9, 2}},
        {"mississippi", "ipssmpissii", {}},
        {"bbbaaa", "aaabbb", {5, 4, 3, 2, 1, 0}},
        {"abababab", "bbbbaaaa", {4, 2, 0, 6, 5, 3, 1, 7}},
        {"acacbc", "cccbaa", {0, 2, 4, 5, 1, 3}},
        {"acacbacbc", "ccbccbaaa", {0, 2, 5, 4, 7, 8, 1, 3, 6}},
        {"aaaa", "aaaa", {3, 2, 1, 0}},  // every row its own cycle of the inverse
        {"ba", "ab", {1, 0}},
        {"ab", "ba", {0, 1}},
        {"x", "x", {}},
        {"", "", {}},
        {std::string("\n\r\0", 3), std::string("\0\r\n", 3), {2, 0, 1}},
        {std::string("\r\n\r\n\0\0", 6), std::string("\0\0\n\r\n\r", 6), {}},
        // 0, 1, ..., 255 is one Lyndon word whose sorted rotations end in
        // 255, 0, ..., 254; 255, ..., 0 is 256 one-byte factors, which sort
        // into 0, ..., 255.
        {up, up.substr(255) + up.substr(0, 255), {}},
        {down, up, {}},
    };
  }();
  return examples;
}

}  // namespace ref

#endif
