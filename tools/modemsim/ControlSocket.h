// The simulated modem's control commands as a line protocol on a Unix socket: each line a client
// sends is answered with what Simulator::control answers, followed by a newline. Served by a
// thread of its own, so the modemsim executable and the application's in-process modem share it.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace modemsim {

class Simulator;

class ControlSocket {
public:
    explicit ControlSocket(Simulator& sim);
    ~ControlSocket();
    ControlSocket(const ControlSocket&) = delete;
    ControlSocket& operator=(const ControlSocket&) = delete;

    // The longest path a Unix socket address holds.
    static size_t maxPathLength();

    // Listens on path, readable and writable by this user only, and serves clients of this user
    // (and root). A stale socket at path is replaced; anything else there is left alone and
    // refused. False, with the reason, when it cannot listen.
    bool start(const std::string& path, std::string* error);
    // Stops serving, closes every client and removes the socket.
    void stop();
    const std::string& path() const { return m_path; }

    // Told (on the socket's thread) when a client sends "quit"; without it "quit" ends only that
    // client's connection. Set before start.
    void onQuit(std::function<void()> fn) { m_onQuit = std::move(fn); }

private:
    void serve();

    Simulator& m_sim;
    std::string m_path;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::function<void()> m_onQuit;
};

}  // namespace modemsim
