#pragma once

// What a host process has to do with X servers: every attempt it made to reach one, the
// connections it holds now, and a private X server it can start and kill.
#include <string>
#include <sys/types.h>

namespace tv16::test
{

// Attempts to connect to an X server (a local socket under /tmp/.X11-unix, abstract or not,
// or TCP ports 6000 to 6063) made by anything in this process since it started, successful
// or not. Counted by this program's own connect(), which the shared libraries it loads call.
int xServerConnectAttempts() noexcept;

// Sockets this process holds whose other end is an X server.
int xServerConnectionsHeld();

// An Xvfb of its own on a display number no one else uses, until kill() or destruction.
class PrivateXServer
{
public:
    PrivateXServer();
    ~PrivateXServer();

    bool isRunning() const noexcept { return pid > 0; }
    const std::string& displayName() const noexcept { return name; }  // ":412"
    void kill();

    PrivateXServer (const PrivateXServer&) = delete;
    PrivateXServer& operator= (const PrivateXServer&) = delete;

private:
    pid_t pid = -1;
    int readyPipe = -1;
    std::string name;
};

} // namespace tv16::test
