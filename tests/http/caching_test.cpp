// How browsers may keep the client files: validators, policies and conditional requests, against
// the real executable.
#include "tests/http/ServerFixture.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <regex>
#include <sys/stat.h>

using namespace testhttp;

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Its own request helper is needed, beyond server().get, because repeated header names and HEAD
// requests are not possible through get.
class ClientFileCaching : public SharedServer {
protected:
    // A GET (or HEAD) whose headers may repeat a name, each as a line of its own.
    static Response request(const std::string& target, const Headers& headers, http::verb verb = http::verb::get) {
        http::request<http::string_body> req{verb, target, 11};
        req.set(http::field::host, "127.0.0.1");
        // insert, unlike set, keeps a repeated name as a separate header line, which the "list of
        // two lines" case depends on.
        for (auto& [k, v] : headers) req.insert(k, v);
        req.keep_alive(false);
        net::io_context io;
        beast::tcp_stream stream(io);
        stream.expires_after(std::chrono::seconds(30));
        stream.connect(tcp::endpoint(net::ip::address_v4::loopback(), server().port()));
        http::write(stream, req);
        beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        parser.skip(verb == http::verb::head); // its length is the GET's, with no body after it
        http::read(stream, buffer, parser);
        return parser.release();
    }
    static std::string header(const Response& r, http::field f) {
        auto it = r.find(f);
        return it == r.end() ? "<none>" : std::string(it->value());
    }
    // The date is parsed as UTC, shifted, and printed back in the same format; for example, a time
    // of 08:49:37 shifted by -1 gives 08:49:36, and a shift of 86400 gives the same time one day
    // later.
    static std::string shifted(const std::string& date, std::time_t seconds) {
        std::tm t{};
        std::istringstream in(date);
        in >> std::get_time(&t, "%a, %d %b %Y %H:%M:%S GMT");
        std::time_t at = ::timegm(&t) + seconds;
        char out[64];
        std::strftime(out, sizeof out, "%a, %d %b %Y %H:%M:%S GMT", std::gmtime(&at));
        return out;
    }
    // The page's address of a runtime file, version included.
    static std::string linkTo(const std::string& page, const std::string& name) {
        std::smatch m;
        // The path must be quoted in the page and end in exactly 16 lowercase hex digits; the
        // returned string omits the quotes, and an empty result means no link was found.
        if (!std::regex_search(page, m, std::regex("\"(/uni/" + name + "\\?v=[0-9a-f]{16})\""))) return {};
        return m[1];
    }
};

TEST_F(ClientFileCaching, ConditionalRequestsAreAnsweredNotModifiedWithTheValidatorsAlone) {
    for (const std::string target : {"/files/css/notify.css", "/uni/runtime.js"}) {
        const Response full = server().get(target);
        ASSERT_EQ(full.result_int(), 200) << target;
        const std::string etag = header(full, http::field::etag);
        ASSERT_EQ(etag.front(), '"') << target;
        const bool dated = target.starts_with("/files/");
        const std::string modified = header(full, http::field::last_modified);
        EXPECT_EQ(modified == "<none>", !dated) << target;
        // A dated file is tested with dates one second before and one day after its own
        // modification time. An undated file gets fixed far-off dates, and the cases expect 200
        // for those, since the server has no date to compare them with.
        const std::string older = dated ? shifted(modified, -1) : "Sun, 06 Nov 1994 08:49:37 GMT";
        const std::string newer = dated ? shifted(modified, 86400) : "Fri, 01 Jan 2100 00:00:00 GMT";
        const std::string weak = "W/" + etag;
        // Inserting "not-" after the opening quote gives a different but well-formed tag; for
        // example, "abc" becomes "not-abc".
        const std::string other = "\"not-" + etag.substr(1);

        // In the last two cases, If-None-Match decides whenever it is present: a matching tag wins
        // over an earlier date, and a different tag gives 200 despite a later date. An unquoted
        // tag never matches, while the weak form does.
        struct Case {
            const char* name;
            Headers headers;
            int status;
        } cases[] = {
            {"no condition", {}, 200},
            {"its tag", {{"If-None-Match", etag}}, 304},
            {"another tag", {{"If-None-Match", other}}, 200},
            {"a list holding it", {{"If-None-Match", other + ", " + etag}}, 304},
            {"a list of two lines", {{"If-None-Match", other}, {"If-None-Match", etag}}, 304},
            {"its tag as weak", {{"If-None-Match", weak}}, 304},
            {"any tag", {{"If-None-Match", "*"}}, 304},
            {"its tag unquoted", {{"If-None-Match", etag.substr(1, etag.size() - 2)}}, 200},
            {"its modification", {{"If-Modified-Since", modified}}, dated ? 304 : 200},
            {"modified since", {{"If-Modified-Since", older}}, 200},
            {"not modified since", {{"If-Modified-Since", newer}}, dated ? 304 : 200},
            {"an invalid date", {{"If-Modified-Since", "yesterday"}}, 200},
            {"another tag, a later date", {{"If-None-Match", other}, {"If-Modified-Since", newer}}, 200},
            {"its tag, an earlier date", {{"If-None-Match", etag}, {"If-Modified-Since", older}}, 304},
        };
        for (const Case& c : cases) {
            // Each case runs as both GET and HEAD, so 14 cases give 28 requests per target.
            for (http::verb verb : {http::verb::get, http::verb::head}) {
                SCOPED_TRACE(target + " " + c.name + " " + std::string(http::to_string(verb)));
                Response r = request(target, c.headers, verb);
                ASSERT_EQ(r.result_int(), c.status);
                // The same validators and policy whatever the answer.
                EXPECT_EQ(header(r, http::field::etag), etag);
                EXPECT_EQ(header(r, http::field::last_modified), modified);
                EXPECT_EQ(header(r, http::field::cache_control), header(full, http::field::cache_control));
                if (c.status == 304 || verb == http::verb::head) EXPECT_TRUE(r.body().empty());
                else EXPECT_EQ(r.body(), full.body());
                // A 304 carries neither Content-Length nor Content-Type, only the validators and
                // the policy.
                if (c.status == 304) {
                    EXPECT_EQ(header(r, http::field::content_length), "<none>");
                    EXPECT_EQ(header(r, http::field::content_type), "<none>");
                } else {
                    EXPECT_EQ(header(r, http::field::content_length), std::to_string(full.body().size()));
                    EXPECT_EQ(header(r, http::field::content_type), header(full, http::field::content_type));
                }
            }
        }
    }
}

TEST_F(ClientFileCaching, RuntimeFilesAreKeptLongOnlyUnderTheAddressThePageNames) {
    const std::string page = server().get("/").body();
    for (const std::string name : {"runtime.css", "runtime.js", "favicon.svg", "fallback.js"}) {
        SCOPED_TRACE(name);
        const std::string versioned = linkTo(page, name);
        ASSERT_FALSE(versioned.empty()) << page;
        // The version is the last 16 characters of the path, and it is also the file's ETag,
        // whichever address is used.
        const std::string version = versioned.substr(versioned.size() - 16);
        Response kept = server().get(versioned);
        ASSERT_EQ(kept.result_int(), 200);
        // 31536000 seconds is 365 days; this long, immutable policy is given only at the exact
        // address the page links to.
        EXPECT_EQ(header(kept, http::field::cache_control), "public, max-age=31536000, immutable");
        EXPECT_EQ(header(kept, http::field::etag), "\"" + version + "\"");
        // Any other address of the same file is asked about again before each use.
        for (const std::string& other :
             {"/uni/" + name, "/uni/" + name + "?v=0000000000000000", "/uni/" + name + "?v=" + version + "&x=1"}) {
            Response r = server().get(other);
            ASSERT_EQ(r.result_int(), 200) << other;
            EXPECT_EQ(header(r, http::field::cache_control), "no-cache") << other;
            EXPECT_EQ(header(r, http::field::etag), "\"" + version + "\"") << other;
            EXPECT_EQ(r.body(), kept.body()) << other;
        }
    }
    // The fonts, named by the style sheet, by their versioned addresses too.
    const std::string css = server().get(linkTo(page, "runtime.css")).body();
    std::vector<std::string> fonts;
    // Only url(...) references under /uni/ are collected, and the sheet must name exactly two such
    // fonts.
    static const std::regex font(R"(url\((/uni/[^)]*)\))");
    for (std::sregex_iterator it(css.begin(), css.end(), font), end; it != end; ++it) fonts.push_back((*it)[1]);
    ASSERT_EQ(fonts.size(), 2u) << css;
    for (const std::string& f : fonts) {
        Response r = server().get(f);
        ASSERT_EQ(r.result_int(), 200) << f;
        EXPECT_EQ(header(r, http::field::cache_control), "public, max-age=31536000, immutable") << f;
    }
}

// Each request that can take a condition sends If-None-Match: *, which for a real file gives 304;
// here, pages and 404s must still come back whole, with no validators and no-store.
TEST_F(ClientFileCaching, PagesAndRefusalsAreNeverKept) {
    struct Case {
        const char* name;
        std::function<Response()> send;
        int status;
    } cases[] = {
        {"first page",
         [] {
             return request("/", {{"If-None-Match", "*"}});
         },
         200},
        {"message page", [] { return server().post("/uni/event", TestServer::event("no-such-session", 1, "btnInfo")); },
         200},
        {"missing file",
         [] {
             return request("/files/no-such.css", {{"If-None-Match", "*"}});
         },
         404},
        {"unknown runtime file",
         [] {
             return request("/uni/no-such.js", {{"If-None-Match", "*"}});
         },
         404},
    };
    for (const Case& c : cases) {
        Response r = c.send();
        EXPECT_EQ(r.result_int(), c.status) << c.name;
        EXPECT_FALSE(r.body().empty()) << c.name;
        EXPECT_EQ(header(r, http::field::cache_control), "no-store") << c.name;
        EXPECT_EQ(header(r, http::field::etag), "<none>") << c.name;
        EXPECT_EQ(header(r, http::field::last_modified), "<none>") << c.name;
    }
}

// A file of the client-files folder that the test writes, removed again at its end.
class WrittenFile {
public:
    // The path lies in the files folder next to the executable, so the running server serves the
    // file under /files/<name>.
    explicit WrittenFile(const std::string& name)
        : path_(std::filesystem::path(TestServer::binary()).parent_path() / "files" / name) {}
    ~WrittenFile() {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
        // Both the file and its spare are removed, ignoring errors, so a case that stopped halfway
        // leaves nothing behind.
        std::filesystem::remove(spare(), ec);
    }
    const std::filesystem::path& path() const { return path_; }
    // The spare is written separately and then renamed over the file, which replaces it with a
    // different file in a single step.
    std::filesystem::path spare() const { return path_.string() + ".new"; }

    static void write(const std::filesystem::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    }
    static void setModified(const std::filesystem::path& p, const timespec& t) {
        timespec times[2] = {t, t};
        // Access and modification times are both set to t with nanosecond precision; a failed
        // ASSERT returns only from this helper, not from the test.
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    }

private:
    std::filesystem::path path_;
};

TEST_F(ClientFileCaching, AFileThatChangesGetsANewTag) {
    // The process id in the name keeps concurrent runs from writing the same file.
    const std::string name = "caching-" + std::to_string(::getpid()) + ".txt";
    WrittenFile file(name);
    const timespec at{1700000000, 500};
    WrittenFile::write(file.path(), "first");
    WrittenFile::setModified(file.path(), at);
    auto tag = [&] {
        Response r = server().get("/files/" + name);
        EXPECT_EQ(r.result_int(), 200);
        return header(r, http::field::etag);
    };
    std::string before = tag();
    EXPECT_EQ(tag(), before); // the same file, the same tag

    // Each change keeps all but one of the parts that the tag is made of.
    struct Case {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"written again, same size, a second later",
         [&] {
             WrittenFile::write(file.path(), "FIRST");
             WrittenFile::setModified(file.path(), {at.tv_sec + 1, at.tv_nsec});
         }},
        {"written again, same size, a nanosecond later",
         [&] {
             WrittenFile::write(file.path(), "first");
             WrittenFile::setModified(file.path(), {at.tv_sec + 1, at.tv_nsec + 1});
         }},
        {"grown, same time",
         [&] {
             WrittenFile::write(file.path(), "first!");
             WrittenFile::setModified(file.path(), {at.tv_sec + 1, at.tv_nsec + 1});
         }},
        {"replaced by another file of the same size and time",
         [&] {
             WrittenFile::write(file.spare(), "First!");
             WrittenFile::setModified(file.spare(), {at.tv_sec + 1, at.tv_nsec + 1});
             std::filesystem::rename(file.spare(), file.path());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        std::string after = tag();
        EXPECT_NE(after, before);
        // The browser's copy is old: it gets the whole file.
        Response r = request("/files/" + name, {{"If-None-Match", before}});
        EXPECT_EQ(r.result_int(), 200);
        std::ifstream in(file.path(), std::ios::binary);
        EXPECT_EQ(r.body(), std::string(std::istreambuf_iterator<char>(in), {}));
        // Each case is compared with the state the previous case left, so each one changes exactly
        // one part of the tag.
        before = after;
    }
}

} // namespace
