#pragma once

// Every allocation through operator new in the bridge test program is counted (the operators
// are replaced in allocation_counter.cpp), so a test can show that handling some input built
// nothing from it. Any thread.

#include <cstddef>

namespace tavrolinde::bridge::testing {

std::size_t allocations_so_far();

}  // namespace tavrolinde::bridge::testing
