#pragma once
// The HTTP/1.1 listener: one io_context per thread, each with its own SO_REUSEPORT acceptor on
// every local IPv4 address, so that connections spread over the threads without a shared queue.
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class RequestHandler;

class HttpServer {
public:
    explicit HttpServer(unsigned threads = 0); // 0: one per processor
    ~HttpServer();

    // Binds and listens; connections wait in the backlog until start(). The error's text, or
    // empty on success.
    std::string open(std::uint16_t port);
    void start(RequestHandler& handler);
    void stop();

private:
    struct Worker;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<std::thread> threads_;
};
