#pragma once
// The session module of this application: one per browser session, with its stored settings
// (MainModule.json).
#include "platform/MainModule.h"

class TUniMainModule : public TUniGUIMainModule {
public:
    using TUniGUIMainModule::TUniGUIMainModule;
};
