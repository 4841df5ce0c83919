#pragma once
// What this process costs the machine, for the benchmarks' figures.

#include <sys/resource.h>

#include <ctime>

#include <cstdlib>
#include <fstream>
#include <string>

// Resident memory in KB (VmRSS), or -1 when /proc cannot tell.
inline long ResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string strLine; std::getline(status, strLine);)
        if (strLine.rfind("VmRSS:", 0) == 0)
            return std::strtol(strLine.c_str() + 6, nullptr, 10);
    return -1;
}

// User plus system CPU time used so far, in seconds.
inline double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU time of the calling thread so far, in milliseconds: on a machine shared with other work the wall
// time also holds the waits for a core, this only what the work itself cost.
inline double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}
