#include "lib/alloc.h"

#include <cstdlib>

namespace bwts {

namespace {
void *plain_alloc(size_t bytes) { return std::malloc(bytes ? bytes : 1); }
void *zero_alloc(size_t bytes) { return std::calloc(bytes ? bytes : 1, 1); }
void plain_free(void *p) { std::free(p); }
}  // namespace

alloc_hooks g_alloc = {plain_alloc, zero_alloc, plain_free};

void reset_alloc_hooks() { g_alloc = {plain_alloc, zero_alloc, plain_free}; }

}  // namespace bwts
