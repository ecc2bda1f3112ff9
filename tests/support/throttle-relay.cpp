/*
 * Relays TCP connections between loopback ports and slows down the direction from client to
 * target. start() opens the listening socket and a thread that accepts clients; each client gets a
 * thread of its own, which connects to the target and copies both ways. The threads poll with
 * short timeouts so that they notice the stopping flag, and stop() joins them. The rate applies to
 * each connection separately.
 */
#include "throttle-relay.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>

namespace kivtest {

namespace {

// Small kernel buffers, so that the throttle and not the buffers decides what
// the sender gets through.
constexpr int kSocketBuffer = 16 * 1024;
constexpr int kPollMs = 5;

int64_t NowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// send() may take only part of the data, so it repeats until all is gone. MSG_NOSIGNAL turns a
// closed peer into an error return instead of a SIGPIPE that would end the process.
bool SendAll(int fd, const char *data, ssize_t size)
{
    while (size > 0) {
        const ssize_t sent = send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= sent;
    }
    return true;
}

bool SameAddress(const sockaddr_in &a, const sockaddr_in &b)
{
    return a.sin_family == b.sin_family && a.sin_port == b.sin_port &&
           a.sin_addr.s_addr == b.sin_addr.s_addr;
}

// Finds this process's end of the connection that `accepted` took in (its
// local address is the accepted socket's peer and the other way round) and
// caps its send buffer; false when the sender is not in this process.
bool CapSenderBuffer(int accepted, int bytes)
{
    // If the sender uses port 40000 and the relay 5000, the accepted socket has 5000 as its own
    // port and 40000 as its peer's. The descriptor sought has them reversed, and both ends must
    // match.
    sockaddr_in relayEnd{}, senderEnd{};
    socklen_t length = sizeof(relayEnd);
    if (getsockname(accepted, reinterpret_cast<sockaddr *>(&relayEnd), &length) != 0)
        return false;
    length = sizeof(senderEnd);
    if (getpeername(accepted, reinterpret_cast<sockaddr *>(&senderEnd), &length) != 0)
        return false;
    DIR *fds = opendir("/proc/self/fd");
    if (!fds)
        return false;
    int found = -1;
    while (const dirent *entry = readdir(fds)) {
        const int fd = atoi(entry->d_name);
        struct stat info {};
        // atoi() gives 0 for "." and "..", which drops them here along with descriptor 0. The
        // folder's own descriptor fails the socket test.
        if (fd <= 0 || fd == accepted || fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
            continue;
        sockaddr_in local{}, peer{};
        length = sizeof(local);
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0 ||
            !SameAddress(local, senderEnd))
            continue;
        length = sizeof(peer);
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0 ||
            !SameAddress(peer, relayEnd))
            continue;
        found = fd;
        break;
    }
    const bool ok =
        found >= 0 && setsockopt(found, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof(bytes)) == 0;
    closedir(fds);
    return ok;
}

} // namespace

ThrottleRelay::~ThrottleRelay()
{
    stop();
}

// A relay that is running has to be stopped first: assigning to a std::thread that is still
// joinable ends the program.
bool ThrottleRelay::start(uint16_t targetPort, int kbps, uint16_t listenOn)
{
    stopping = false;
    target = targetPort;
    // 800 kbit/s become 100000 bytes per second. The rate and target are set before the accept
    // thread starts, so the threads read them without a lock.
    bytesPerSecond = kbps * 1000 / 8;
    listenFd = socket(AF_INET, SOCK_STREAM, 0);
    if (listenFd < 0)
        return false;
    const int reuse = 1;
    setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    // Set before listen() because accepted sockets inherit the buffer size from the listening one.
    setsockopt(listenFd, SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof(kSocketBuffer));
    sockaddr_in address = Loopback(listenOn);
    socklen_t length = sizeof(address);
    if (bind(listenFd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 ||
        listen(listenFd, 4) != 0 ||
        getsockname(listenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        close(listenFd);
        listenFd = -1;
        return false;
    }
    // For listenOn 0 the system chose the port, and getsockname() has put it into address.
    listenPort = ntohs(address.sin_port);
    acceptThread = std::thread(&ThrottleRelay::acceptLoop, this);
    return true;
}

// The accept thread is joined first, so no relay thread can be added after the list is taken. The
// listening socket is closed last, when nothing polls it any more. A second call finds nothing
// left to do.
void ThrottleRelay::stop()
{
    stopping = true;
    if (acceptThread.joinable())
        acceptThread.join();
    std::vector<std::thread> running;
    {
        std::lock_guard<std::mutex> lock(mutex);
        running.swap(relays);
    }
    for (std::thread &thread : running)
        thread.join();
    if (listenFd >= 0)
        close(listenFd);
    listenFd = -1;
}

void ThrottleRelay::acceptLoop()
{
    while (!stopping) {
        pollfd waiting{listenFd, POLLIN, 0};
        if (poll(&waiting, 1, kPollMs * 4) <= 0)
            continue;
        const int client = accept(listenFd, nullptr, nullptr);
        if (client < 0)
            continue;
        std::lock_guard<std::mutex> lock(mutex);
        // The new thread takes over the client socket and closes it. Finished threads stay in the
        // list until stop() joins them.
        relays.emplace_back(&ThrottleRelay::relay, this, client);
    }
}

void ThrottleRelay::relay(int client)
{
    // Done before connecting and reading, so the cap is in place before any data is passed on.
    if (capSenders && CapSenderBuffer(client, kSocketBuffer))
        ++capped;
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(target);
    if (connect(server, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        close(server);
        close(client);
        return;
    }
    char buffer[16 * 1024];
    int64_t allowance = 0;
    int64_t last = NowUs();
    bool open = true;
    while (open && !stopping) {
        const int64_t now = NowUs();
        // Time passed earns bytes, up to 50 ms' worth, so an idle client can't save up for a
        // burst. At 100000 bytes per second, 5 ms earn 500 bytes and the ceiling is 5000.
        allowance = std::min<int64_t>(allowance + (now - last) * bytesPerSecond / 1000000,
                                      bytesPerSecond / 20);
        last = now;
        // With no allowance the client isn't polled for input. Its data then waits in the kernel
        // buffers, and once those are full the sender is held up.
        pollfd fds[2] = {{client, short(allowance > 0 ? POLLIN : 0), 0}, {server, POLLIN, 0}};
        if (poll(fds, 2, kPollMs) < 0)
            break;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t got =
                recv(client, buffer, size_t(std::min<int64_t>(allowance, sizeof(buffer))), 0);
            // Either side ending or failing closes the whole connection, not just one direction.
            open = got > 0 && SendAll(server, buffer, got);
            // A failed recv() returns -1, which must not add to the allowance.
            allowance -= std::max<ssize_t>(got, 0);
        }
        if (open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t got = recv(server, buffer, sizeof(buffer), 0);
            open = got > 0 && SendAll(client, buffer, got);
        }
    }
    close(server);
    close(client);
}

} // namespace kivtest
