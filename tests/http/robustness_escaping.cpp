// Hostile field values on their way into an event's answer script: the script parses, nothing
// injected runs, and the value arrives as the input with its broken UTF-8 repaired.
#include "tests/http/robustness_client.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace testhttp;

namespace {

// Runs an answer script under node with stubs for the toast calls, and returns what the title
// argument of the custom toast was, as JSON; or the parse/run error.
std::string runInNode(const std::string& script) {
    auto dir = std::filesystem::temp_directory_path();
    auto scriptPath = dir / ("toast-answer-" + std::to_string(::getpid()) + ".js");
    auto runnerPath = dir / ("toast-runner-" + std::to_string(::getpid()) + ".js");
    std::ofstream(scriptPath, std::ios::binary) << script;
    std::ofstream(runnerPath) << R"(
const src = require('fs').readFileSync(process.argv[2], 'utf8');
const seen = {calls: []};
const record = (name) => (...args) => { seen.calls.push(name); if (name === 'notifyWithTicket') seen.title = args[0]; };
globalThis.initNotify = record('initNotify');
globalThis.notifyWithTicket = record('notifyWithTicket');
globalThis.alert = record('alert');
globalThis.$ = () => ({uiSound: record('uiSound')});
try { new Function(src)(); } catch (e) { seen.error = String(e); }
process.stdout.write(JSON.stringify(seen));
)";
    std::string out;
    std::string cmd = "node " + runnerPath.string() + " " + scriptPath.string();
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    std::filesystem::remove(scriptPath);
    std::filesystem::remove(runnerPath);
    return out;
}

class AnswerEscaping : public SharedServer {};

TEST_F(AnswerEscaping, HostileTitlesArriveAsTextInAScriptThatParses) {
    if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
    struct Case {
        const char* name;
        std::string jsonText; // the title as written inside the request's JSON string, raw bytes included
        std::string expected; // the title the script hands to the toast
    };
    const std::string fffd = "\xEF\xBF\xBD";
    std::string c0Json, c0;
    for (int c = 1; c < 0x20; ++c) {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\u%04x", c);
        c0Json += esc;
        c0 += static_cast<char>(c);
    }
    const Case cases[] = {
        {"closing script tag", "</script><script>alert(1)</script>", "</script><script>alert(1)</script>"},
        {"upper-case tag", "</SCRIPT ><script>alert(1)</script>", "</SCRIPT ><script>alert(1)</script>"},
        {"comment opener", "<!--<script>", "<!--<script>"},
        {"quotes and backslashes", R"(\"); alert(1); (\"\\)", R"("); alert(1); ("\)"},
        {"single quote and back-tick", "'`${alert(1)}`", "'`${alert(1)}`"},
        {"U+2028 and U+2029",
         "a\xE2\x80\xA8"
         "b\xE2\x80\xA9"
         "c",
         "a\xE2\x80\xA8"
         "b\xE2\x80\xA9"
         "c"},
        {"NUL", R"(a\u0000b)", std::string("a\0b", 3)},
        {"every C0 character", c0Json, c0},
        {"DEL", "\x7f", "\x7f"},
        {"emoji", "\xF0\x9F\x8D\x9E and \\ud83c\\udf1e", "\xF0\x9F\x8D\x9E and \xF0\x9F\x8C\x9E"},
        {"lone byte FF",
         "a\xFF"
         "b",
         "a" + fffd + "b"},
        {"overlong slash C0 AF", "\xC0\xAF", fffd + fffd},
        {"surrogate ED A0 80", "\xED\xA0\x80", fffd + fffd + fffd},
        {"past U+10FFFF F4 90 80 80", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"truncated sequence at the end", "ok\xE2\x82", "ok" + fffd},
    };
    for (const Case& c : cases) {
        std::string sid = server().newSession();
        std::string body = R"({"s":")" + sid + R"(","n":1,"c":"UniButton12","e":"click","f":{"edTitle":")" +
                           c.jsonText + R"(","edMsg":"m","cbSounds":"","cbCalback":false}})";
        Response r = server().post("/uni/event", body);
        ASSERT_EQ(r.result_int(), 200) << c.name << ": " << r.body();
        EXPECT_EQ(std::string(r[http::field::content_type]), "text/javascript; charset=utf-8") << c.name;
        std::string lowerBody = r.body();
        for (char& ch : lowerBody) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // The same escaping writes the page's inline start-up script, where this would end it.
        EXPECT_EQ(lowerBody.find("</script"), std::string::npos) << c.name;

        auto seen = nlohmann::json::parse(runInNode(r.body()), nullptr, false);
        ASSERT_TRUE(seen.is_object()) << c.name;
        EXPECT_FALSE(seen.contains("error")) << c.name << ": " << seen.dump() << "\n" << r.body();
        EXPECT_EQ(seen["calls"], nlohmann::json({"initNotify", "notifyWithTicket"})) << c.name;
        EXPECT_EQ(seen.value("title", std::string("<none>")), c.expected) << c.name;
    }
    expectNormalSession(server());
}

} // namespace
