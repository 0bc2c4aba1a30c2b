// Start-up rules: the command line, the custom files of the page head, the message pages and the
// start address.
#include "host/ServerModule.h"
#include "platform/CommandLine.h"
#include "platform/FormDescription.h"
#include "platform/Registry.h"
#include "platform/ServerSettings.h"
#include "platform/web/MessagePages.h"
#include "platform/web/PageRenderer.h"
#include "platform/web/RuntimeFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Checks the start-up rules as standalone functions. commandline::parse turns arguments into a
// lower-cased name/value map that commandline::port reads. PageRenderer normalises custom file
// entries, renders them as link or script elements and builds mirror fallbacks. MessagePages fills
// template markers, parseFormDescription rejects spin edits whose range is empty, and startAddress
// builds the launch address. The second group loads the embedded stored settings into
// ServerSettings and compares the templates, title, custom files and CSS lines with fixed values.
TEST(CommandLine, ReadsThePortOnlyFromASlashNameValuePair) {
    // Each case pairs an argument list with the port expected; 0 marks every list the rules must
    // reject: no slash or equals, a sign, a blank, trailing letters, zero, anything above 65535,
    // and a 20-digit value that even exceeds the 64-bit maximum of about 1.8e19.
    struct Case {
        std::vector<std::string> args;
        std::uint16_t port;
    } cases[] = {
        {{"/port=9000"}, 9000},
        {{"/PORT=9000"}, 9000},
        {{"/Port=1"}, 1},
        {{"/port=65535"}, 65535},
        {{"port=9000"}, 0}, // no "/"
        {{"-port=9000"}, 0},
        {{"/port"}, 0}, // no "="
        {{"/port="}, 0},
        {{"/port=x"}, 0},
        {{"/port=9000x"}, 0},
        {{"/port= 9000"}, 0},
        {{"/port=+9000"}, 0},
        {{"/port=-1"}, 0},
        {{"/port=0"}, 0},
        {{"/port=65536"}, 0},
        {{"/port=70000"}, 0},
        {{"/port=99999999999999999999"}, 0},
        {{}, 0},
        {{"/port=8000", "/port=9000"}, 9000}, // the later pair wins
        {{"/other=1", "/port=9000", "extra"}, 9000},
    };
    for (const Case& c : cases) {
        std::string name;
        // Builds a label such as [/port=8000][/port=9000] so a failing case names its arguments;
        // the empty list gives an empty label.
        for (const auto& a : c.args) name += "[" + a + "]";
        // port reads the parsed map, so the later-pair-wins case depends on parse overwriting an
        // earlier value under the same name, and /PORT matches because parse lower-cases names.
        EXPECT_EQ(commandline::port(commandline::parse(c.args)), c.port) << name;
    }
}

TEST(CommandLine, LowerCasesNamesAndValues) {
    // Only the two arguments that start with a slash and hold an equals sign survive; the split is
    // at the first equals, so /a=b=c keeps b=c as its value.
    auto pairs = commandline::parse({"/Name=VALUE", "/a=b=c", "NoSlash=1", "/noequals"});
    EXPECT_EQ(pairs.size(), 2u);
    // Both sides are lower-cased: VALUE is stored as value under the key name.
    EXPECT_EQ(pairs["name"], "value");
    EXPECT_EQ(pairs["a"], "b=c");
}

TEST(CustomFiles, AreNormalisedToTheAddressThePageRequests) {
    struct Case {
        const char* entry;
        const char* address;
        bool styleSheet;
    } cases[] = {
        {"files/css/notify.css", "/files/css/notify.css", true},
        {"files/js/notify.js", "/files/js/notify.js", false},
        {"  files\\js\\jquery.ui.sound.js \t", "/files/js/jquery.ui.sound.js", false},
        {"/already/rooted.js", "/already/rooted.js", false},
        {"\\rooted\\by\\backslash.css", "/rooted/by/backslash.css", true},
        {"https://cdn.example/x/bootstrap.min.css", "https://cdn.example/x/bootstrap.min.css", true},
        {"HTTP://cdn.example/jquery.js", "HTTP://cdn.example/jquery.js", false},
        {"ftp://host/a.js", "/ftp://host/a.js", false},
        {"httpfiles/a.js", "/httpfiles/a.js", false},
        {"files/STYLE.CSS", "/files/STYLE.CSS", true},
        {"files/theme.cssx", "/files/theme.cssx", true}, // the extension begins with ".css"
        {"files/theme.scss", "/files/theme.scss", false},
        {"files/css.d/script.js", "/files/css.d/script.js", false}, // a dot in a folder is no extension
        {"files/noextension", "/files/noextension", false},
        {"files/a.css?v=2", "/files/a.css?v=2", true},
    };
    for (const Case& c : cases) {
        std::string address = PageRenderer::normalise(c.entry);
        EXPECT_EQ(address, c.address) << c.entry;
        EXPECT_EQ(PageRenderer::isStyleSheet(address), c.styleSheet) << c.entry;
    }
}

TEST(CustomFiles, BecomeALinkOrAPlainScriptElement) {
    // A style-sheet entry becomes a link element and any other a script element, each ending in a
    // newline; an empty second field adds no integrity attribute.
    EXPECT_EQ(PageRenderer::element(CustomFile{"files/css/notify.css", ""}),
              "<link rel=\"stylesheet\" type=\"text/css\" href=\"/files/css/notify.css\">\n");
    std::string script = PageRenderer::element(CustomFile{"files\\js\\notify.js", ""});
    EXPECT_EQ(script, "<script src=\"/files/js/notify.js\"></script>\n");
    // Without async or defer the scripts run in the order they appear in the page.
    EXPECT_EQ(script.find("async"), std::string::npos);
    EXPECT_EQ(script.find("defer"), std::string::npos);
    // A non-empty integrity value adds integrity and crossorigin="anonymous"; the browser needs
    // the anonymous CORS request to check the hash of a file from another origin.
    EXPECT_EQ(
        PageRenderer::element(CustomFile{"https://cdn.example/a.js", "sha384-abc"}),
        "<script src=\"https://cdn.example/a.js\" integrity=\"sha384-abc\" crossorigin=\"anonymous\"></script>\n");
    // An address cannot break out of its attribute.
    EXPECT_EQ(PageRenderer::element(CustomFile{"files/a\"><b.js", ""}),
              "<script src=\"/files/a&quot;&gt;&lt;b.js\"></script>\n");
}

TEST(CustomFiles, PublicAddressesHaveTheirMirrorBelowTheClientFiles) {
    // A mirror is /files/mirror/, then the host lower-cased, then the path kept as written with
    // query and fragment dropped; no host, no file after the root, or a scheme other than http or
    // https gives an empty string.
    struct Case {
        const char* address;
        const char* mirror;
    } cases[] = {
        {"https://code.jquery.com/jquery-3.3.1.min.js", "/files/mirror/code.jquery.com/jquery-3.3.1.min.js"},
        {"HTTP://CDN.Example/A/b.css?v=1#top", "/files/mirror/cdn.example/A/b.css"}, // the host's case only
        {"https://cdn.example", ""},                                                 // no file named
        {"https://cdn.example/", ""},
        {"https:///a.js", ""},
        {"/files/js/notify.js", ""},
        {"ftp://host/a.js", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(PageRenderer::mirrorAddress(c.address), c.mirror) << c.address;
    // fallback emits a script loading the runtime fallback.js and carries the mirror copy and the
    // integrity in data attributes, with the quote in the path written as &quot;.
    EXPECT_EQ(PageRenderer::fallback("/files/mirror/h/a\"b.js", "sha384-x"),
              "<script src=\"" + RuntimeFiles::get().address("fallback.js") +
                  "\" data-copy=\"/files/mirror/h/a&quot;b.js\" "
                  "data-integrity=\"sha384-x\"></script>\n");
}

TEST(MessagePagesTest, ReplaceTheMarkersWithTheEscapedMessage) {
    // One template per Kind; only the Exception one holds the url marker and repeats the message
    // marker, showing that every occurrence is replaced.
    MessagePages pages("E[###message###]|[###url###]|[###message###]", "I<h3>[###message###]</h3>", "T[###message###]");
    // Message and url are both HTML-escaped (ampersand, angle brackets, double quote), so the
    // query's & becomes &amp;.
    EXPECT_EQ(pages.build(MessagePages::Kind::Exception, "a<b>&\"c\"", "/app?x=1&y=2"),
              "Ea&lt;b&gt;&amp;&quot;c&quot;|/app?x=1&amp;y=2|a&lt;b&gt;&amp;&quot;c&quot;");
    EXPECT_EQ(pages.build(MessagePages::Kind::InvalidSession, "Invalid session or session Timeout. <id>"),
              "I<h3>Invalid session or session Timeout. &lt;id&gt;</h3>");
    EXPECT_EQ(pages.build(MessagePages::Kind::Terminate, "Web session terminated."), "TWeb session terminated.");
    // A message holding a marker is not expanded again.
    EXPECT_EQ(pages.build(MessagePages::Kind::Terminate, "[###message###]"), "T[###message###]");
    // Nor does one marker's text fill the other, whichever comes first.
    EXPECT_EQ(pages.build(MessagePages::Kind::Exception, "see [###url###]", "/a"),
              "Esee [###url###]|/a|see [###url###]");
    // A url containing the message marker stays literal, so the markers are filled in one pass
    // over the template, not by repeated search and replace.
    EXPECT_EQ(pages.build(MessagePages::Kind::Exception, "m", "/[###message###]"), "Em|/[###message###]|m");
    // Broken UTF-8 is repaired, never passed on.
    EXPECT_EQ(pages.build(MessagePages::Kind::Terminate, "\xFF"), "T\xEF\xBF\xBD");
}

// Fills a broken-down time for startAddress: tm_year counts from 1900 and tm_mon from 0, so
// at(2023, 12, ...) stores 123 and 11. Other fields stay zero and no mktime normalisation takes
// place.
std::tm at(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

TEST(PageDescription, ASpinEditWhoseRangeIsEmptyStopsTheStartNamingIt) {
    // Wraps a range fragment into a one-control form description; the fragment supplies the last
    // fields of the control object.
    auto spin = [](const char* range) {
        return std::string(R"({"name":"F","controls":[{"name":"edSpin","kind":"TUniSpinEdit",)") + range + "}]}";
    };
    // A range is accepted when the minimum does not exceed the maximum, and an absent bound counts
    // as 0: value alone gives 0..0 and passes, while minValue 1 alone gives 1..0 and fails.
    struct Case {
        const char* range;
        bool accepted;
    } cases[] = {
        {R"("minValue":1000,"maxValue":60000)", true},
        {R"("minValue":5,"maxValue":5)", true},
        {R"("value":0)", true}, // no range given: 0..0
        {R"("minValue":-3,"maxValue":-7)", false},
        {R"("minValue":60000,"maxValue":1000)", false},
        {R"("minValue":1)", false},
    };
    for (const Case& c : cases) {
        if (c.accepted) {
            EXPECT_NO_THROW(parseFormDescription(spin(c.range))) << c.range;
            continue;
        }
        // A rejected case must throw std::runtime_error naming the control edSpin; an exception of
        // any other type escapes this catch and gtest reports the test as failed.
        try {
            parseFormDescription(spin(c.range));
            ADD_FAILURE() << c.range << ": accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("edSpin"), std::string::npos) << c.range << ": " << e.what();
        }
    }
}

// Scribbles over the stack below the caller, where a temporary of the load-time code once stood.
[[gnu::noinline]] void overwriteStack() {
    // volatile makes each of the 65536 byte stores an observable write, so the fill happens even
    // though junk is never read.
    volatile char junk[64 * 1024];
    for (size_t i = 0; i < sizeof junk; ++i) junk[i] = static_cast<char>(0xA5);
}

TEST(Registration, TheRegisteredModuleClassesOutliveTheLoad) {
    // Filling 64 KiB of stack with 0xA5 first means class data left in stack storage would be
    // overwritten and the name checks below would fail; only storage that outlives the call
    // passes.
    overwriteStack();
    const RegisteredClasses& r = registeredClasses();
    ASSERT_NE(r.serverModule, nullptr);
    ASSERT_NE(r.mainModule, nullptr);
    EXPECT_EQ(r.serverModule->name, "TUniServerModule");
    EXPECT_EQ(r.mainModule->name, "TUniMainModule");
}

TEST(StartAddress, IsTheLoopbackPortAndFourteenDigitsOfLocalTime) {
    struct Case {
        std::uint16_t port;
        std::tm time;
        const char* address;
    } cases[] = {
        {8077, at(2023, 12, 7, 9, 5, 3), "http://localhost:8077?RefreshTime=20231207090503"},
        {8077, at(2023, 12, 7, 21, 5, 3), "http://localhost:8077?RefreshTime=20231207210503"},
        {8077, at(2024, 1, 1, 0, 0, 0), "http://localhost:8077?RefreshTime=20240101000000"},
        {9000, at(2023, 12, 7, 9, 5, 3), "http://localhost:9000?RefreshTime=20231207090503"},
        {80, at(2023, 12, 7, 9, 5, 3), "http://localhost:80?RefreshTime=20231207090503"},
    };
    for (const Case& c : cases) EXPECT_EQ(startAddress(c.port, c.time), c.address) << c.address;
}

} // namespace

#include "platform/Embedded.h"
#include "tests/http/Templates.h"

namespace {

TEST(StoredSettings, HoldTheThreeTemplatesByteForByte) {
    // The ASSERT ends the test when the stored settings resource is absent, before it is
    // dereferenced.
    auto stored = embedded::find(TUniServerModule::storedSettings);
    ASSERT_TRUE(stored);
    ServerSettings s;
    s.load(*stored);
    using expected::Template;
    EXPECT_EQ(s.ServerMessages.ExceptionTemplate, expected::templateText(Template::Exception));
    EXPECT_EQ(s.ServerMessages.InvalidSessionTemplate, expected::templateText(Template::InvalidSession));
    EXPECT_EQ(s.ServerMessages.TerminateTemplate, expected::templateText(Template::Terminate));
    // Counts CRLF pairs, stepping two bytes past each match so none is counted twice.
    size_t lines = 0;
    for (size_t at = 0; (at = s.ServerMessages.TerminateTemplate.find("\r\n", at)) != std::string::npos; at += 2)
        ++lines;
    EXPECT_EQ(lines, 35u);
    // The first line feed sits directly after a carriage return, so the first line break is CRLF,
    // not a lone LF.
    EXPECT_EQ(s.ServerMessages.TerminateTemplate.find('\n'), s.ServerMessages.TerminateTemplate.find("\r\n") + 1);
}

TEST(StoredSettings, HoldTheTitleCustomFilesAndStyleSheet) {
    auto stored = embedded::find(TUniServerModule::storedSettings);
    ASSERT_TRUE(stored);
    ServerSettings s;
    s.load(*stored);
    EXPECT_EQ(s.Title, "uniGUI KWIL (Quorvane  Project)");
    // The trailing backslash of the folder is kept as stored.
    EXPECT_EQ(s.TempFolder, "temp\\");
    EXPECT_EQ(s.Port, 8077);
    // 600000 ms is a ten-minute session timeout.
    EXPECT_EQ(s.SessionTimeoutMs, 600000);
    // The size is asserted before indexes 1 and 6 are read, so the subscripts stay in range.
    ASSERT_EQ(s.CustomFiles.size(), 7u);
    EXPECT_EQ(s.CustomFiles[1].file, "files/css/notify.css");
    EXPECT_EQ(s.CustomFiles[6].file, "files/js/jquery.ui.sound.js");
    // The style sheet is held as 12 separate lines with indentation kept; index 4 is an empty
    // line.
    ASSERT_EQ(s.CustomCSS.size(), 12u);
    EXPECT_EQ(s.CustomCSS[10], "    z-index: 100000 !important;");
    EXPECT_EQ(s.CustomCSS[4], "");
    EXPECT_FALSE(s.SSL.Enabled);
    EXPECT_EQ(s.ConnectionFailureRecovery.ErrorMessage, "Connection Error");
    EXPECT_EQ(s.ConnectionFailureRecovery.RetryMessage, "Retrying...");
}

} // namespace
