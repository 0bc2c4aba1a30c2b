// What the server costs the machine it runs on: an idle server sleeps, a server out of descriptors
// waits for them instead of spinning, and a large file goes out without being held in memory. The
// bounds are generous (a resource test, not a timing one); each would be missed many times over by
// a server that polls, spins or reads a file whole.
#include "tests/http/robustness_client.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <thread>

using namespace testhttp;

namespace {

TEST(IdleServer, UsesNoMeasurableProcessorTime) {
    TestServer server;
    expectNormalSession(server); // every first-use cost is paid before the reading
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double before = cpuSeconds(server.pid());
    const double idling = 3.0;
    std::this_thread::sleep_for(std::chrono::duration<double>(idling));
    const double used = cpuSeconds(server.pid()) - before;
    EXPECT_LT(used, 0.01 * idling) << used << " s of processor time in " << idling << " s of idling";
    StopResult r = server.stop();
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
}

TEST(DescriptorLimit, AFloodPastTheLimitNeitherSpinsNorKeepsVisitorsOut) {
    raiseOpenFileLimit();
    ServerOptions options;
    options.openFileLimit = 128;
    TestServer server(options);
    // Idle connections, more than the server has descriptors for: the rest wait in its backlog.
    std::vector<std::unique_ptr<RawConnection>> flood;
    for (unsigned i = 0; i < options.openFileLimit + 100; ++i)
        flood.push_back(std::make_unique<RawConnection>(server.port()));
    // The server takes the flood as fast as it can, which a sanitizer's build on a busy machine
    // does slowly: the reading starts once it holds its descriptors, and its accepts have passed.
    std::size_t held = openFiles(server.pid());
    for (int i = 0; i < 300 && held + 8 < options.openFileLimit; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        held = openFiles(server.pid());
    }
    ASSERT_GE(held + 8, options.openFileLimit) << "the flood did not reach the limit";
    settledOpenFiles(server.pid());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // The acceptors that have connections waiting and no descriptor for them.
    const double before = cpuSeconds(server.pid());
    const double watched = 2.0;
    std::this_thread::sleep_for(std::chrono::duration<double>(watched));
    const double used = cpuSeconds(server.pid()) - before;
    // A worker that re-arms its accept at once takes a core or more; half a core leaves room for a
    // sanitizer's build on a busy machine.
    EXPECT_LT(used, 0.5 * watched) << used << " s of processor time in " << watched << " s at the descriptor limit";

    // Once the flood leaves, a visitor is served (the connections still in the backlog are taken
    // and found closed on the way).
    flood.clear();
    expectNormalSession(server);
    StopResult r = server.stop();
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
}

// A copy of the executable with a client-files folder of its own, removed with everything in it.
class OwnFilesFolder {
public:
    OwnFilesFolder() {
        char path[] = "/tmp/toast-files-XXXXXX";
        if (!::mkdtemp(path)) throw std::runtime_error("cannot make a folder");
        dir_ = path;
        std::filesystem::path bin = TestServer::binary();
        std::filesystem::copy_file(bin, dir_ / bin.filename());
        std::filesystem::copy(bin.parent_path() / "files", dir_ / "files", std::filesystem::copy_options::recursive);
        binary_ = (dir_ / bin.filename()).string();
    }
    ~OwnFilesFolder() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::string& binary() const { return binary_; }

    // A sparse file of `size` bytes that ends in `tail`: it costs no disk, reads as zeros before it.
    void makeSparse(const std::string& name, std::uint64_t size, const std::string& tail) const {
        std::string path = (dir_ / "files" / name).string();
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size())),
                  static_cast<ssize_t>(tail.size()));
        ::close(fd);
    }

private:
    std::filesystem::path dir_;
    std::string binary_;
};

// The header block of a raw answer on `fd`, and the count and last bytes of the body after it.
struct Download {
    std::string header;
    std::uint64_t bodyBytes = 0;
    std::string last; // the body's last 64 bytes
};

Download downloadAll(int fd) {
    Download d;
    std::string start; // until the end of the header block
    std::vector<char> chunk(1 << 20);
    for (;;) {
        ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
        if (n <= 0) break;
        std::string body(chunk.data(), static_cast<size_t>(n));
        if (d.header.empty()) {
            start += body;
            auto end = start.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            d.header = start.substr(0, end + 4);
            body = start.substr(end + 4);
        }
        d.bodyBytes += body.size();
        d.last += body;
        if (d.last.size() > 64) d.last.erase(0, d.last.size() - 64);
    }
    return d;
}

TEST(LargeFiles, GoToSlowReadersWithoutBeingHeldInMemory) {
    OwnFilesFolder folder;
    const std::uint64_t size = 300ull << 20;
    const std::string tail = "the last line of a very long file\n";
    folder.makeSparse("large.txt", size, tail);
    ServerOptions options;
    options.binary = folder.binary();
    TestServer server(options);
    expectNormalSession(server);
    const long residentBefore = residentKiB(server.pid());

    // Readers that take a little of the file and then nothing for a while, as a slow link does.
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 8; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server.port()));
        int small = 16 * 1024;
        ::setsockopt(slow.back()->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        slow.back()->send("GET /files/large.txt HTTP/1.1\r\nHost: x\r\n\r\n");
    }
    char some[4096];
    for (auto& c : slow) EXPECT_GT(::recv(c->fd(), some, sizeof some, 0), 0);
    // While they stall, everyone else is served.
    expectNormalSession(server);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long grown = std::max(0L, residentKiB(server.pid()) - residentBefore);
    EXPECT_LT(grown, 32L << 10) << "resident size grew by " << grown << " KiB for " << slow.size() << " readers";
    slow.clear();

    // A reader that takes it all gets every byte, framed by its length, with the file's type.
    RawConnection whole(server.port(), 60);
    whole.send("GET /files/large.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    Download d = downloadAll(whole.fd());
    EXPECT_EQ(TestServer::statusOf(d.header), 200) << d.header;
    EXPECT_NE(d.header.find("Content-Length: " + std::to_string(size) + "\r\n"), std::string::npos) << d.header;
    EXPECT_NE(d.header.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos) << d.header;
    EXPECT_EQ(d.bodyBytes, size);
    EXPECT_EQ(d.last.substr(d.last.size() - tail.size()), tail);

    // HEAD: the same length, and no body.
    std::string head = server.sendRaw("HEAD /files/large.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_NE(head.find("Content-Length: " + std::to_string(size) + "\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.size(), head.find("\r\n\r\n") + 4) << "a HEAD answer carried a body";

    StopResult r = server.stop();
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
}

} // namespace
