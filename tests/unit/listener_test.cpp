// The listener's start: the error that stops it is the one reported.
#include "platform/web/HttpServer.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Lowers the open-file limit so that exactly `more` further descriptors can be opened; restores
// it when it goes.
class FileLimit {
public:
    explicit FileLimit(int more) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        int lowestFree = ::dup(0);
        ::close(lowestFree);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(lowestFree + more);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~FileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

TEST(Listener, ReportsTheErrorThatStoppedItNotThatOfItsCleanUp) {
    HttpServer server(2);
    std::string error;
    {
        // One descriptor: the probe and the first acceptor get it in turn, the second gets none.
        FileLimit limit(1);
        error = server.open(0);
    }
    EXPECT_EQ(error, std::strerror(EMFILE));
}

} // namespace
