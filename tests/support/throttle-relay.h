#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kivtest {

// A TCP relay on a free loopback port in front of another loopback port,
// which passes what clients send on at no more than a given rate, so that a
// sender sees a slow connection. Replies pass unthrottled.
class ThrottleRelay {
public:
    ThrottleRelay() = default;
    ~ThrottleRelay();
    ThrottleRelay(const ThrottleRelay &) = delete;
    ThrottleRelay &operator=(const ThrottleRelay &) = delete;

    // Listens (on listenOn, or a free port for 0) and relays to targetPort at
    // kbps kbit/s; false when the port cannot be opened.
    bool start(uint16_t targetPort, int kbps, uint16_t listenOn = 0);
    void stop();
    uint16_t port() const { return listenPort; }

    // Caps the send buffer of a sender in this process at the relay's own
    // small buffer size, before anything passes. Left alone, the kernel grows
    // it to megabytes, which the sender counts as sent long before the
    // throttle lets them through.
    void capSendersInThisProcess() { capSenders = true; }
    // How many senders got their buffer capped.
    int sendersCapped() const { return capped; }

private:
    void acceptLoop();
    void relay(int client);

    int listenFd = -1;
    uint16_t listenPort = 0;
    uint16_t target = 0;
    int bytesPerSecond = 0;
    std::atomic<bool> capSenders{false};
    std::atomic<int> capped{0};
    std::atomic<bool> stopping{false};
    std::thread acceptThread;
    std::mutex mutex;
    std::vector<std::thread> relays;
};

} // namespace kivtest
