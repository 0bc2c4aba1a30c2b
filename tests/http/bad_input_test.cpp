// Requests the server must refuse, each with a clear answer that disturbs nothing else.
#include "tests/http/ServerFixture.h"

#include <filesystem>
#include <fstream>

using namespace testhttp;

namespace {

// All tests of the suite share one server, so each test ends by opening a session to show that the
// refused requests left the server able to serve.
class BadInput : public SharedServer {};

// The cases are a request line that is not HTTP, a header line with no colon, a non-numeric
// Content-Length, and two Content-Length headers that disagree.
TEST_F(BadInput, MalformedRequestsGet400) {
    const std::string cases[] = {
        "NOT HTTP AT ALL\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: x\r\nA header line without a colon\r\n\r\n",
        "POST /uni/event HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
    };
    // sendRaw shuts the sending side, so the server sees the end of input after these bytes;
    // statusOf gives 0 when no HTTP answer comes back, so a silently closed connection fails here
    // too.
    for (const std::string& raw : cases) EXPECT_EQ(TestServer::statusOf(server().sendRaw(raw)), 400) << raw;
    EXPECT_FALSE(server().newSession().empty());
}

// The limit tested is 65536 bytes. Neither oversized request sends any body, so a 413 here must
// come from the declared length in the headers alone.
TEST_F(BadInput, ABodyOverTheLimitGets413AndOneAtTheLimitIsRead) {
    std::string over = "POST /uni/event HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                       "Content-Length: 65537\r\n\r\n";
    EXPECT_EQ(TestServer::statusOf(server().sendRaw(over)), 413);
    std::string huge = "POST /uni/event HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000\r\n\r\n";
    EXPECT_EQ(TestServer::statusOf(server().sendRaw(huge)), 413);
    // 64 KiB exactly is read, and refused only because it is no event.
    Response atLimit = server().post("/uni/event", std::string(64 * 1024, ' '));
    // Getting 400 rather than 413 shows that all 65536 blanks were accepted and then failed as an
    // event.
    EXPECT_EQ(atLimit.result_int(), 400);
    EXPECT_FALSE(server().newSession().empty());
}

// The header limit is exceeded in two ways: one 9000-byte value, and 400 short lines totalling
// about 7.9 KB (18 to 20 bytes each), which is less than the single value.
TEST_F(BadInput, HeadersTooLargeGet431) {
    std::string raw = "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(9000, 'a') + "\r\n\r\n";
    EXPECT_EQ(TestServer::statusOf(server().sendRaw(raw)), 431);
    std::string many = "GET / HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 400; ++i) many += "X-H" + std::to_string(i) + ": 0123456789\r\n";
    EXPECT_EQ(TestServer::statusOf(server().sendRaw(many + "\r\n")), 431);
    EXPECT_FALSE(server().newSession().empty());
}

// A link inside the client-files folder, removed again at the end of the test.
struct Link {
    std::filesystem::path path;
    Link(const std::filesystem::path& target, std::filesystem::path at, bool directory) : path(std::move(at)) {
        // create_symlink throws if something already exists at the path, so a link left by an
        // earlier run that never reached its destructor is removed first.
        std::filesystem::remove(path);
        if (directory) std::filesystem::create_directory_symlink(target, path);
        else std::filesystem::create_symlink(target, path);
    }
    ~Link() {
        // The error_code overload keeps the destructor from throwing when the link is already
        // gone.
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

TEST_F(BadInput, PathsThatWouldLeaveTheFilesFolderGet404) {
    namespace fs = std::filesystem;
    fs::path files = fs::path(TestServer::binary()).parent_path() / "files";
    ASSERT_TRUE(fs::is_directory(files));
    // The process id in the folder name keeps concurrent runs from sharing the outside file.
    fs::path outside = fs::temp_directory_path() / ("toast-outside-" + std::to_string(::getpid()));
    fs::create_directories(outside);
    { std::ofstream(outside / "secret.js") << "secret();"; }
    // One link goes to a file and one to a folder, so links to files and links through folders are
    // both checked.
    Link fileLink(outside / "secret.js", files / "js" / "outside-link.js", false);
    Link dirLink(outside, files / "outside-dir", true);

    struct Case {
        const char* target;
        int status;
    } cases[] = {
        {"/files/js/notify.js", 200},   // the road that works
        {"/files/js/notify%2ejs", 200}, // an encoded dot inside a name is just a dot
        {"/files/../toastdemo", 404},
        {"/files/js/../../toastdemo", 404},
        {"/files/%2e%2e/toastdemo", 404},
        {"/files/%2E%2E/toastdemo", 404},
        {"/files/.%2e/toastdemo", 404},
        {"/files/js%2fnotify.js", 404}, // an encoded slash
        {"/files/js%2Fnotify.js", 404},
        {"/files/..%2ftoastdemo", 404},
        {"/files/js\\notify.js", 404}, // a backslash
        {"/files/..\\toastdemo", 404},
        {"/files/js%5cnotify.js", 404},
        {"/files/js/notify.js%00", 404}, // NUL
        {"/files/js/notify.js%00.png", 404},
        {"/files/./js/notify.js", 404},
        {"/files//js/notify.js", 404},
        {"/files/js/", 404}, // a folder
        {"/files/", 404},
        {"/files/js/outside-link.js", 404}, // links that point outside
        {"/files/outside-dir/secret.js", 404},
        {"/files/%ff.js", 404}, // no valid UTF-8
        {"/files/%zz", 404},
        {"/files/js/missing.js", 404},
    };
    for (const Case& c : cases) {
        Response r = server().get(c.target);
        EXPECT_EQ(r.result_int(), c.status) << c.target;
        // Every answer is checked, not only the 200s: an error page that echoed its target would
        // also fail, because one target names secret.js.
        EXPECT_EQ(r.body().find("secret"), std::string::npos) << c.target;
    }
    fs::remove_all(outside);
}

} // namespace
