#pragma once
// What a running process uses, read from /proc: its processor time and its resident sizes. The
// HTTP tests hold the server's growth and cost against a bound with these, and the benchmark
// reports them.
#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

namespace testsupport {

// The processor time a process has used so far, user and system, in seconds; 0 when it cannot be read.
inline double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command's name, which is in parentheses and may hold blanks.
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 > stat.size()) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A size from /proc/PID/status in KiB ("VmRSS:", "RssAnon:", ...); -1 when it is not there.
inline long statusKiB(pid_t pid, std::string_view field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field)) return std::stol(line.substr(field.size()));
    return -1;
}

// All resident pages, the program's own file pages included.
inline long residentKiB(pid_t pid) { return statusKiB(pid, "VmRSS:"); }
// The heap's and the stacks' resident pages, without the program's file pages.
inline long anonymousKiB(pid_t pid) { return statusKiB(pid, "RssAnon:"); }

} // namespace testsupport
