/*
 * Registers TUniMainModule and its settings file while statics initialize.
 */
#include "host/MainModule.h"

#include "platform/Registry.h"

namespace {
const bool registered =
    (RegisterMainModuleClass(mainModuleClassOf<TUniMainModule>("TUniMainModule", "host/MainModule.json")), true);
}
