#pragma once
// A server module that serves nothing: enough for a session made by a test to belong to.
#include "platform/ServerModule.h"

class IdleServerModule : public TUniGUIServerModule {
public:
    IdleServerModule() : TUniGUIServerModule(nullptr) {}
};
