#include "platform/Random.h"

#include <cerrno>
#include <stdexcept>
#include <sys/random.h>

void randomBytes(unsigned char* out, std::size_t size, const char* what) {
    for (std::size_t got = 0; got < size;) {
        ssize_t n = getrandom(out + got, size - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(what);
        }
        got += static_cast<std::size_t>(n);
    }
}
