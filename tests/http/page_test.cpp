// The first page, the static files and the message pages, against the real executable.
#include "tests/http/ServerFixture.h"
#include "tests/http/Templates.h"

#include <filesystem>
#include <fstream>
#include <regex>

using namespace testhttp;

namespace {

// The exact text expected in the Server header, inside the page's title element and as the
// start-up state's caption. The two blanks between words are part of the value, so collapsing
// whitespace anywhere would fail all three checks.
const std::string title = "uniGUI KWIL (Quorvane  Project)";

class FirstPage : public SharedServer {
protected:
    // Returns the text between the first "<head>" and the first "</head>", without the tags; 6 is
    // the length of "<head>". For "<head>ab</head>", b is 0 and e is 8, so substr(6, 2) gives
    // "ab". If either tag is missing the result is empty, and callers assert against that.
    static std::string head(const std::string& page) {
        size_t b = page.find("<head>"), e = page.find("</head>");
        if (b == std::string::npos || e == std::string::npos) return {};
        return page.substr(b + 6, e - b - 6);
    }
    // The object handed to uni.start in the page's start-up script.
    static nlohmann::json boot(const std::string& page) {
        // The script carries the page's nonce, so that the page's policy runs it.
        static const std::regex open("<script nonce=\"[0-9a-f]{32}\">uni\\.start\\(");
        const std::string close = ");</script>";
        std::smatch m;
        // When no start-up script with a 32-digit hex nonce is found, a null json comes back, so
        // the caller's is_object check fails rather than something throwing.
        if (!std::regex_search(page, m, open)) return nullptr;
        size_t b = static_cast<size_t>(m.position(0) + m.length(0));
        size_t e = page.find(close, b);
        // With exceptions turned off, malformed text parses to a discarded value instead of
        // throwing. If the closing marker is absent, e is npos and substr takes the rest of the
        // page, which then fails to parse.
        return nlohmann::json::parse(page.substr(b, e - b), nullptr, false);
    }
    static std::string readFile(const std::filesystem::path& p) {
        // Read in binary so the bytes compare exactly with a response body; a missing file yields
        // an empty string.
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(FirstPage, NamesTheTrimmedTitleAsServerSoftware) {
    // Two blanks inside the title stay; every answer carries it, refusals too.
    for (const char* target : {"/", "/uni/runtime.js", "/files/css/notify.css", "/nothing-here"}) {
        Response r = server().get(target);
        EXPECT_EQ(r[http::field::server], title) << target;
    }
    // A body made of a lone brace is not valid JSON, so the event endpoint refuses it with 400,
    // and the Server header must be present on that error path too.
    Response refused = server().post("/uni/event", "{");
    EXPECT_EQ(refused.result_int(), 400);
    EXPECT_EQ(refused[http::field::server], title);
}

TEST_F(FirstPage, AHeadRequestGetsThePagesHeadersAndLengthWithoutItsBytes) {
    // A page's own bytes (its id and nonce) differ from page to page, never their length.
    Response page = server().get("/");
    ASSERT_EQ(page.result_int(), 200);
    // Sent as raw bytes so anything the server writes after the blank line can be seen;
    // Connection: close asks the server to end the stream after answering.
    std::string raw = server().sendRaw("HEAD / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    std::size_t end = raw.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << raw;
    // The head ends at the first blank line, so a correct HEAD answer is exactly that offset plus
    // the four bytes of CRLF CRLF.
    EXPECT_EQ(raw.size(), end + 4) << "bytes after the head";
    EXPECT_EQ(TestServer::statusOf(raw), 200);
    // The advertised length is compared with the body of a separate GET, which holds only because
    // ids and nonces keep a fixed length.
    EXPECT_NE(raw.find("\r\nContent-Length: " + std::to_string(page.body().size()) + "\r\n"), std::string::npos) << raw;
    EXPECT_NE(raw.find("\r\nContent-Type: text/html; charset=utf-8\r\n"), std::string::npos) << raw;
    EXPECT_NE(raw.find("\r\nContent-Security-Policy: "), std::string::npos) << raw;
}

TEST_F(FirstPage, HeadHoldsThePlatformFilesThenTheCustomFilesThenTheStyleSheetLast) {
    Response r = server().get("/");
    ASSERT_EQ(r.result_int(), 200);
    // Each fetch of the page opens a new session, so the page must not be kept by caches.
    EXPECT_EQ(r[http::field::cache_control], "no-store");
    std::string h = head(r.body());
    ASSERT_FALSE(h.empty());
    EXPECT_NE(h.find("<title>" + title + "</title>"), std::string::npos);

    // Every element of the head that loads something, in order: kind and address.
    static const std::regex element(R"(<(link|script|style)\b([^>]*)>)");
    // Takes the first href or src value. Elements with neither, such as the style element, record
    // an empty address, which is why the expected list ends with "style " and nothing after it.
    static const std::regex address(R"((?:href|src)="([^"]*)\")");
    std::vector<std::string> seen;
    for (std::sregex_iterator it(h.begin(), h.end(), element), end; it != end; ++it) {
        std::string attrs = (*it)[2];
        std::smatch a;
        std::string where = std::regex_search(attrs, a, address) ? a[1].str() : "";
        // The runtime's files carry their version, which changes with every build of them.
        if (where.starts_with("/uni/")) where = std::regex_replace(where, std::regex(R"(\?v=[0-9a-f]{16}$)"), "?v=V");
        // Each entry is the tag kind, a blank and the address, for example "script
        // /uni/runtime.js?v=V" once the version digits are replaced.
        seen.push_back((*it)[1].str() + " " + where);
        if ((*it)[1] == "script") {
            // The search covers the whole attribute text, so an address merely containing "async"
            // or "defer" would fail as well.
            EXPECT_EQ(attrs.find("async"), std::string::npos) << where;
            EXPECT_EQ(attrs.find("defer"), std::string::npos) << where;
        }
        // The favicon is the only link exempt from rel="stylesheet"; it is matched after its
        // version has been normalised.
        if ((*it)[1] == "link" && where != "/uni/favicon.svg?v=V") {
            EXPECT_NE(attrs.find("rel=\"stylesheet\""), std::string::npos) << where;
        }
        // Addresses on outside https origins must carry a sha384 integrity hash and anonymous
        // cross-origin mode; local files are not checked for either.
        if (where.rfind("https://", 0) == 0) {
            EXPECT_NE(attrs.find("integrity=\"sha384-"), std::string::npos) << where;
            EXPECT_NE(attrs.find("crossorigin=\"anonymous\""), std::string::npos) << where;
        }
    }
    // Each public file is followed by the script that loads its mirrored copy when it fails.
    const std::vector<std::string> expected = {
        "link /uni/runtime.css?v=V",
        "script /uni/runtime.js?v=V",
        "link /uni/favicon.svg?v=V",
        "link https://stackpath.bootstrapcdn.com/bootstrap/4.3.1/css/bootstrap.min.css",
        "script /uni/fallback.js?v=V",
        "link /files/css/notify.css",
        "script /files/js/notify.js",
        "script /files/js/fontawesomeicons.js",
        "script https://code.jquery.com/jquery-3.3.1.min.js",
        "script /uni/fallback.js?v=V",
        "script https://stackpath.bootstrapcdn.com/bootstrap/4.3.1/js/bootstrap.min.js",
        "script /uni/fallback.js?v=V",
        "script /files/js/jquery.ui.sound.js",
        "style ",
    };
    // Comparing whole vectors checks both the set of elements and their order, so an extra,
    // missing or swapped element fails.
    EXPECT_EQ(seen, expected);

    // The style element's text is expected verbatim, line breaks and indentation included.
    const std::string css = ".button-purple {\n  border-color: #9c27b0;\n  background-color: #9c27b0;\n}\n\n"
                            ".button-shadow {\n  box-shadow: 0 2px 4px #bdbdbd;\n}\n\n"
                            ".dx-overlay-wrapper {\n    z-index: 100000 !important;\n}";
    std::smatch m;
    // The nonce differs per page, so the opening tag is found by pattern and then used literally
    // to build the whole expected element.
    ASSERT_TRUE(std::regex_search(h, m, std::regex("<style type=\"text/css\" nonce=\"[0-9a-f]{32}\">"))) << h;
    const std::string style = m.str(0) + css + "</style>";
    size_t at = h.find(style);
    ASSERT_NE(at, std::string::npos) << h;
    // Nothing but a line break stands between the style element and the end of the head.
    EXPECT_EQ(h.substr(at + style.size()), "\n");
}

TEST_F(FirstPage, StartUpScriptCarriesTheStartSettingsCallExactlyOnce) {
    std::string page;
    // The page body that was fetched is written into page, and the returned id is checked against
    // the start-up object.
    std::string sid = server().newSession(&page);
    nlohmann::json b = boot(page);
    ASSERT_TRUE(b.is_object()) << page;
    EXPECT_EQ(b["session"], sid);
    EXPECT_GE(sid.size(), 22u);
    EXPECT_EQ(b["script"], "initNotify (\"8000\", \"true\", \"\", \"\", \"TopRight\");");
    EXPECT_EQ(b["script"].get<std::string>().size(), 48u);
    EXPECT_EQ(b["state"]["caption"], title);
    EXPECT_EQ(b["messages"]["connectionError"], "Connection Error");
    EXPECT_EQ(b["messages"]["retrying"], "Retrying...");
    size_t calls = 0;
    // Counts occurrences anywhere in the page, the JSON included; resuming one past each hit
    // counts every occurrence exactly once.
    for (size_t at = 0; (at = page.find("initNotify", at)) != std::string::npos; ++at) ++calls;
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(page.find("toast-container"), std::string::npos);
    // Every page is a new session.
    EXPECT_NE(server().newSession(), sid);
}

TEST_F(FirstPage, ServesTheCustomFilesFromTheFolderBesideTheExecutable) {
    // Expected bytes are read from the directory beside the server binary. The non-empty check
    // keeps a missing file from passing as two empty strings.
    std::filesystem::path files = std::filesystem::path(TestServer::binary()).parent_path() / "files";
    struct Case {
        const char* target;
        const char* file;
        const char* type;
    } cases[] = {
        {"/files/js/notify.js", "js/notify.js", "javascript"},
        {"/files/css/notify.css", "css/notify.css", "text/css"},
        {"/files/js/jquery.ui.sound.js", "js/jquery.ui.sound.js", "javascript"},
        {"/files/images/tolvenar.png", "images/tolvenar.png", "image/png"},
    };
    for (const Case& c : cases) {
        Response r = server().get(c.target);
        ASSERT_EQ(r.result_int(), 200) << c.target;
        std::string bytes = readFile(files / c.file);
        EXPECT_FALSE(bytes.empty()) << c.file;
        EXPECT_EQ(r.body(), bytes) << c.target;
        // A substring match, so "javascript" accepts any JavaScript media type and any charset
        // suffix.
        EXPECT_NE(std::string(r[http::field::content_type]).find(c.type), std::string::npos) << c.target;
    }
}

TEST_F(FirstPage, FallsBackToMirroredCopiesThatTheServerHoldsWithTheSameIntegrity) {
    std::string h = head(server().get("/").body());
    // A public file, then its fallback script naming the copy and the same hash.
    static const std::regex pair(
        R"re(<(?:link|script) [^>]*(?:href|src)="(https://[^"]*)" integrity="([^"]*)"[^>]*>(?:</script>)?\n)re"
        R"re(<script src="/uni/fallback.js\?v=[0-9a-f]{16}" data-copy="([^"]*)" data-integrity="([^"]*)"></script>)re");
    size_t pairs = 0;
    for (std::sregex_iterator it(h.begin(), h.end(), pair), end; it != end; ++it, ++pairs) {
        std::string publicAddress = (*it)[1], copy = (*it)[3];
        EXPECT_EQ((*it)[4], (*it)[2]) << publicAddress;
        EXPECT_EQ(copy, "/files/mirror/" + publicAddress.substr(8)) << publicAddress;
        Response r = server().get(copy);
        ASSERT_EQ(r.result_int(), 200) << copy;
        // Each copy must exceed 10000 bytes, so an empty or stub file fails.
        EXPECT_GT(r.body().size(), 10000u) << copy;
        std::string type = copy.ends_with(".css") ? "text/css" : "javascript";
        EXPECT_NE(std::string(r[http::field::content_type]).find(type), std::string::npos) << copy;
    }
    // Three pairs, one for each https entry in the head's expected list.
    EXPECT_EQ(pairs, 3u) << h;
}

TEST_F(FirstPage, ServesTheRuntimeFilesTheHeadNames) {
    struct Case {
        const char* target;
        const char* type;
    } cases[] = {
        {"/uni/fallback.js", "javascript"},
        {"/uni/favicon.svg", "image/svg+xml"},
        {"/uni/arimo-400.woff2", "font/woff2"},
        {"/uni/arimo-700.woff2", "font/woff2"},
    };
    for (const Case& c : cases) {
        Response r = server().get(c.target);
        ASSERT_EQ(r.result_int(), 200) << c.target;
        EXPECT_FALSE(r.body().empty()) << c.target;
        EXPECT_NE(std::string(r[http::field::content_type]).find(c.type), std::string::npos) << c.target;
    }
    // Only the short font names are served; the long name must give 404.
    EXPECT_EQ(server().get("/uni/arimo-latin-400-normal.woff2").result_int(), 404);
}

class MessagePage : public SharedServer {};

TEST_F(MessagePage, UnknownSessionGetsTheInvalidSessionPageWithTheIdEscaped) {
    // The id contains <, >, & and quotes, which must come back HTML-escaped; an unknown session
    // still gets status 200, with the page named in X-Uni-Page.
    Response r = server().post("/uni/event", TestServer::event("no<such>&\"session\"", 1, "btnInfo"));
    ASSERT_EQ(r.result_int(), 200);
    EXPECT_EQ(r["X-Uni-Page"], "invalid-session");
    EXPECT_NE(std::string(r[http::field::content_type]).find("text/html"), std::string::npos);
    EXPECT_EQ(r.body(), expected::messagePage(expected::Template::InvalidSession,
                                              "Invalid session or session Timeout. Session not found: "
                                              "no&lt;such&gt;&amp;&quot;session&quot;"));
}

TEST_F(MessagePage, CloseEndsTheSessionWithTheTerminatePage) {
    std::string sid = server().newSession();
    // The Close event, sent as the session's first event, ends the session and answers with the
    // terminate page.
    Response r = server().post("/uni/event", TestServer::event(sid, 1, "Close"));
    ASSERT_EQ(r.result_int(), 200);
    EXPECT_EQ(r["X-Uni-Page"], "terminate");
    EXPECT_EQ(r.body(), expected::messagePage(expected::Template::Terminate, "Web session terminated."));
    // The session is gone.
    Response after = server().post("/uni/event", TestServer::event(sid, 2, "btnInfo"));
    EXPECT_EQ(after["X-Uni-Page"], "invalid-session");
    // rfind at position 0 tests that the body starts with this exact prefix, CRLF line ends
    // included.
    EXPECT_EQ(after.body().rfind("\r\n<html><head><title> tolvenar.com</title>\r\n", 0), 0u);
}

} // namespace
