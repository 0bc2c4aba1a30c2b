#pragma once
// The store of registered classes. The system's modules register their classes while the
// executable loads; the store is built on first use, so no load order can find it missing.
#include <functional>
#include <memory>
#include <string_view>

class TComponent;
class TUniGUIMainModule;
class TUniGUISession;
struct FormClass;

// A class reference of a server module: the program entry creates the module itself, so the
// reference carries only the name.
struct ServerModuleClass {
    std::string_view name;
};

// A class reference of a session module, with its virtual constructor (owner, session).
struct MainModuleClass {
    std::string_view name;
    std::string_view storedSettings; // path of the embedded settings
    std::function<std::unique_ptr<TUniGUIMainModule>(TComponent* owner, TUniGUISession& session)> create;
};

struct RegisteredClasses {
    const ServerModuleClass* serverModule = nullptr;
    const MainModuleClass* mainModule = nullptr;
    const FormClass* mainForm = nullptr;
    const FormClass* loginForm = nullptr;
    const FormClass* mobileMainForm = nullptr;
    const FormClass* mobileLoginForm = nullptr;
};

RegisteredClasses& registeredClasses();

void RegisterServerModuleClass(const ServerModuleClass& c);
void RegisterMainModuleClass(const MainModuleClass& c);
void RegisterAppFormClass(const FormClass& c);

// The class reference of a module type T that has a constructor (owner, session).
template <class T> const MainModuleClass& mainModuleClassOf(std::string_view name, std::string_view storedSettings) {
    static const MainModuleClass c{name, storedSettings, [](TComponent* owner, TUniGUISession& s) {
                                       return std::unique_ptr<TUniGUIMainModule>(new T(owner, s));
                                   }};
    return c;
}
