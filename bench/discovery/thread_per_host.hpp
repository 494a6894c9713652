#pragma once
// The scan as it was before it moved to one poll loop: one thread per host,
// each making its 12 blocking connects in turn, hits collected under a lock.
// Kept here only so that the benchmark can show both in the same run.
#include <cstddef>
#include <string>

namespace bench {

// Scans {prefix}.1 to {prefix}.254; gives the number of open ports found.
std::size_t thread_per_host_scan(const std::string& prefix, int timeout_ms);

}  // namespace bench
