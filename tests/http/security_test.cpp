// What guards the page and the event address against other sites: the documents' policy headers,
// and the refusal of events that another site's page sends.
#include "tests/http/ServerFixture.h"

#include <regex>

using namespace testhttp;

namespace {

// Helpers that pull a page's inline nonce and single directives out of its Content-Security-Policy
// header, for tests that share one running server through server().
class PageSecurity : public SharedServer {
protected:
    // The nonce that a page's inline element of `tag` carries.
    static std::string nonceOf(const std::string& page, const std::string& tag) {
        std::smatch m;
        // The nonce must be the last attribute before the closing '>' and exactly 32 lowercase hex
        // digits; with no such element the result is empty, which the tests below treat as a
        // failure.
        return std::regex_search(page, m, std::regex("<" + tag + "[^>]* nonce=\"([0-9a-f]{32})\">")) ? m[1].str() : "";
    }
    static std::string policyOf(const Response& r) { return std::string(r["Content-Security-Policy"]); }
    // Returns the directive from its name up to, not including, the next ';', or an empty string
    // if the name is absent. For the last directive, find gives npos, and npos - at keeps the
    // rest: in "default-src 'self'; img-src data:", "img-src" yields "img-src data:".
    static std::string directive(const std::string& policy, const std::string& name) {
        size_t at = policy.find(name + " ");
        if (at == std::string::npos) return "";
        return policy.substr(at, policy.find(';', at) - at);
    }
};

TEST_F(PageSecurity, DocumentsAreFramedByThisSiteAloneAndOtherAnswersCarryNoPolicy) {
    std::string sid = server().newSession();
    // Three HTML documents: the first page, the page for an id that was never issued, and the page
    // after a Close event. Each must carry the framing and referrer headers.
    const std::pair<const char*, Response> documents[] = {
        {"first page", server().get("/")},
        {"invalid session page",
         server().post("/uni/event", TestServer::event("nosuchsession0000000000", 1, "btnInfo"))},
        {"terminate page", server().post("/uni/event", TestServer::event(sid, 1, "Close"))},
    };
    for (const auto& [name, r] : documents) {
        ASSERT_EQ(r.result_int(), 200) << name;
        EXPECT_EQ(std::string(r[http::field::content_type]), "text/html; charset=utf-8") << name;
        EXPECT_EQ(directive(policyOf(r), "frame-ancestors"), "frame-ancestors 'self'") << name;
        EXPECT_EQ(std::string(r["X-Frame-Options"]), "SAMEORIGIN") << name;
        EXPECT_EQ(std::string(r["Referrer-Policy"]), "same-origin") << name;
    }
    // A fresh session, since sid was ended by its Close event, so that event 1 here gets a script
    // answer and not a page.
    std::string other = server().newSession();
    const std::pair<const char*, Response> others[] = {
        {"script answer", server().post("/uni/event", TestServer::event(other, 1, "btnInfo"))},
        {"runtime", server().get("/uni/runtime.js")},
        {"client file", server().get("/files/css/notify.css")},
        {"not found", server().get("/nothing-here")},
    };
    // count checks that the header is absent altogether, not merely empty.
    for (const auto& [name, r] : others) EXPECT_EQ(r.count("Content-Security-Policy"), 0u) << name;
}

TEST_F(PageSecurity, EachFirstPageLetsInItsOwnInlineElementsByANonceOfItsOwn) {
    // Two first pages in a row, so that their nonces can be compared.
    Response a = server().get("/"), b = server().get("/");
    std::string nonce = nonceOf(a.body(), "script");
    ASSERT_FALSE(nonce.empty()) << a.body();
    // One nonce serves both the script and the style element of the same page.
    EXPECT_EQ(nonceOf(a.body(), "style"), nonce);
    EXPECT_NE(nonceOf(b.body(), "script"), nonce);
    std::string policy = policyOf(a);
    EXPECT_NE(directive(policy, "script-src").find("'nonce-" + nonce + "'"), std::string::npos) << policy;
    EXPECT_NE(directive(policy, "style-src").find("'nonce-" + nonce + "'"), std::string::npos) << policy;
    // The runtime makes a function of each answer's script text.
    EXPECT_NE(directive(policy, "script-src").find("'unsafe-eval'"), std::string::npos) << policy;
    // A message page has no inline script to let in.
    Response message = server().post("/uni/event", TestServer::event("nosuchsession0000000000", 1, "btnInfo"));
    // The invalid-session page is a message page: its policy must name neither a nonce nor
    // unsafe-eval.
    EXPECT_EQ(policyOf(message).find("nonce"), std::string::npos) << policyOf(message);
    EXPECT_EQ(policyOf(message).find("unsafe-eval"), std::string::npos) << policyOf(message);
}

// Some entries hold the whole directive and others only its host list. Each is found as one
// substring, so the hosts must appear in this order and next to one another.
TEST_F(PageSecurity, ThePolicyNamesThePublicHostsOfTheStoredSettingsAndNoOthers) {
    std::string policy = policyOf(server().get("/"));
    const std::pair<const char*, const char*> expected[] = {
        {"default-src", "default-src 'self'"},
        // The custom files' hosts, then those that the message templates load from.
        {"script-src", "https://code.jquery.com https://stackpath.bootstrapcdn.com https://cdnjs.cloudflare.com "
                       "https://maxcdn.bootstrapcdn.com"},
        {"style-src", "https://stackpath.bootstrapcdn.com https://cdnjs.cloudflare.com https://thomaspark.github.io"},
        {"img-src", "img-src 'self' data: https://www.tolvenar.com"},
        {"object-src", "object-src 'none'"},
        {"base-uri", "base-uri 'self'"},
    };
    for (const auto& [name, part] : expected)
        EXPECT_NE(directive(policy, name).find(part), std::string::npos) << name << ": " << policy;
    // Addresses the pages only link to or go to are no source of anything.
    for (const char* host : {"ombrevale", "tolvenar.net", "t.me", "google"})
        EXPECT_EQ(policy.find(host), std::string::npos) << host << ": " << policy;
}

class EventOrigin : public SharedServer {};

TEST_F(EventOrigin, AnEventFromAnotherSitesPageIsRefused) {
    // The address the client connects to, as an Origin host with its port.
    const std::string self = "127.0.0.1:" + std::to_string(server().port());
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string host; // empty: this server's address
        int status;
    } cases[] = {
        {"neither Origin nor Referer", {}, "", 200},
        {"this origin", {{"Origin", "http://" + self}}, "", 200},
        {"this origin, host in capitals",
         {{"Origin", "http://LOCALHOST:" + std::to_string(server().port())}},
         "localhost:" + std::to_string(server().port()),
         200},
        {"default port left out", {{"Origin", "http://example.test"}}, "example.test:80", 200},
        {"a page of this site as Referer", {{"Referer", "http://" + self + "/?RefreshTime=1"}}, "", 200},
        {"another host", {{"Origin", "http://evil.test"}}, "", 403},
        {"another port", {{"Origin", "http://127.0.0.1:1"}}, "", 403},
        {"the other scheme's default port", {{"Origin", "https://example.test"}}, "example.test:80", 403},
        {"an opaque origin", {{"Origin", "null"}}, "", 403},
        {"a host that only begins alike", {{"Origin", "http://" + self + ".evil.test"}}, "", 403},
        {"another site as Referer", {{"Referer", "http://evil.test/page"}}, "", 403},
        {"Origin decides over Referer", {{"Origin", "http://evil.test"}, {"Referer", "http://" + self + "/"}}, "", 403},
    };
    // A new session for each case, so event 1 is always that session's first and unused number,
    // and an earlier refusal cannot shift it.
    for (const Case& c : cases) {
        std::string sid = server().newSession();
        http::request<http::string_body> req{http::verb::post, "/uni/event", 11};
        req.set(http::field::content_type, "application/json");
        for (auto& [k, v] : c.headers) req.set(k, v);
        req.body() = TestServer::event(sid, 1, "btnInfo");
        // These cases need a Host other than this server's. The request is written out by hand
        // with the copied fields and a Content-Length, then sent raw.
        if (!c.host.empty()) {
            // send() names this server as Host; a raw request names another.
            req.set(http::field::host, c.host);
            std::string raw = "POST /uni/event HTTP/1.1\r\n";
            for (const auto& f : req) raw += std::string(f.name_string()) + ": " + std::string(f.value()) + "\r\n";
            raw += "Content-Length: " + std::to_string(req.body().size()) + "\r\n\r\n" + req.body();
            std::string answer = server().sendRaw(raw);
            EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << c.name << ": " << answer;
            continue;
        }
        Response r = server().send(req);
        EXPECT_EQ(r.result_int(), c.status) << c.name << ": " << r.body();
        // An accepted event must also have run its handler, seen by the info notification in its
        // answer.
        if (c.status == 200) {
            EXPECT_NE(r.body().find("notify(\"info\""), std::string::npos) << c.name;
        }
    }
}

} // namespace
