/*
 * Formats and parses HTTP dates and decides whether a conditional GET or HEAD gets a 304.
 * parseHttpDate tries three date layouts in turn, each with a fresh Reader whose failure sticks,
 * then checks the calendar fields in toTime before converting with timegm. noneMatchNames scans
 * If-None-Match lines and compares tags weakly by dropping any "W/" prefix on both sides.
 * notModified uses that result alone when If-None-Match is present and falls back to
 * If-Modified-Since otherwise.
 */
#include "platform/web/Caching.h"

#include "platform/Text.h"

#include <array>
#include <cstdio>

namespace caching {

namespace {

// Indexed by tm_wday (Sunday is 0) and tm_mon (January is 0), the ranges std::tm uses.
constexpr std::array<std::string_view, 7> shortDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> longDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                      "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads a date field by field; any step that does not find what it expects spoils the whole read.
class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}

    bool ok() const { return ok_; }
    // The whole input must be used, so trailing text such as an extra blank rejects the form.
    bool done() const { return ok_ && at_ == s_.size(); }

    void literal(std::string_view l) {
        if (ok_ && s_.substr(at_, l.size()) == l) at_ += l.size();
        else ok_ = false;
    }
    // Exactly `count` digits (a blank in place of a leading digit when `blankLead`).
    int digits(size_t count, bool blankLead = false) {
        int v = 0;
        for (size_t i = 0; i < count; ++i) {
            // Past the end, or after an earlier failure, c is '\0', which fails the digit test; a
            // spoiled reader returns 0 and never moves.
            char c = ok_ && at_ < s_.size() ? s_[at_] : '\0';
            // For asctime's " 6" the blank counts as 0, giving 6.
            if (blankLead && i == 0 && c == ' ') c = '0';
            if (c < '0' || c > '9') {
                ok_ = false;
                return 0;
            }
            v = v * 10 + (c - '0');
            ++at_;
        }
        return v;
    }
    // The index of the name that stands here.
    template <size_t N> int name(const std::array<std::string_view, N>& names) {
        for (size_t i = 0; ok_ && i < N; ++i)
            if (s_.substr(at_, names[i].size()) == names[i]) {
                at_ += names[i].size();
                return static_cast<int>(i);
            }
        ok_ = false;
        return 0;
    }
    void timeOfDay(std::tm& t) {
        t.tm_hour = digits(2);
        literal(":");
        t.tm_min = digits(2);
        literal(":");
        t.tm_sec = digits(2);
    }

private:
    std::string_view s_;
    size_t at_ = 0;
    bool ok_ = true;
};

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysIn(int month, int year) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month is 0-based, so 1 is February: 2000 is leap (divisible by 400) and gets 29, while 1900
    // gets 28.
    return month == 1 && isLeap(year) ? 29 : days[month];
}

std::optional<std::time_t> toTime(std::tm t, int year) {
    // The leap second (60) is allowed by the grammar; it counts as the second that follows.
    if (t.tm_mday < 1 || t.tm_mday > daysIn(t.tm_mon, year) || t.tm_hour > 23 || t.tm_min > 59 || t.tm_sec > 60)
        return std::nullopt;
    t.tm_year = year - 1900;
    // timegm reads t as UTC and carries a second of 60 into the next minute; the weekday that was
    // read is not checked against the date.
    return ::timegm(&t);
}

// An RFC 850 year of two digits: the latest year with those digits that is not more than 50 years
// ahead.
int fullYear(int twoDigits) {
    std::time_t now = std::time(nullptr);
    std::tm today{};
    ::gmtime_r(&now, &today);
    int thisYear = today.tm_year + 1900;
    // With thisYear 2030: 94 gives 2094, which is more than 2080 ahead, so 1994; 40 gives 2040 and
    // stays.
    int year = thisYear - thisYear % 100 + twoDigits;
    if (year > thisYear + 50) year -= 100;
    return year;
}

// Weak comparison: W/"x" and "x" compare equal.
std::string_view opaque(std::string_view tag) { return tag.starts_with("W/") ? tag.substr(2) : tag; }

bool isTagChar(char c) {
    auto u = static_cast<unsigned char>(c);
    // Accepts 0x21, 0x23 to 0x7E and bytes from 0x80 up; the double quote, the blank and control
    // characters are refused.
    return u == 0x21 || (u >= 0x23 && u != 0x7f);
}

} // namespace

std::string httpDate(std::time_t t) {
    std::tm g{};
    ::gmtime_r(&t, &g);
    char out[64];
    std::snprintf(out, sizeof out, "%.3s, %02d %.3s %04d %02d:%02d:%02d GMT", shortDays[g.tm_wday].data(), g.tm_mday,
                  months[g.tm_mon].data(), g.tm_year + 1900, g.tm_hour, g.tm_min, g.tm_sec);
    return out;
}

std::optional<std::time_t> parseHttpDate(std::string_view s) {
    // t is shared by the three attempts; a successful one sets every field toTime reads, so
    // leftovers from a failed attempt do not survive.
    std::tm t{};
    {
        // Sun, 06 Nov 1994 08:49:37 GMT
        Reader r(s);
        r.name(shortDays);
        r.literal(", ");
        t.tm_mday = r.digits(2);
        r.literal(" ");
        t.tm_mon = r.name(months);
        r.literal(" ");
        int year = r.digits(4);
        r.literal(" ");
        r.timeOfDay(t);
        r.literal(" GMT");
        // Only a full match returns; a partial one falls through to the next form, read from the
        // start.
        if (r.done()) return toTime(t, year);
    }
    {
        // Sunday, 06-Nov-94 08:49:37 GMT
        Reader r(s);
        r.name(longDays);
        r.literal(", ");
        t.tm_mday = r.digits(2);
        r.literal("-");
        t.tm_mon = r.name(months);
        r.literal("-");
        int year = r.digits(2);
        r.literal(" ");
        r.timeOfDay(t);
        r.literal(" GMT");
        if (r.done()) return toTime(t, fullYear(year));
    }
    {
        // Sun Nov  6 08:49:37 1994
        Reader r(s);
        r.name(shortDays);
        r.literal(" ");
        t.tm_mon = r.name(months);
        r.literal(" ");
        // asctime pads a one-digit day with a blank ("Nov  6"): the literal takes the first blank,
        // and digits reads " 6".
        t.tm_mday = r.digits(2, true);
        r.literal(" ");
        r.timeOfDay(t);
        r.literal(" ");
        int year = r.digits(4);
        if (r.done()) return toTime(t, year);
    }
    return std::nullopt;
}

bool noneMatchNames(const std::vector<std::string_view>& lines, std::string_view etag) {
    bool named = false;
    for (std::string_view line : lines) {
        line = text::trim(line);
        // "*" must fill the trimmed line; it names any tag, but a malformed later line still
        // yields false.
        if (line == "*") {
            named = true;
            continue;
        }
        size_t at = 0;
        for (;;) {
            while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == ',')) ++at;
            if (at == line.size()) break;
            size_t start = at;
            // start stays before "W/", so opaque strips it from the candidate too.
            if (line.substr(at, 2) == "W/") at += 2;
            // Any malformed element makes the whole field name nothing, even after "*" or a match.
            if (at >= line.size() || line[at] != '"') return false;
            size_t close = line.find('"', at + 1);
            if (close == std::string_view::npos) return false;
            for (size_t i = at + 1; i < close; ++i)
                if (!isTagChar(line[i])) return false;
            at = close + 1;
            if (opaque(line.substr(start, at - start)) == opaque(etag)) named = true;
            while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
            // After a tag only blanks and then a comma or the end may follow, so "a""b" written
            // without a comma is refused.
            if (at < line.size() && line[at] != ',') return false;
        }
    }
    return named;
}

bool notModified(const Conditions& c, const Caching& file) {
    // A present If-None-Match decides alone, even when it names nothing; If-Modified-Since is then
    // ignored.
    if (!c.ifNoneMatch.empty()) return noneMatchNames(c.ifNoneMatch, file.etag);
    // Several If-Modified-Since lines, or a file with no modification time, always get the full
    // answer.
    if (c.ifModifiedSince.size() != 1 || !file.modified) return false;
    std::optional<std::time_t> since = parseHttpDate(text::trim(c.ifModifiedSince.front()));
    // An unreadable date gives the full answer; a modification at or before the given date gives
    // 304.
    return since && *file.modified <= *since;
}

} // namespace caching
