#pragma once
// Opening an address in the user's default browser, the Linux way, with the Windows shell's
// result codes: above 32 on success, else 0 (out of memory), 2 (no launcher found),
// 3 (the launcher's folder is missing or closed to us), 11 (the launcher is no program),
// 5 for any other refusal.
#include <string>

namespace shell {

// $BROWSER when set (a ":"-separated list of commands, each may hold "%s" for the address),
// else xdg-open; started directly, never through a shell, with the address as one argument.
// Does not wait for the launcher.
int open(const std::string& address);

} // namespace shell

// The framework's message outside a page (the form's ShowMessage is the one inside a page):
// writes the message and a line break to standard error, the terminal of the person at the
// machine, since no browser is there to show it. Returns at once; nothing waits for a reader.
void ShowMessage(const std::string& message);
