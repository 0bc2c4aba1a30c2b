// A flood of page requests cannot lock visitors out: a page whose runtime never speaks leaves an
// unconfirmed session, and those give way (an address's own first, then the oldest anywhere);
// only a table of confirmed sessions refuses, with Retry-After.
#include "tests/http/robustness_client.h"

using namespace testhttp;

namespace {

// A client on a loopback address of its own (all of 127.0.0.0/8 reaches the server).
class Client {
public:
    Client(TestServer& server, std::string source) : server_(server), source_(std::move(source)) {}

    Response send(http::request<http::string_body> req) {
        req.set(http::field::host, "127.0.0.1:" + std::to_string(server_.port()));
        req.keep_alive(false);
        req.prepare_payload();
        net::io_context io;
        tcp::socket socket(io);
        socket.open(tcp::v4());
        socket.bind(tcp::endpoint(net::ip::make_address(source_), 0));
        socket.connect(tcp::endpoint(net::ip::address_v4::loopback(), server_.port()));
        timeval tv{10, 0};
        ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        http::write(socket, req);
        beast::flat_buffer buffer;
        Response res;
        http::read(socket, buffer, res);
        return res;
    }
    Response page() { return send({http::verb::get, "/", 11}); }
    Response post(const std::string& target, const std::string& body) {
        http::request<http::string_body> req{http::verb::post, target, 11};
        req.set(http::field::content_type, "application/json");
        req.body() = body;
        return send(std::move(req));
    }
    // A page as a browser takes it up: fetched, then confirmed by its runtime.
    std::string visit() {
        std::string sid = TestServer::sessionOf(page().body());
        if (!sid.empty()) {
            Response confirmed = post("/uni/confirm", sid);
            EXPECT_EQ(confirmed.result_int(), 204);
            // An answer without a body carries no length either.
            EXPECT_EQ(confirmed.count(http::field::content_length), 0u);
        }
        return sid;
    }
    bool works(const std::string& sid, std::uint64_t n) {
        Response r = post("/uni/event", TestServer::event(sid, n, "btnInfo"));
        return r.result_int() == 200 && r.body().find("notify(\"info\"") != std::string::npos;
    }

private:
    TestServer& server_;
    std::string source_;
};

TEST(SessionFlood, AFloodFromOneAddressDisplacesOnlyItself) {
    ServerOptions o;
    o.env = {"TOAST_TEST_MAX_SESSIONS=40", "TOAST_TEST_SESSIONS_PER_ADDRESS=10"};
    TestServer server(o);
    Client flooder(server, "127.0.0.1"), neighbour(server, "127.0.0.1"), visitor(server, "127.0.0.2");
    // A visitor behind the flooding address, there before the flood.
    std::string before = neighbour.visit();
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(neighbour.works(before, 1));

    // Many times the table, and every page is served: each takes the place of its own oldest.
    std::string first;
    for (int i = 0; i < 200; ++i) {
        Response r = flooder.page();
        ASSERT_EQ(r.result_int(), 200) << "page " << i;
        if (i == 0) first = TestServer::sessionOf(r.body());
    }
    EXPECT_EQ(flooder.post("/uni/confirm", first).result_int(), 404); // it gave way long ago

    // A new visitor from elsewhere gets a page, and its events work; so do the neighbour's.
    std::string after = visitor.visit();
    ASSERT_FALSE(after.empty());
    for (std::uint64_t n = 1; n <= 3; ++n) EXPECT_TRUE(visitor.works(after, n)) << "event " << n;
    EXPECT_TRUE(neighbour.works(before, 2));

    // A flood from many addresses fills the table with unconfirmed sessions: the oldest anywhere
    // give way, the confirmed ones stay.
    for (int a = 3; a < 8; ++a) {
        Client many(server, "127.0.0." + std::to_string(a));
        for (int i = 0; i < 10; ++i) ASSERT_EQ(many.page().result_int(), 200) << a << "/" << i;
    }
    std::string late = Client(server, "127.0.0.9").visit();
    ASSERT_FALSE(late.empty());
    EXPECT_TRUE(Client(server, "127.0.0.9").works(late, 1));
    EXPECT_TRUE(visitor.works(after, 4));
    EXPECT_TRUE(neighbour.works(before, 3));

    StopResult r = server.stop();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.stderrText, ""); // nothing still allocated at exit
}

TEST(SessionFlood, ATableOfConfirmedSessionsRefusesWithRetryAfter) {
    ServerOptions o;
    o.env = {"TOAST_TEST_MAX_SESSIONS=4", "TOAST_TEST_SESSIONS_PER_ADDRESS=2"};
    TestServer server(o);
    Client one(server, "127.0.0.1"), two(server, "127.0.0.2"), three(server, "127.0.0.3");
    std::string a = one.visit(), b = one.visit();
    // The address's share is full of confirmed sessions: refused, though the table has room.
    Response share = one.page();
    EXPECT_EQ(share.result_int(), 503);
    EXPECT_EQ(share[http::field::retry_after], "60");
    // An event confirms as well as the runtime's first word.
    std::string c = TestServer::sessionOf(two.page().body());
    EXPECT_TRUE(two.works(c, 1));
    std::string d = two.visit();
    Response full = three.page();
    EXPECT_EQ(full.result_int(), 503);
    EXPECT_EQ(full[http::field::retry_after], "60");
    for (const std::string& sid : {a, b, c, d}) EXPECT_FALSE(sid.empty());
    EXPECT_TRUE(one.works(a, 1));
    // A session that ends makes room.
    EXPECT_EQ(one.post("/uni/event", TestServer::event(b, 1, "Close"))["X-Uni-Page"], "terminate");
    EXPECT_FALSE(three.visit().empty());
    StopResult r = server.stop();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.stderrText, "");
}

TEST(SessionFlood, AnUnconfirmedSessionEndsSoonAConfirmedOneLivesOn) {
    ServerOptions o;
    o.env = {"TOAST_TEST_UNCONFIRMED_TIMEOUT_MS=1000"};
    TestServer server(o);
    Client client(server, "127.0.0.1");
    std::string fetched = TestServer::sessionOf(client.page().body());
    std::string taken = client.visit();
    std::this_thread::sleep_for(std::chrono::milliseconds(3000)); // its life and a sweep after it
    EXPECT_EQ(client.post("/uni/confirm", fetched).result_int(), 404);
    Response gone = client.post("/uni/event", TestServer::event(fetched, 1, "btnInfo"));
    EXPECT_EQ(gone["X-Uni-Page"], "invalid-session");
    EXPECT_TRUE(client.works(taken, 1));
    StopResult r = server.stop();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.stderrText, "");
}

} // namespace
