#include "platform/Component.h"

namespace leaks {

std::atomic<long> sessions{0}, mainModules{0}, forms{0}, serverModules{0};

std::string report() {
    std::string r;
    auto line = [&](std::string_view what, const std::atomic<long>& n) {
        long v = n.load();
        if (v) r += "Memory still allocated at exit: " + std::to_string(v) + " " + std::string(what) + "\n";
    };
    line("TUniGUISession", sessions);
    line("TUniGUIMainModule", mainModules);
    line("TUniForm", forms);
    line("TUniGUIServerModule", serverModules);
    return r;
}

} // namespace leaks
