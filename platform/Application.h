#pragma once
// The application object: start-up, the service loop on the main thread, and the exit procedures.
#include "platform/Component.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The report of memory still allocated at exit.
extern bool ReportMemoryLeaksOnShutdown;

class TApplication : public TComponent {
public:
    // Keeps the arguments; blocks SIGINT and SIGTERM in every thread made from here on, so that
    // the service loop alone takes them (they stand in for the host window's "Shutdown").
    void Initialize(int argc, char** argv);

    // The service loop, once the server module has redirected it; returns when shut-down is asked.
    void Run();

    // The exit procedures: frees what the application owns (the server module, which stops the
    // listener and ends the sessions), then makes the memory report. Returns the exit code.
    int Exit();

    const std::vector<std::string>& arguments() const { return args_; }
    const std::string& executablePath() const { return exePath_; }

    void adopt(std::unique_ptr<TComponent> c) { owned_.push_back(std::move(c)); }
    void redirectRun(std::function<void()> loop) { loop_ = std::move(loop); }

private:
    std::vector<std::string> args_;
    std::string exePath_;
    std::vector<std::unique_ptr<TComponent>> owned_;
    std::function<void()> loop_;
};

extern TApplication Application;
