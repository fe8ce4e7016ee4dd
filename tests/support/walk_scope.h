// Forces the inverse's walk on one thread for one scope, so that tests reach
// the two-row walk on inputs too small for it to pay, and the one-row walk on
// inputs where the two-row one would be taken.
#ifndef BWTS_TESTS_SUPPORT_WALK_SCOPE_H
#define BWTS_TESTS_SUPPORT_WALK_SCOPE_H

#include "inverse/tables.h"

struct WalkScope {
  explicit WalkScope(bwts::walk_choice c) { bwts::g_walk_choice = c; }
  ~WalkScope() { bwts::g_walk_choice = saved; }
  WalkScope(const WalkScope &) = delete;
  WalkScope &operator=(const WalkScope &) = delete;
  bwts::walk_choice saved = bwts::g_walk_choice;
};

#endif
