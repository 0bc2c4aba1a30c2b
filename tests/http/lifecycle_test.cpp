// The browser launch at start and the shut-down, each on a server of its own.
#include "tests/http/ServerFixture.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/stat.h>

using namespace testhttp;
namespace fs = std::filesystem;

namespace {

// A folder of its own for one test, removed at the end.
struct TempDir {
    fs::path path;
    TempDir() {
        char name[] = "/tmp/toast-launch-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

ServerOptions launcher(std::string browser, std::vector<std::string> env = {}) {
    ServerOptions o;
    o.browser = std::move(browser);
    o.env = std::move(env);
    return o;
}

std::vector<std::string> lines(const fs::path& p) {
    std::ifstream in(p);
    std::vector<std::string> r;
    for (std::string l; std::getline(in, l);) r.push_back(l);
    return r;
}

TEST(BrowserLaunch, OpensTheStartAddressOnceAndThePageAnswersThere) {
    TempDir dir;
    fs::path record = dir.path / "launches";
    fs::path recorder = dir.path / "browser";
    {
        std::ofstream s(recorder);
        // One line per launch: the number of arguments, then each argument.
        s << "#!/bin/sh\n{ printf '%s' \"$#\"; for a in \"$@\"; do printf ' %s' \"$a\"; done; echo; } >> '"
          << record.string() << "'\n";
    }
    fs::permissions(recorder, fs::perms::owner_all);

    TestServer server(launcher(recorder.string()));
    for (int i = 0; i < 200 && lines(record).empty(); ++i) // the launcher runs on its own: 10 s at most
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto launches = lines(record);
    ASSERT_EQ(launches.size(), 1u);
    std::smatch m;
    const std::regex address("1 http://localhost:" + std::to_string(server.port()) + R"(\?RefreshTime=(\d{14}))");
    ASSERT_TRUE(std::regex_match(launches[0], m, address)) << launches[0];
    std::string stamp = m[1];
    EXPECT_EQ(stamp.substr(0, 2), "20");
    int month = std::stoi(stamp.substr(4, 2)), day = std::stoi(stamp.substr(6, 2)),
        hour = std::stoi(stamp.substr(8, 2));
    EXPECT_TRUE(month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23) << stamp;

    // The address the browser was given serves the page.
    Response page = server.get("/?RefreshTime=" + stamp);
    EXPECT_EQ(page.result_int(), 200);
    EXPECT_FALSE(TestServer::sessionOf(page.body()).empty());

    StopResult stopped = server.stop();
    EXPECT_EQ(stopped.exitCode, 0);
    EXPECT_EQ(stopped.stderrText, "");
    EXPECT_EQ(lines(record).size(), 1u); // sessions and shut-down launch nothing
}

TEST(BrowserLaunch, AMissingLauncherIsReportedAndThePageIsStillServed) {
    struct Case {
        const char* name;
        ServerOptions options;
    } cases[] = {
        {"BROWSER names a missing program", launcher("/nonexistent/browser")},
        {"no BROWSER and no xdg-open", launcher("", {"PATH=/nonexistent"})},
    };
    for (Case& c : cases) {
        TestServer server(c.options);
        EXPECT_FALSE(server.newSession().empty()) << c.name;
        StopResult stopped = server.stop();
        EXPECT_EQ(stopped.exitCode, 0) << c.name;
        EXPECT_NE(stopped.stderrText.find("Error: File not found"), std::string::npos)
            << c.name << ": " << stopped.stderrText;
    }
}

TEST(BrowserLaunch, ATakenPortIsReportedAndTheBrowserIsStillOpenedOnce) {
    TempDir dir;
    fs::path record = dir.path / "launches";
    fs::path recorder = dir.path / "browser";
    {
        std::ofstream s(recorder);
        s << "#!/bin/sh\necho \"$1\" >> '" << record.string() << "'\n";
    }
    fs::permissions(recorder, fs::perms::owner_all);

    TestServer first;
    ServerOptions o = launcher(recorder.string());
    o.args = {"/port=" + std::to_string(first.port())}; // the later port argument wins
    o.waitUntilListening = false;
    TestServer second(o);
    for (int i = 0; i < 200 && (lines(record).empty() || second.stderrText().find("Error") == std::string::npos); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto launches = lines(record);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].rfind("http://localhost:" + std::to_string(first.port()) + "?RefreshTime=", 0), 0u)
        << launches[0];
    // The first server still answers on its port.
    EXPECT_FALSE(first.newSession().empty());
    StopResult stopped = second.stop();
    EXPECT_EQ(stopped.exitCode, 0);
    EXPECT_NE(stopped.stderrText.find("Error: cannot listen on port " + std::to_string(first.port())),
              std::string::npos)
        << stopped.stderrText;
    EXPECT_EQ(first.stop().exitCode, 0);
}

TEST(ShutDown, SigtermEndsCleanlyWithNothingLeftAllocated) {
    TestServer server;
    // Sessions that are still open, one of them in the middle of its events.
    std::string a = server.newSession(), b = server.newSession();
    EXPECT_EQ(server.post("/uni/event", TestServer::event(a, 1, "btnInfo")).result_int(), 200);
    // An event ahead of its turn is waiting when the server is told to stop.
    std::thread parked([&] {
        try {
            server.post("/uni/event", TestServer::event(b, 2, "btnInfo"));
        } catch (...) {
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    StopResult stopped = server.stop();
    parked.join();
    EXPECT_EQ(stopped.exitCode, 0);
    EXPECT_EQ(stopped.stderrText, ""); // no error and no report of memory still allocated
}

} // namespace
