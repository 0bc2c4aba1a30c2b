/*
 * Keeps one session's state: its id held in place, the script text that AddJS queues for the
 * current answer, and its two modules. SessionScope locks the session for one request and sets the
 * thread-local current session that UniSession() returns.
 */
#include "platform/Session.h"

#include "platform/Form.h"
#include "platform/MainModule.h"
#include "platform/ServerModule.h"
#include "platform/Text.h"

#include <cstring>
#include <stdexcept>

namespace {
// Each request thread has its own current session. SessionScope saves the previous one and
// restores it, so scopes can nest.
thread_local TUniGUISession* current = nullptr;
}

TUniGUISession* UniSession() { return current; }

TUniGUISession::TUniGUISession(std::string_view id, TUniGUIServerModule& server)
    : idSize_(static_cast<unsigned char>(id.size())), server_(server) {
    // The length is checked before the copy, so memcpy never writes past the 22 bytes.
    if (id.size() > idCapacity) throw std::length_error("session id too long");
    std::memcpy(id_.data(), id.data(), id.size());
}

TUniGUISession::~TUniGUISession() {
    // The page before the module that owns the session's data.
    mainForm_.reset();
    mainModule_.reset();
}

void TUniGUISession::AddJS(std::string_view js) {
    std::string_view t = text::trim(js);
    if (t.empty()) return;
    script_ += t;
    // For example "alert(1)" is queued as "alert(1);", while "x;" is kept as it is.
    if (t.back() != ';' && t.back() != '/') script_ += ';';
}

void TUniGUISession::BrowserWindow(std::string_view AUrl, int Width, int Height, std::string_view ATarget,
                                   TUniBrowserWindowOptions AOptions) {
    auto yesNo = [&](TUniBrowserWindowOption o) { return AOptions.contains(o) ? "yes" : "no"; };
    std::string js = "window.open(\"";
    text::appendScriptString(js, AUrl);
    js += "\",\"";
    text::appendScriptString(js, ATarget);
    js += "\",\"width=" + std::to_string(Width) + ",height=" + std::to_string(Height);
    js += std::string(",scrollbars=") + yesNo(bwScrollbars) + ",resizable=" + yesNo(bwResizable) +
          ",status=" + yesNo(bwStatus) + ",menubar=" + yesNo(bwMenubar) + ",location=" + yesNo(bwLocation);
    js += "\");";
    AddJS(js);
}

std::string TUniGUISession::applicationTitle() const {
    // A title made only of blanks and control characters falls back to the server module's title.
    if (mainModule_ && !text::trim(mainModule_->Title()).empty()) return mainModule_->Title();
    return server_.GetTitle();
}

void TUniGUISession::releaseScript() {
    script_.clear();
    // shrink_to_fit asks the string to give its capacity back, which clear() alone keeps.
    script_.shrink_to_fit();
}

void TUniGUISession::setModules(std::unique_ptr<TUniGUIMainModule> m, std::unique_ptr<TUniForm> f) {
    mainModule_ = std::move(m);
    mainForm_ = std::move(f);
}

// lock_ is declared before previous_, so the lock is held before the current session is saved.
// Clearing the script and the active control leaves only this request's script and focus for the
// answer.
SessionScope::SessionScope(TUniGUISession& s) : lock_(s.lock_), previous_(current) {
    current = &s;
    s.script_.clear();
    if (TUniForm* f = s.MainForm()) f->setActiveControl(nullptr);
}

SessionScope::~SessionScope() { current = previous_; }
