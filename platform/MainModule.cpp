/*
 * Reads the session module's settings from stored JSON over the framework defaults, and builds the
 * per-session main module, which refers to its session and to the settings kept by that session's
 * server.
 */
#include "platform/MainModule.h"

#include "platform/ServerModule.h"
#include "platform/Session.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

MainModuleSettings MainModuleSettings::load(std::string_view storedJson) {
    MainModuleSettings s;
    try {
        auto j = nlohmann::json::parse(storedJson);
        s.Title = j.value("Title", s.Title);
        s.Theme = j.value("Theme", s.Theme);
        s.TouchTheme = j.value("TouchTheme", s.TouchTheme);
        // MonitoredKeys is read from the "Keys" nested inside "MonitoredKeys". Keys absent at any
        // level keep their defaults, and a value of the wrong type throws.
        if (j.contains("MonitoredKeys")) s.MonitoredKeys = j["MonitoredKeys"].value("Keys", s.MonitoredKeys);
        s.EnableSynchronousOperations = j.value("EnableSynchronousOperations", s.EnableSynchronousOperations);
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(std::string("malformed session module settings: ") + e.what());
    }
    return s;
}

TUniGUIMainModule::TUniGUIMainModule(TComponent* owner, TUniGUISession& session)
    : TComponent(owner), session_(session), settings_(session.server().mainModuleSettings()) {}

TUniGUIMainModule::~TUniGUIMainModule() = default;
