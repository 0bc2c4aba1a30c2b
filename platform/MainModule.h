#pragma once
// TUniGUIMainModule, the base of the per-session module.
#include "platform/Component.h"
#include "platform/SessionMemory.h"

#include <string>
#include <string_view>
#include <vector>

class TUniGUISession;

// The session module's settings: the framework's defaults with the stored ones over them.
struct MainModuleSettings {
    std::string Title; // empty: the application title is the server title
    std::string Theme = "classic";
    std::string TouchTheme = "triton"; // the mobile client's theme; no mobile page is registered
    std::vector<std::string> MonitoredKeys;
    bool EnableSynchronousOperations = false;

    // Throws std::runtime_error on malformed data.
    static MainModuleSettings load(std::string_view storedJson);
};

class TUniGUIMainModule : public TComponent, public sessionMemory::Allocated {
public:
    TUniGUIMainModule(TComponent* owner, TUniGUISession& session);
    ~TUniGUIMainModule() override;
    const std::string& Title() const { return settings_.Title; }
    const MainModuleSettings& settings() const { return settings_; }
    TUniGUISession& UniSession() const { return session_; }

private:
    TUniGUISession& session_;
    const MainModuleSettings& settings_;
    leaks::Counted counted_{leaks::mainModules};
};
