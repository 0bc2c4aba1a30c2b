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
    // A session is being made until its page is made and it is in the table; it is unconfirmed
    // from then until the browser runtime first speaks for it. Each change of state is made by
    // one caller only: the one that gets true.
    bool closed() const { return state_.load() == Closed; }
    bool confirmed() const { return state_.load() == Confirmed; }
    bool beingMade() const { return state_.load() == Making; }
    void made();
    bool confirm(); // true when the session is confirmed, now or before
    bool close();
    bool closeUnconfirmed();

private:
    friend class SessionQuota;
    friend class SessionTable;
    // The quota's places of the session among the newcomers, in all and of its address, from
    // its admission until it ends or gives way; kept, and only touched, under the quota's lock.
    struct Newcomer {
        LiveSession *older = nullptr, *newer = nullptr;
        LiveSession *olderHere = nullptr, *newerHere = nullptr;
    };

    // The session goes last: what waits in its order is let go before its page and modules.
    TUniGUISession session_;
    EventOrder order_;
    std::atomic<std::chrono::steady_clock::rep> lastActivity_;
    enum State : unsigned char { Making, Unconfirmed, Confirmed, Closed };
    std::atomic<State> state_{Making};
    PeerKey peer_;
    Newcomer newcomer_;
    // The table's hold on the session and the next session in its bucket, kept under the lock of
    // the table's shard: a session is its own entry in the table.
    std::shared_ptr<LiveSession> held_;
    LiveSession* nextInBucket_ = nullptr;
};
