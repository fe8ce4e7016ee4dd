// The version of the library itself, for callers that link it dynamically and
// may get another release than the header they compiled against.
#include "bwts.h"

extern "C" const char *bwts_version(void) { return BWTS_VERSION_STRING; }
