/*
 * Sets up the process for the service loop, runs that loop only when one was redirected in, and
 * frees the owned components before the optional memory report.
 */
#include "platform/Application.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <unistd.h>

bool ReportMemoryLeaksOnShutdown = false;
TApplication Application;

namespace {

// An error that escapes start-up ends the process with its text, as the run time reports it.
[[noreturn]] void reportUncaught() {
    try {
        // With no active exception, as when terminate is called directly, only the plain line is
        // written.
        if (auto e = std::current_exception()) std::rethrow_exception(e);
        std::cerr << "Fatal error\n";
    } catch (const std::exception& e) {
        std::cerr << "Fatal error: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "Fatal error\n";
    }
    std::cerr.flush();
    // _exit skips static destructors and exit handlers, hence the flush first.
    _exit(1);
}

} // namespace

void TApplication::Initialize(int argc, char** argv) {
    std::set_terminate(reportUncaught);
    for (int i = 1; i < argc; ++i) args_.emplace_back(argv[i]);
    std::error_code ec;
    exePath_ = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    // When /proc cannot be read, the path is argv[0] made absolute against the working directory.
    if (ec && argc > 0) exePath_ = std::filesystem::absolute(argv[0]).string();

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Writes to a closed socket then fail with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
}

void TApplication::Run() {
    if (loop_) loop_();
}

int TApplication::Exit() {
    while (!owned_.empty()) owned_.pop_back();
    if (ReportMemoryLeaksOnShutdown) {
        std::string r = leaks::report();
        if (!r.empty()) std::fputs(r.c_str(), stderr);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    return 0;
}
