/*
 * Loops write from the first unwritten byte until all are out; EINTR retries, while an error or a
 * write of nothing ends it with false.
 */
#include "unix/write_all.h"

#include <unistd.h>

#include <cerrno>

bool WriteAll(int fd, std::string_view text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}
