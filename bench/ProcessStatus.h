#pragma once

// What the kernel says of this process in /proc/self/status: the one reader the benchmarks take their
// resident memory and thread counts from.
#include <cstdlib>
#include <fstream>
#include <string>

namespace nocturo::bench {

/// A field of /proc/self/status as a number ("VmRSS" in kB, "Threads"); -1 when it is not there.
inline long processStatus(const char* field)
{
    std::ifstream in("/proc/self/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0) {
            return std::atol(line.c_str() + prefix.size());
        }
    }
    return -1;
}

/// Resident memory in MB.
inline double residentMb()
{
    return static_cast<double>(processStatus("VmRSS")) / 1024.0;
}

} // namespace nocturo::bench
