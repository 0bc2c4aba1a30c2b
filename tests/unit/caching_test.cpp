// The rules of conditional requests: HTTP dates and entity-tag lists.
#include "platform/web/Caching.h"
#include "platform/web/RuntimeFiles.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

// The instant that each accepted spelling in the first table must read as, and that httpDate must
// write in the preferred form.
constexpr std::time_t sunday = 784111777; // Sun, 06 Nov 1994 08:49:37 GMT

// Each near miss in the table changes one thing from an accepted spelling: case, zone name,
// padding, a two-digit year in the wrong form, a trailing blank, a missing field, or an impossible
// day or time. Each must read as no date at all, never as a nearby one. The leap-second row
// expects the second after 23:59:59.
TEST(HttpDate, ReadsTheThreeFormsAndNothingElse) {
    struct Case {
        const char* in;
        std::optional<std::time_t> out;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", sunday},
        {"Sunday, 06-Nov-94 08:49:37 GMT", sunday},
        {"Sun Nov  6 08:49:37 1994", sunday},
        {"Sun Nov 06 08:49:37 1994", sunday},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Tue, 29 Feb 2000 23:59:59 GMT", 951868799},
        {"Sat, 31 Dec 2016 23:59:60 GMT", 1483228800}, // a leap second counts as the next one
        {"", std::nullopt},
        {"yesterday", std::nullopt},
        {"784111777", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 gmt", std::nullopt},
        {"sun, 06 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 94 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
        {"Sun, 06 Nov 1994 08:49 GMT", std::nullopt},
        {"Sun, 30 Feb 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 29 Feb 1900 08:49:37 GMT", std::nullopt},
        {"Sun, 00 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:60:00 GMT", std::nullopt},
        {"Sun, 06-Nov-94 08:49:37 GMT", std::nullopt},      // RFC 850 needs the long day name
        {"Sunday, 06 Nov 1994 08:49:37 GMT", std::nullopt}, // and the preferred form the short one
        {"Sun Nov  6 08:49:37 1994 GMT", std::nullopt},
    };
    // The input goes with each failure, so a miss names its row.
    for (const Case& c : cases) EXPECT_EQ(caching::parseHttpDate(c.in), c.out) << c.in;
}

// Two-digit years are placed relative to the current year. With the current year Y, an offset of
// 51 shows Y+51's last two digits and is expected as Y-49. An offset of 99 is expected as Y-1, and
// an offset of -60 as Y+40. Offsets from -49 to 50 stay as they are.
TEST(HttpDate, ReadsTwoDigitYearsAsNoMoreThanFiftyYearsAhead) {
    std::tm today{};
    std::time_t now = std::time(nullptr);
    ::gmtime_r(&now, &today);
    int year = today.tm_year + 1900;
    for (int ahead : {-60, -1, 0, 1, 49, 50, 51, 99}) {
        // These are the last two digits of the year. The added 100 keeps the remainder from going
        // negative.
        int shown = (((year + ahead) % 100) + 100) % 100;
        char s[64];
        // The same day name is written for every year, so each of these must parse whatever
        // weekday the first of January falls on.
        std::snprintf(s, sizeof s, "Friday, 01-Jan-%02d 00:00:00 GMT", shown);
        auto t = caching::parseHttpDate(s);
        // ASSERT rather than EXPECT, because the next lines dereference the result.
        ASSERT_TRUE(t) << s;
        std::tm read{};
        ::gmtime_r(&*t, &read);
        int expected = year + ahead;
        // More than 50 years ahead wraps back a century.
        if (ahead > 50) expected -= 100;
        // More than 49 years back wraps forward a century. Together with the line above, every two
        // digits map to one year in the window from Y-49 to Y+50.
        if (ahead < -49) expected += 100;
        EXPECT_EQ(read.tm_year + 1900, expected) << s;
    }
}

// The written form must match the preferred spelling exactly, and it must read back to the same
// second for a leap day, a later instant and the present.
TEST(HttpDate, WritesThePreferredFormThatReadsBack) {
    EXPECT_EQ(caching::httpDate(sunday), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(caching::httpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    for (std::time_t t : {std::time_t{951868799}, std::time_t{4102444800}, std::time(nullptr)})
        EXPECT_EQ(caching::parseHttpDate(caching::httpDate(t)), t) << t;
}

// The tag is compared weakly, so a tag with the W/ mark names it too. "*" names any tag when it
// stands alone. Several header lines form one list, and one malformed element anywhere makes the
// whole field name nothing.
TEST(IfNoneMatch, NamesTheTagByWeakComparisonInAnyWellFormedList) {
    const std::string tag = "\"abc\"";
    struct Case {
        std::vector<std::string_view> lines;
        bool named;
    } cases[] = {
        {{"\"abc\""}, true},
        {{"W/\"abc\""}, true},
        {{"*"}, true},
        {{" * "}, true},
        {{"\"x\", \"abc\""}, true},
        {{"\"x\",W/\"abc\",\"y\""}, true},
        {{" , ,\t\"abc\" ,"}, true},  // empty list elements are allowed
        {{"\"x\"", "\"abc\""}, true}, // a second line continues the list
        {{"\"abd\""}, false},
        {{"\"ABC\""}, false},
        {{"\"\""}, false},
        {{""}, false},
        {{"abc"}, false},          // not quoted
        {{"\"abc"}, false},        // not closed
        {{"w/\"abc\""}, false},    // the weak mark is case-sensitive
        {{"\"abc\"\"x\""}, false}, // no comma between two tags
        {{"\"abc\" x"}, false},
        {{"*, \"abc\""}, false},     // "*" stands alone or not at all
        {{"\"a bc\""}, false},       // a blank is no tag character
        {{"\"x\"", "\"abc"}, false}, // one spoilt line spoils the field
    };
    for (const Case& c : cases) {
        std::string shown;
        // The lines are joined with " | " only for the failure message.
        for (auto l : c.lines) shown += std::string(l) + " | ";
        EXPECT_EQ(caching::noneMatchNames(c.lines, tag), c.named) << shown;
    }
}

// A Conditions value carries the If-None-Match lines first and the If-Modified-Since lines second.
// Once any tag line is present, even an empty one, the date is ignored. A date counts only when
// there is exactly one valid date and the file has a modification time. The file is then not
// modified when that time is at or before the date.
TEST(NotModified, IfNoneMatchDecidesBeforeIfModifiedSince) {
    Caching file;
    file.etag = "\"abc\"";
    file.modified = sunday;
    // This one has a tag but no modification time, so a date alone can never make it unmodified.
    Caching embedded;
    embedded.etag = "\"abc\"";
    const std::string_view older = "Sun, 06 Nov 1994 08:49:36 GMT", same = "Sun, 06 Nov 1994 08:49:37 GMT",
                           newer = "Mon, 07 Nov 1994 08:49:37 GMT";
    struct Case {
        const char* name;
        caching::Conditions c;
        const Caching& file;
        bool notModified;
    } cases[] = {
        {"no conditions", {}, file, false},
        {"tag named", {{"\"abc\""}, {}}, file, true},
        {"tag not named", {{"\"x\""}, {}}, file, false},
        {"modified after the date", {{}, {older}}, file, false},
        {"modified at the date", {{}, {same}}, file, true},
        {"modified before the date", {{}, {newer}}, file, true},
        {"an invalid date", {{}, {"yesterday"}}, file, false},
        {"two dates", {{}, {same, same}}, file, false},
        {"a date and no modification time", {{}, {newer}}, embedded, false},
        {"tag not named, date newer", {{"\"x\""}, {newer}}, file, false},
        {"tag named, date older", {{"\"abc\""}, {older}}, file, true},
        {"an empty tag list, date newer", {{""}, {newer}}, file, false},
    };
    for (const Case& c : cases) EXPECT_EQ(caching::notModified(c.c, c.file), c.notModified) << c.name;
}

// Each runtime file carries a version of 16 lowercase hex digits. Its address carries that version
// as ?v=, and both of its caching variants share the quoted version as their tag. Only a query of
// exactly "v=" plus the version counts as versioned.
TEST(RuntimeFiles, AreNamedByAVersionThatFollowsTheirBytes) {
    const RuntimeFiles& files = RuntimeFiles::get();
    for (std::string_view name : {"runtime.js", "runtime.css", "fallback.js", "favicon.svg", "arimo-400.woff2"}) {
        const RuntimeFiles::File* f = files.find(name);
        ASSERT_TRUE(f) << name;
        EXPECT_TRUE(std::regex_match(f->version, std::regex("[0-9a-f]{16}"))) << name;
        EXPECT_EQ(files.address(name), "/uni/" + std::string(name) + "?v=" + f->version);
        EXPECT_EQ(f->longLived->etag, "\"" + f->version + "\"") << name;
        EXPECT_EQ(f->revalidated->etag, f->longLived->etag) << name;
        EXPECT_TRUE(RuntimeFiles::isVersioned(*f, "v=" + f->version)) << name;
        // An empty query, a bare "v=", a version with one extra digit, and the right version under
        // another key are all refused.
        for (const std::string& q : {std::string(), std::string("v="), "v=" + f->version + "0", "x=" + f->version})
            EXPECT_FALSE(RuntimeFiles::isVersioned(*f, q)) << name << " " << q;
    }
    // The style sheet names its fonts by their versions, so a new font makes a new sheet too.
    const std::string& css = files.find("runtime.css")->bytes;
    for (std::string_view font : {"arimo-400.woff2", "arimo-700.woff2"}) {
        EXPECT_NE(css.find("url(" + files.address(font) + ")"), std::string::npos) << font;
        // The sheet must never name a font by its plain, unversioned address.
        EXPECT_EQ(css.find("url(/uni/" + std::string(font) + ")"), std::string::npos) << font;
    }
    // An unknown name gives a null pointer rather than an empty file.
    EXPECT_EQ(files.find("nothing.js"), nullptr);
}

} // namespace
