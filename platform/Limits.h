#pragma once
// Every limit and default of the server, in one place, each with its reason.
#include <chrono>
#include <cstddef>

namespace limits {

using namespace std::chrono_literals;

// Ten minutes since the last request, then the session ends (the framework's default time-out).
inline constexpr auto sessionTimeout = 600000ms;
// How often expired sessions and overdue parked requests are looked for: often enough that a
// parked request is answered about on time, rarely enough to cost nothing.
inline constexpr auto sweepInterval = 1000ms;
// Live sessions at most: a flood of page requests cannot take all memory (a session costs a few KiB).
inline constexpr std::size_t maxSessions = 100000;

// Request header block: a browser's headers fit easily; more is a mistake or an attack.
inline constexpr std::size_t headerLimit = 8 * 1024;
// Request body: an event carries a few hundred bytes of field values; 64 KiB leaves room for long
// typed texts without letting a client make the server buffer much.
inline constexpr std::size_t bodyLimit = 64 * 1024;
// Reading one request (headers and body) may take this long; slow clients are dropped.
inline constexpr auto readTimeout = 15s;
// Writing one answer may take this long; a client that never reads its answer is dropped.
inline constexpr auto writeTimeout = 15s;
// An idle keep-alive connection closes after this.
inline constexpr auto keepAliveTimeout = 60s;

// An event may arrive ahead of its turn (the browser sends one at a time, but a proxy or a retry
// can reorder): it waits at most this long for the events before it, and at most this many
// sequence numbers ahead of the last answered one; anything further is refused at once.
inline constexpr auto parkTimeout = 10s;
inline constexpr unsigned long long maxSequenceAhead = 16;

// Between the end of the service loop and the stop of the listener (as the framework does).
inline constexpr auto shutdownPause = 500ms;
// The service loop's pause between two looks at the terminated flag.
inline constexpr auto serviceLoopPause = 1ms;

// Shown in an invalid-session page: enough of a refused id to recognise it.
inline constexpr std::size_t shownIdLength = 64;

} // namespace limits
