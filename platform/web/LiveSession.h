#pragma once
// One live session as the session table keeps it: the application's session, and what the
// engine alone knows of it (its event order, its last activity, whether the browser runtime has
// spoken for it or it has ended, the address that made it). One allocation holds both.
#include "platform/Session.h"
#include "platform/web/EventOrder.h"
#include "platform/web/PeerKey.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string_view>

class LiveSession {
public:
    LiveSession(std::string_view id, TUniGUIServerModule& server, const PeerKey& peer = {});

    TUniGUISession& session() { return session_; }
    std::string_view id() const { return session_.id(); }

    EventOrder& order() { return order_; }
    void touch();
    std::chrono::steady_clock::time_point lastActivity() const;
    // The client address whose page request made the session.
    const PeerKey& peer() const { return peer_; }
    // A session is unconfirmed from its page until the browser runtime first speaks for it.
    // Each change of state is made by one caller only: the one that gets true.
    bool closed() const { return state_.load() == Closed; }
    bool confirmed() const { return state_.load() == Confirmed; }
    bool confirm(); // true when the session is confirmed, now or before
    bool close();
    bool closeUnconfirmed();

private:
    // The session goes last: what waits in its order is let go before its page and modules.
    TUniGUISession session_;
    EventOrder order_;
    std::atomic<std::chrono::steady_clock::rep> lastActivity_;
    enum State : unsigned char { Unconfirmed, Confirmed, Closed };
    std::atomic<State> state_{Unconfirmed};
    PeerKey peer_;
};
