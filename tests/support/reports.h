// The progress reports the tests record, through either older callback or
// the _ex one, and the one check of how the scan reports of a long level run.
#ifndef BWTS_TESTS_SUPPORT_REPORTS_H
#define BWTS_TESTS_SUPPORT_REPORTS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bwts.h"

namespace reports {

struct Report {
  int32_t phase, level;
  int64_t length;
  bool operator==(const Report &o) const {
    return phase == o.phase && level == o.level && length == o.length;
  }
};
using Reports = std::vector<Report>;

// Each appends to the Reports that user points to.
inline void record32(void *user, int32_t phase, int32_t level, int32_t length) {
  static_cast<Reports *>(user)->push_back({phase, level, length});
}
inline void record64(void *user, int32_t phase, int32_t level, int64_t length) {
  static_cast<Reports *>(user)->push_back({phase, level, length});
}
inline int record(void *user, int32_t phase, int32_t level, int64_t length) {
  record64(user, phase, level, length);
  return 0;
}

// What the scan reports of one call showed: how many levels reported their
// scans on the way down and on the way back up, and where the last scan
// report is (-1: none).
struct Scans {
  int down = 0, up = 0;
  int64_t last = -1;
};

// Checks every scan report of got: it names the level of the BWTS_PHASE_SORT
// or BWTS_PHASE_SORT_UP report before its run, a level of 2 Mi symbols or
// more; its length rises within the run (from half the level's length after
// BWTS_PHASE_SORT_UP, whose first scans ran on the way down) and stays within
// the level's length.
inline Scans check_scans(const Reports &got) {
  Scans s;
  Report level{0, -1, 0};
  int64_t done = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    const Report &r = got[i];
    if (r.phase != BWTS_PHASE_SORT_SCAN) {
      if (r.phase == BWTS_PHASE_SORT || r.phase == BWTS_PHASE_SORT_UP) {
        level = r;
        done = r.phase == BWTS_PHASE_SORT_UP ? r.length / 2 : 0;
      }
      continue;
    }
    SCOPED_TRACE("report " + std::to_string(i));
    EXPECT_TRUE(level.phase == BWTS_PHASE_SORT || level.phase == BWTS_PHASE_SORT_UP)
        << "a scan report before any level";
    EXPECT_EQ(level.level, r.level);
    EXPECT_GE(level.length, int64_t(1) << 21) << "a short level reports its scans";
    EXPECT_GT(r.length, done) << "not rising";
    EXPECT_LE(r.length, level.length);
    if (got[i - 1].phase != BWTS_PHASE_SORT_SCAN) ++(level.phase == BWTS_PHASE_SORT ? s.down : s.up);
    done = r.length;
    s.last = (int64_t)i;
  }
  return s;
}

}  // namespace reports

#endif
