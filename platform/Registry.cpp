/*
 * Fills one process-wide store of class references; each registration overwrites its slot, so the
 * last registration of a kind is the one kept.
 */
#include "platform/Registry.h"

#include "platform/FormClass.h"

RegisteredClasses& registeredClasses() {
    static RegisteredClasses store;
    return store;
}

void RegisterServerModuleClass(const ServerModuleClass& c) { registeredClasses().serverModule = &c; }

void RegisterMainModuleClass(const MainModuleClass& c) { registeredClasses().mainModule = &c; }

void RegisterAppFormClass(const FormClass& c) {
    RegisteredClasses& r = registeredClasses();
    // The two flags pick one of four slots: for example mobileForm set and loginForm clear gives
    // mobileMainForm.
    const FormClass** slot = c.mobileForm ? (c.loginForm ? &r.mobileLoginForm : &r.mobileMainForm) :
                                            (c.loginForm ? &r.loginForm : &r.mainForm);
    *slot = &c;
}
