#pragma once
// TUniGUIServerModule, the base of the process's one server module: its settings, its start-up
// in the framework's order, and the engine that serves while it lives.
#include "platform/Application.h"
#include "platform/Component.h"
#include "platform/MainModule.h"
#include "platform/ServerSettings.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class FormModel;
class WebEngine;
struct MainModuleClass;

using TNotifyEvent = std::function<void(TObject* Sender)>;

class TUniGUIServerModule : public TComponent {
public:
    // Constructs a server module of class T and starts the server, in the framework's order: the
    // command line, FirstInit, the defaults, T's stored settings, OnBeforeInit, the session
    // manager, and once construction is complete the listener. The owner keeps it.
    template <class T> static T* Create(TApplication* owner) {
        auto m = std::unique_ptr<T>(new T(owner));
        T* raw = m.get();
        raw->construct(T::storedSettings);
        owner->adopt(std::move(m));
        return raw;
    }
    ~TUniGUIServerModule() override;

    // Called once during construction; the system's module makes itself the server instance here.
    virtual void FirstInit() {}

    TNotifyEvent OnBeforeInit;

    // The port given on the command line when that is not 0, else the Port setting.
    std::uint16_t GetTcpPort() const { return commandLinePort_ ? commandLinePort_ : settings_.Port; }
    // The title, or " " when it is empty.
    std::string GetTitle() const { return settings_.Title.empty() ? " " : settings_.Title; }
    const ServerSettings& settings() const { return settings_; }

    const std::string& processPath() const { return processPath_; } // the executable's folder
    const std::string& processName() const { return processName_; }
    const std::string& startPath() const { return startPath_; }
    // A folder setting ("files\\") as an absolute path below the start path.
    std::string folder(std::string_view setting) const;

    bool Terminated() const { return terminated_.load(); }
    // Sets the flag and wakes the service loop, from any thread.
    void Terminate();

    // While serving.
    const MainModuleClass* mainModuleClass() const { return mainModuleClass_; }
    const MainModuleSettings& mainModuleSettings() const { return mainModuleSettings_; }
    const FormModel* mainFormModel() const { return mainFormModel_.get(); }
    WebEngine& engine() const { return *engine_; }

protected:
    explicit TUniGUIServerModule(TComponent* owner);
    // The module's published methods, which its stored settings bind by name (OnBeforeInit).
    virtual std::vector<std::pair<std::string_view, TNotifyEvent>> publishedMethods() { return {}; }

private:
    friend void InitServerModule(TUniGUIServerModule* module);
    void construct(std::string_view storedSettings);
    void serviceLoop();

    ServerSettings settings_;
    std::uint16_t commandLinePort_ = 0;
    std::string processPath_, processName_, startPath_;
    std::atomic<bool> terminated_{false};
    // The thread that runs the service loop, once it runs: Terminate() wakes it there.
    std::atomic<bool> looping_{false};
    pthread_t loopThread_{};
    const MainModuleClass* mainModuleClass_ = nullptr;
    MainModuleSettings mainModuleSettings_;
    const struct FormClass* mainFormClass_ = nullptr;
    std::unique_ptr<FormModel> mainFormModel_;
    std::unique_ptr<WebEngine> engine_;
    leaks::Counted counted_{leaks::serverModules};
};

// Makes `module` the process-wide server module and copies the registered classes into it.
void InitServerModule(TUniGUIServerModule* module);

// The process-wide server module; null before InitServerModule.
TUniGUIServerModule* UniGUIServerInstance();
