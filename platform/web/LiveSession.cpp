/*
 * Moves a session between its states with atomic exchanges, so that each change is won by one
 * caller, and keeps its last activity as a steady-clock count in an atomic integer.
 */
#include "platform/web/LiveSession.h"

LiveSession::LiveSession(std::string_view id, TUniGUIServerModule& server, const PeerKey& peer)
    : session_(id, server), lastActivity_(std::chrono::steady_clock::now().time_since_epoch().count()), peer_(peer) {}

void LiveSession::made() {
    State s = Making;
    // Only a session still being made becomes unconfirmed; one closed meanwhile stays closed.
    state_.compare_exchange_strong(s, Unconfirmed);
}

bool LiveSession::confirm() {
    State s = Unconfirmed;
    // A failed exchange writes the current state into s, so a session confirmed earlier still
    // gives true and a closed one gives false.
    return state_.compare_exchange_strong(s, Confirmed) || s == Confirmed;
}

bool LiveSession::close() { return state_.exchange(Closed) != Closed; }

bool LiveSession::closeUnconfirmed() {
    State s = Unconfirmed;
    return state_.compare_exchange_strong(s, Closed);
}

void LiveSession::touch() {
    lastActivity_.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

std::chrono::steady_clock::time_point LiveSession::lastActivity() const {
    return std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(lastActivity_.load(std::memory_order_relaxed)));
}
