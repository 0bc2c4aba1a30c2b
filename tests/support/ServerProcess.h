#pragma once
// The real executable (or the benchmark's baseline) as a child process on a loopback port: what
// the HTTP tests' fixture and the benchmark share. Each keeps its own HTTP client and its own wait for the listener
// (the benchmark times it), so only the start and the stop are here; FirstPage.h reads the session of a page.
#include <boost/asio/ip/tcp.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport {

// A port that was free a moment ago. Another process may take it before the server binds it, so
// a caller that must have a listener retries with a new one.
inline unsigned short freePort() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::address_v4::loopback(), 0});
    return a.local_endpoint().port();
}

struct ProcessStart {
    // The executable's path, then its arguments.
    std::vector<std::string> argv;
    // Environment entries, "NAME=value", in place of the inherited ones of the same name.
    std::vector<std::string> env;
    // The launcher the server starts for its start address (BROWSER); empty leaves BROWSER unset,
    // so that the server never opens a real browser unless asked to.
    std::string browser = "/bin/true";
    // Where the child's standard output and error go; -1: /dev/null. The caller keeps the
    // descriptors and closes them after the start.
    int outFd = -1;
    int errFd = -1;
    // The child's limit of open descriptors; 0 leaves it as inherited.
    unsigned openFileLimit = 0;
};

// Starts the executable; the child's pid. Everything the child needs is built before the fork:
// between fork and exec it only redirects and sets limits.
inline pid_t startProcess(const ProcessStart& s) {
    std::vector<std::string> args = s.argv;
    auto replaced = [&](std::string_view entry) {
        if (entry.rfind("BROWSER=", 0) == 0) return true;
        for (const std::string& e : s.env)
            if (entry.substr(0, entry.find('=') + 1) == e.substr(0, e.find('=') + 1)) return true;
        return false;
    };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!replaced(*e)) env.emplace_back(*e);
    if (!s.browser.empty()) env.push_back("BROWSER=" + s.browser);
    env.insert(env.end(), s.env.begin(), s.env.end());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(s.outFd >= 0 ? s.outFd : devnull, 1);
        ::dup2(s.errFd >= 0 ? s.errFd : devnull, 2);
        if (s.openFileLimit) {
            rlimit rl{};
            ::getrlimit(RLIMIT_NOFILE, &rl);
            rl.rlim_cur = s.openFileLimit;
            ::setrlimit(RLIMIT_NOFILE, &rl);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

// Waits for the child to end, at most `limit` (a negative limit waits as long as it takes): its
// exit code, 128 + the signal when one ended it, -1 while it still runs, -2 when it cannot be
// waited for.
inline int reap(pid_t pid, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, limit.count() < 0 ? 0 : WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
            return -2;
        }
        if (r < 0 && errno != EINTR) return -2;
        if (limit.count() >= 0 && std::chrono::steady_clock::now() >= until) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// SIGTERM, then SIGKILL when it has not ended within `grace`; its exit code as reap gives it.
inline int stopProcess(pid_t pid, std::chrono::milliseconds grace) {
    if (pid <= 0) return -1;
    ::kill(pid, SIGTERM);
    int code = reap(pid, grace);
    if (code == -1) {
        ::kill(pid, SIGKILL);
        code = reap(pid, std::chrono::milliseconds(-1));
    }
    return code;
}

} // namespace testsupport
