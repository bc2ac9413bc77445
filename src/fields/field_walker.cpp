// The field walker lives in its header: the walk is a template over the
// caller's keep decision, so the data pass's decision is inlined into it.
#include "fields/field_walker.hpp"
