#pragma once
// Counts heap allocations made through operator new in this process (linked into every benchmark).
#include <cstdint>

namespace av::bench {
std::uint64_t AllocationCount();
}
