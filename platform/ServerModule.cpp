#include "platform/ServerModule.h"

#include "platform/CommandLine.h"
#include "platform/Embedded.h"
#include "platform/Form.h"
#include "platform/Limits.h"
#include "platform/Registry.h"
#include "platform/web/WebEngine.h"

#include <csignal>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <thread>

namespace {
TUniGUIServerModule* instance = nullptr;
}

TUniGUIServerModule* UniGUIServerInstance() { return instance; }

void InitServerModule(TUniGUIServerModule* module) {
    instance = module;
    const RegisteredClasses& r = registeredClasses();
    module->mainModuleClass_ = r.mainModule;
    module->mainFormClass_ = r.mainForm;
    std::filesystem::path exe(Application.executablePath());
    module->processPath_ = exe.parent_path().string();
    module->processName_ = exe.filename().string();
    module->startPath_ = module->processPath_;
}

TUniGUIServerModule::TUniGUIServerModule(TComponent* owner) : TComponent(owner) {}

TUniGUIServerModule::~TUniGUIServerModule() {
    // The sessions end before the form model that their pages were made from.
    engine_.reset();
    if (instance == this) instance = nullptr;
}

std::string TUniGUIServerModule::folder(std::string_view setting) const {
    std::string s(setting);
    for (char& c : s)
        if (c == '\\') c = '/';
    std::filesystem::path base =
        startPath_.empty() ? std::filesystem::current_path() : std::filesystem::path(startPath_);
    return (base / s).lexically_normal().string();
}

void TUniGUIServerModule::construct(std::string_view storedSettings) {
    commandLinePort_ = commandline::port(commandline::parse(Application.arguments()));

    FirstInit();

    auto stored = embedded::find(storedSettings);
    if (!stored) throw std::runtime_error("no stored settings " + std::string(storedSettings));
    settings_.load(*stored);
    if (!settings_.OnBeforeInit.empty()) {
        for (auto& [name, method] : publishedMethods())
            if (name == settings_.OnBeforeInit) OnBeforeInit = method;
        if (!OnBeforeInit)
            throw std::runtime_error("OnBeforeInit names " + settings_.OnBeforeInit +
                                     ", which the module does not publish");
    }
    if (mainModuleClass_ && !mainModuleClass_->storedSettings.empty()) {
        auto m = embedded::find(mainModuleClass_->storedSettings);
        if (!m) throw std::runtime_error("no stored settings " + std::string(mainModuleClass_->storedSettings));
        mainModuleSettings_ = MainModuleSettings::load(*m);
    }

    // The listening socket is opened before the browser is launched, so the start page answers
    // as soon as the browser asks; connections wait in the backlog until accepting begins.
    engine_ = std::make_unique<WebEngine>();
    std::string listenError = engine_->listen(GetTcpPort());

    if (OnBeforeInit) OnBeforeInit(this);

    // A form class whose description does not bind stops the start here, not at the first click.
    if (mainFormClass_) mainFormModel_ = std::make_unique<FormModel>(*mainFormClass_);
    auto sessionTimeout = limits::tuned().sessionTimeout;
    if (sessionTimeout.count() == 0) sessionTimeout = std::chrono::milliseconds(settings_.SessionTimeoutMs);
    engine_->prepare(*this, sessionTimeout);
    Application.redirectRun([this] { serviceLoop(); });

    std::error_code ec;
    std::filesystem::create_directories(folder(settings_.TempFolder), ec);
    if (listenError.empty()) {
        engine_->start();
    } else {
        // As the framework does: report it and serve nothing until shut-down.
        std::cerr << "Error: cannot listen on port " << GetTcpPort() << ": " << listenError << std::endl;
    }
}

void TUniGUIServerModule::Terminate() {
    terminated_ = true;
    // The loop thread has SIGTERM blocked and waits for it: sent to that thread alone, it stays
    // pending until the wait takes it, so a wake-up that comes before the wait is not lost.
    if (looping_ && !pthread_equal(loopThread_, pthread_self())) pthread_kill(loopThread_, SIGTERM);
}

void TUniGUIServerModule::serviceLoop() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // Published before the flag is read: either Terminate() sees the thread, or this sees the flag.
    loopThread_ = pthread_self();
    looping_ = true;
    const timespec bound{std::chrono::duration_cast<std::chrono::seconds>(limits::serviceLoopWait).count(), 0};
    while (!Terminated()) {
        if (sigtimedwait(&set, nullptr, &bound) > 0) Terminate();
    }
    looping_ = false;
    std::this_thread::sleep_for(limits::shutdownPause);
}
