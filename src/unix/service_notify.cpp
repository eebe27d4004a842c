#include "unix/service_notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The service manager's socket, as NOTIFY_SOCKET named it at start: taken
// out of the environment once, for the whole run, and told when the watch is
// ready, when the tool stops and when a second quit signal stops the jobs
// (from within a wait, which is handed nothing of it).
std::string notifySocket;

}  // namespace

void TakeNotifySocket()
{
    if (const char* path = std::getenv("NOTIFY_SOCKET"); path != nullptr) {
        notifySocket = path;
        unsetenv("NOTIFY_SOCKET");
    }
}

bool NotifyServiceManager(const char* state)
{
    if (notifySocket.empty()) {
        return false;
    }
    const char* path = notifySocket.c_str();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(path);
    if ((path[0] != '/' && path[0] != '@') || length >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path, length);
    if (path[0] == '@') {
        address.sun_path[0] = '\0';  // an abstract name: not NUL-ended, the length counts
    }
    const auto addressLength =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length + (path[0] == '/' ? 1 : 0));
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // Never waits: a manager that reads nothing (its queue full) would hold
    // the tool up, deaf to files and to SIGTERM, since a signal only
    // restarts the send. A message that cannot go at once is dropped.
    const ssize_t sent = sendto(fd, state, std::strlen(state), MSG_NOSIGNAL | MSG_DONTWAIT,
                                reinterpret_cast<const sockaddr*>(&address), addressLength);
    close(fd);
    return sent >= 0;
}

bool HasNotifySocket()
{
    return !notifySocket.empty();
}
