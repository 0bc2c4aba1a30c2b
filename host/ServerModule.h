#pragma once
// The server module of this application: its stored settings (ServerModule.json) and the browser
// launch at start.
#include "platform/ServerModule.h"

#include <cstdint>
#include <ctime>
#include <string>

class TUniServerModule : public TUniGUIServerModule {
public:
    static constexpr std::string_view storedSettings = "host/ServerModule.json";

    explicit TUniServerModule(TComponent* owner) : TUniGUIServerModule(owner) {}

    void FirstInit() override;

    // OnBeforeInit: opens the default browser at the start address.
    void UniGUIServerModuleBeforeInit(TObject* Sender);

protected:
    std::vector<std::pair<std::string_view, TNotifyEvent>> publishedMethods() override;
};

// The running server module.
TUniServerModule& UniServerModule();

// "http://localhost:PORT?RefreshTime=yyyymmddhhmmss" for a local time.
std::string startAddress(std::uint16_t port, const std::tm& localTime);

// Opens `page` in the user's default browser and reports a failure with ShowMessage.
void ExploreWeb(const std::string& page);
