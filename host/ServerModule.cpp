/*
 * Registers the server module class, exposes its start handler by name, and builds the local start
 * address that this handler opens in the default browser. Some results of that launch are reported
 * as messages.
 */
#include "host/ServerModule.h"

#include "platform/Registry.h"
#include "platform/Shell.h"

#include <cstdio>
#include <ctime>

namespace {
// The registry keeps the reference for the life of the process, so the class is an object of its own.
const ServerModuleClass serverModuleClass{"TUniServerModule"};
const bool registered = (RegisterServerModuleClass(serverModuleClass), true);
} // namespace

// The static cast holds only when the running server module was created as a TUniServerModule.
TUniServerModule& UniServerModule() { return *static_cast<TUniServerModule*>(UniGUIServerInstance()); }

void TUniServerModule::FirstInit() { InitServerModule(this); }

std::vector<std::pair<std::string_view, TNotifyEvent>> TUniServerModule::publishedMethods() {
    return {{"UniGUIServerModuleBeforeInit", [this](TObject* s) { UniGUIServerModuleBeforeInit(s); }}};
}

std::string startAddress(std::uint16_t port, const std::tm& t) {
    // Fixed-width decimal fields, untouched by the locale.
    char stamp[32];
    // tm_year counts from 1900 and tm_mon from 0, hence the shifts; the 14 digits and the
    // terminator fit the 32-byte buffer.
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec);
    return "http://localhost:" + std::to_string(port) + "?RefreshTime=" + stamp;
}

void TUniServerModule::UniGUIServerModuleBeforeInit(TObject*) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills this local copy rather than a shared static buffer.
    localtime_r(&now, &local);
    ExploreWeb(startAddress(GetTcpPort(), local));
}

void ExploreWeb(const std::string& page) {
    // Only results 0, 2, 3 and 11 raise a message; any other result passes silently.
    switch (shell::open(page)) {
    case 0: ShowMessage("Error: No memory"); break;
    case 2: ShowMessage("Error: File not found"); break;
    case 3: ShowMessage("Error: Folder not found"); break;
    case 11: ShowMessage("Error: Corrupted file or invalid format"); break;
    default: break;
    }
}
