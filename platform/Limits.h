#pragma once
// Every limit and default of the server, in one place, each with its reason.
#include <chrono>
#include <cstddef>
#include <cstdlib>

namespace limits {

using namespace std::chrono_literals;

// Ten minutes since the last request, then the session ends (the framework's default time-out,
// which the stored settings may change).
inline constexpr auto sessionTimeout = 600000ms;
// How often expired sessions and overdue parked requests are looked for: often enough that a
// parked request is answered about on time, rarely enough to cost nothing.
inline constexpr auto sweepInterval = 1000ms;
// Live sessions at most: a flood of page requests cannot take all memory (a session costs a few KiB).
inline constexpr std::size_t maxSessions = 100000;
// A page whose runtime has not spoken for its session within this time was not taken up by a
// browser (a browser speaks within a second); such a session is ended, and gives way before then
// whenever room is needed.
inline constexpr auto unconfirmedTimeout = 60s;
// One client address holds at most this share of the table (one tenth): a flood from one
// address displaces its own unconfirmed sessions, and many visitors behind one address still fit.
inline constexpr std::size_t addressShareDivisor = 10;
// What a full table of confirmed sessions asks a client to wait before it tries again: sessions
// end by their own Close or time-out, at no predictable moment; a minute spares the server the
// retries of a loop and is short for a person.
inline constexpr auto fullRetryAfter = 60s;

// Request header block: a browser's headers fit easily; more is a mistake or an attack.
inline constexpr std::size_t headerLimit = 8 * 1024;
// Header fields at most: a browser sends about twenty; hundreds of small ones cost the server
// more than their bytes say.
inline constexpr std::size_t maxHeaderFields = 100;
// Request body: an event carries a few hundred bytes of field values; 64 KiB leaves room for long
// typed texts without letting a client make the server buffer much.
inline constexpr std::size_t bodyLimit = 64 * 1024;
// What one session keeps of the texts the browser sends, in characters (Unicode code points, as a
// person counts them; at most four bytes each). A text field holds at most fieldTextLimit unless its
// description gives a "maxLength" of its own: a typed title, message or address is a line, never a
// document. All the page's text fields together hold at most sessionTextLimit, so that the number
// of sessions, not what their visitors paste, decides the server's memory. The parameters of one
// Ajax event (names and values) are at most eventParamsLimit: a handler may show them, and its
// script is kept as the event's answer. What goes beyond is refused whole, never cut, and the
// browser runtime, which gets these limits with the page, does not send it.
inline constexpr std::size_t fieldTextLimit = 1024;
inline constexpr std::size_t sessionTextLimit = 2048;
inline constexpr std::size_t eventParamsLimit = 1024;
// What one session holds at most: its session object, page and controls (about 6 KiB), its texts
// (sessionTextLimit characters, 8 KiB at most), and twice the script of one answer (the queue kept
// with its room, and the answer kept for a retry), each at most the texts and parameters escaped
// (six bytes for a control character) after the handler's own text. The whole server's session
// memory is then at most sessionMemoryLimit times maxSessions: 6.25 GiB.
inline constexpr std::size_t sessionMemoryLimit = 64 * 1024;
inline constexpr std::size_t sessionsMemoryCeiling = sessionMemoryLimit * maxSessions;
// Empty pages of session memory (64 KiB each) kept rather than given back, for the sessions that
// begin while others end: 1 MiB at most stays resident after every session has ended.
inline constexpr std::size_t sessionSpanReserve = 16;
// Reading one request (headers and body) may take this long; slow clients are dropped.
inline constexpr auto readTimeout = 15s;
// Writing one answer may take this long; a client that never reads its answer is dropped.
inline constexpr auto writeTimeout = 15s;
// An idle keep-alive connection closes after this.
inline constexpr auto keepAliveTimeout = 60s;
// A connection reads into a buffer of its own this small (waitPiece; a short request fits it
// whole): the read is the event loop's, which waits for the socket without a system call of its
// own. What does not fit is read at once, at most readPiece at a time, into a buffer of its
// thread's; a connection keeps a buffer of its own only for the part of a request that has not
// all come.
inline constexpr std::size_t readPiece = 16 * 1024;
inline constexpr std::size_t waitPiece = 512;

// An event may arrive ahead of its turn (the browser sends one at a time, but a proxy or a retry
// can reorder): it waits at most this long for the events before it, and at most this many
// sequence numbers ahead of the last answered one; anything further is refused at once.
inline constexpr auto parkTimeout = 10s;
inline constexpr unsigned long long maxSequenceAhead = 16;
// A request whose answer is awaited (an event parked for its turn, or run on another thread) still
// has a deadline: past the park time-out and the run of the events before it, no answer is coming,
// and the connection closes rather than hold its descriptor for good.
inline constexpr auto answerTimeout = 30s;
static_assert(answerTimeout > parkTimeout, "a parked event is answered before its connection gives up on it");

// At shut-down, the exchanges already under way (a request being read, an event being run or
// waiting for its turn, an answer being written) get this long to finish; idle connections close
// at once and nothing new is accepted.
inline constexpr auto drainTimeout = 5s;

// Out of file descriptors, accepting again at once finds the same full table and spins on every
// core; a pause this short is not noticed by a visitor, and a descriptor that a leaving client
// gives back is used within it.
inline constexpr auto acceptPause = 100ms;

// A file below files/ goes out in pieces of this size, read as the socket takes them: a large file
// costs each connection one piece of memory, and no read holds the I/O thread for long.
inline constexpr std::size_t fileChunk = 64 * 1024;

// Between the end of the service loop and the stop of the listener (as the framework does).
inline constexpr auto shutdownPause = 500ms;
// The service loop sleeps until a signal or Terminate() wakes it; this bound is a backstop only.
inline constexpr auto serviceLoopWait = 60s;

// Shown in an invalid-session page: enough of a refused id to recognise it.
inline constexpr std::size_t shownIdLength = 64;
// A thread's generator of ids draws a fresh key from the kernel after this much keystream, so
// that no key of it serves for long (its key also changes with every batch of 512 bytes).
inline constexpr std::size_t idStreamBytesPerKey = 1 << 20;

// The limits that tests shorten, so that a deadline or a full table shows within seconds. Each
// takes its default unless its environment variable holds a positive whole number; they are read
// once, at the first use:
//   TOAST_TEST_READ_TIMEOUT_MS, TOAST_TEST_WRITE_TIMEOUT_MS, TOAST_TEST_KEEPALIVE_TIMEOUT_MS,
//   TOAST_TEST_PARK_TIMEOUT_MS, TOAST_TEST_MAX_SESSIONS, TOAST_TEST_UNCONFIRMED_TIMEOUT_MS,
//   TOAST_TEST_SESSIONS_PER_ADDRESS (else the address share of the sessions at most),
//   TOAST_TEST_ANSWER_TIMEOUT_MS (which, as the default, stays above the park time-out),
//   TOAST_TEST_DRAIN_TIMEOUT_MS;
// and TOAST_TEST_SESSION_TIMEOUT_MS, which replaces the stored settings' session time-out (zero
// when unset: the settings decide). TOAST_TEST_REPORT_EVENTS, when set, has the count of events
// run written at exit.
struct Tuned {
    std::chrono::milliseconds readTimeout, writeTimeout, keepAliveTimeout, parkTimeout, sessionTimeout,
        unconfirmedTimeout;
    std::size_t maxSessions, sessionsPerAddress;
    bool reportEvents;
    std::chrono::milliseconds answerTimeout, drainTimeout;
};

inline unsigned long long fromEnvironment(const char* name, unsigned long long fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    unsigned long long n = std::strtoull(v, &end, 10);
    return *end == '\0' && n > 0 && v[0] != '-' ? n : fallback;
}

inline const Tuned& tuned() {
    static const Tuned t = [] {
        auto ms = [](const char* name, std::chrono::milliseconds fallback) {
            return std::chrono::milliseconds(fromEnvironment(name, static_cast<unsigned long long>(fallback.count())));
        };
        auto sessions = static_cast<std::size_t>(fromEnvironment("TOAST_TEST_MAX_SESSIONS", maxSessions));
        std::size_t share = sessions / addressShareDivisor > 0 ? sessions / addressShareDivisor : 1;
        Tuned r{ms("TOAST_TEST_READ_TIMEOUT_MS", readTimeout),
                ms("TOAST_TEST_WRITE_TIMEOUT_MS", writeTimeout),
                ms("TOAST_TEST_KEEPALIVE_TIMEOUT_MS", keepAliveTimeout),
                ms("TOAST_TEST_PARK_TIMEOUT_MS", parkTimeout),
                ms("TOAST_TEST_SESSION_TIMEOUT_MS", 0ms),
                ms("TOAST_TEST_UNCONFIRMED_TIMEOUT_MS", unconfirmedTimeout),
                sessions,
                static_cast<std::size_t>(fromEnvironment("TOAST_TEST_SESSIONS_PER_ADDRESS", share)),
                fromEnvironment("TOAST_TEST_REPORT_EVENTS", 0) != 0,
                answerTimeout,
                ms("TOAST_TEST_DRAIN_TIMEOUT_MS", drainTimeout)};
        // A lengthened park time-out lengthens the answer's deadline with it, unless a test sets both.
        r.answerTimeout = ms("TOAST_TEST_ANSWER_TIMEOUT_MS", answerTimeout + (r.parkTimeout - parkTimeout));
        return r;
    }();
    return t;
}

} // namespace limits
