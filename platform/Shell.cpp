/*
 * Opens an address by trying each launcher command in turn: each command is split into arguments
 * and started directly with posix_spawnp and the process environment, and a detached thread reaps
 * the child. The spawn error of the last command tried becomes a Windows-style result code.
 * ShowMessage writes to standard error.
 */
#include "platform/Shell.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace shell {

namespace {

// posix_spawnp's error becomes a shell code; success (0) becomes 33, and unlisted errors become 5.
int resultOf(int error) {
    switch (error) {
    case 0: return 33;
    case ENOMEM: return 0;
    case ENOENT: return 2;
    case ENOTDIR:
    case EACCES: return 3;
    case ENOEXEC: return 11;
    default: return 5;
    }
}

// Splits a command on blanks; "%s" becomes the address, and without "%s" the address comes last.
std::vector<std::string> commandLine(const std::string& command, const std::string& address) {
    std::vector<std::string> argv;
    std::istringstream words(command);
    bool placed = false;
    for (std::string w; words >> w;) {
        // Only the first "%s" in each word is replaced.
        if (auto at = w.find("%s"); at != std::string::npos) {
            w.replace(at, 2, address);
            placed = true;
        }
        argv.push_back(w);
    }
    // A blank command yields no arguments, and open skips it.
    if (!argv.empty() && !placed) argv.push_back(address);
    return argv;
}

int spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int error = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (error == 0) {
        // Reaped in the background: the start goes on while the launcher runs.
        std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    }
    return error;
}

} // namespace

int open(const std::string& address) {
    std::vector<std::string> commands;
    if (const char* b = std::getenv("BROWSER"); b && *b) {
        std::string list(b);
        // The "<=" reads the piece after the last colon; empty pieces are skipped, so "a::b:"
        // yields a and b.
        for (size_t start = 0; start <= list.size();) {
            size_t end = list.find(':', start);
            if (end == std::string::npos) end = list.size();
            if (end > start) commands.push_back(list.substr(start, end - start));
            start = end + 1;
        }
    } else {
        commands.push_back("xdg-open");
    }
    // This stays ENOENT, giving 2, when every command is empty.
    int error = ENOENT;
    for (const std::string& c : commands) {
        auto args = commandLine(c, address);
        if (args.empty()) continue;
        error = spawn(args);
        if (error == 0) break;
    }
    return resultOf(error);
}

} // namespace shell

void ShowMessage(const std::string& message) { std::cerr << message << std::endl; }
