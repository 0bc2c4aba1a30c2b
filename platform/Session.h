#pragma once
// TUniGUISession: one browser session, its queued script text and its modules. UniSession() is
// the calling thread's current session.
#include "platform/Component.h"
#include "platform/SessionMemory.h"

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class TUniGUIMainModule;
class TUniGUIServerModule;
class TUniForm;

enum TUniBrowserWindowOption { bwScrollbars, bwResizable, bwStatus, bwMenubar, bwLocation };

class TUniBrowserWindowOptions {
public:
    TUniBrowserWindowOptions(std::initializer_list<TUniBrowserWindowOption> members) {
        for (auto m : members) bits_ |= 1u << m;
    }
    bool contains(TUniBrowserWindowOption m) const { return bits_ & (1u << m); }

private:
    unsigned bits_ = 0;
};

class TUniGUISession : public TComponent {
public:
    TUniGUISession(std::string_view id, TUniGUIServerModule& server);
    ~TUniGUISession() override;

    // Ids are at most idCapacity characters (the table's are 22).
    static constexpr std::size_t idCapacity = 22;
    std::string_view id() const { return std::string_view(id_.data(), idSize_); }

    // Queues script text for the answer to the current request: trimmed of every character up to
    // U+0020 at both ends, dropped when empty, ended with ";" unless it ends with ";" or "/".
    void AddJS(std::string_view js);

    // Opens an address in a new browser window (a window.open call queued with AddJS).
    void BrowserWindow(std::string_view AUrl, int Width, int Height, std::string_view ATarget,
                       TUniBrowserWindowOptions AOptions);

    TUniGUIMainModule* MainModule() const { return mainModule_.get(); }
    TUniForm* MainForm() const { return mainForm_.get(); }
    TUniGUIServerModule& server() const { return server_; }

    // The session module's title when it is not blank, else the server module's.
    std::string applicationTitle() const;

    // The platform's side.
    void setModules(std::unique_ptr<TUniGUIMainModule> m, std::unique_ptr<TUniForm> f);
    std::string_view queuedScript() const { return script_; }
    // Empties the queued script and gives back its room: after its first page a session may wait
    // long for its first event, or for none.
    void releaseScript();

private:
    friend class SessionScope;
    // Held in place: a string would hold an id of this length in a block of its own.
    std::array<char, idCapacity> id_;
    unsigned char idSize_;
    TUniGUIServerModule& server_;
    std::mutex lock_;
    SessionString script_; // kept with its capacity from one request to the next
    std::unique_ptr<TUniGUIMainModule> mainModule_;
    std::unique_ptr<TUniForm> mainForm_;
    leaks::Counted counted_{leaks::sessions};
};

// The calling thread's current session, or null on a thread that handles no request.
TUniGUISession* UniSession();

// Holds a session for the duration of one request: its lock, the thread's current session, and a
// queue of script text emptied when the request starts. It cannot be forgotten on any path out.
class SessionScope {
public:
    explicit SessionScope(TUniGUISession& s);
    ~SessionScope();
    SessionScope(const SessionScope&) = delete;
    SessionScope& operator=(const SessionScope&) = delete;

private:
    std::lock_guard<std::mutex> lock_;
    TUniGUISession* previous_;
};
