#include "plugin/XServerWatch.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <random>

namespace
{
std::atomic<int> xConnectAttempts { 0 };

bool isXServerAddress (const sockaddr* address, socklen_t length) noexcept
{
    if (address == nullptr)
        return false;
    if (address->sa_family == AF_UNIX)
    {
        const auto* un = reinterpret_cast<const sockaddr_un*> (address);
        const size_t pathStart = offsetof (sockaddr_un, sun_path);
        const size_t pathBytes = length > pathStart ? length - pathStart : 0;
        // An abstract name starts with a zero byte; both kinds name the display's socket path.
        const std::string path (un->sun_path, std::min (pathBytes, sizeof (un->sun_path)));
        return path.find ("/tmp/.X11-unix/X") != std::string::npos;
    }
    if (address->sa_family == AF_INET || address->sa_family == AF_INET6)
    {
        const auto port = address->sa_family == AF_INET ? ntohs (reinterpret_cast<const sockaddr_in*> (address)->sin_port)
                                                        : ntohs (reinterpret_cast<const sockaddr_in6*> (address)->sin6_port);
        return port >= 6000 && port < 6064;
    }
    return false;
}
} // namespace

// Xlib (through libxcb) reaches the server with connect(); this program's definition is the one
// every library it loads binds to (the executable exports its symbols).
extern "C" int connect (int fd, const sockaddr* address, socklen_t length)
{
    using Connect = int (*) (int, const sockaddr*, socklen_t);
    static const auto real = reinterpret_cast<Connect> (dlsym (RTLD_NEXT, "connect"));
    if (isXServerAddress (address, length))
        xConnectAttempts.fetch_add (1);
    return real (fd, address, length);
}

namespace tv16::test
{

int xServerConnectAttempts() noexcept
{
    return xConnectAttempts.load();
}

int xServerConnectionsHeld()
{
    int held = 0;
    DIR* fds = opendir ("/proc/self/fd");
    if (fds == nullptr)
        return -1;
    while (const auto* entry = readdir (fds))
    {
        const int fd = std::atoi (entry->d_name);
        struct stat info {};
        if (entry->d_name[0] == '.' || fd == dirfd (fds) || fstat (fd, &info) != 0 || ! S_ISSOCK (info.st_mode))
            continue;
        sockaddr_storage peer {};
        socklen_t length = sizeof (peer);
        if (getpeername (fd, reinterpret_cast<sockaddr*> (&peer), &length) == 0
            && isXServerAddress (reinterpret_cast<const sockaddr*> (&peer), length))
            ++held;
    }
    closedir (fds);
    return held;
}

PrivateXServer::PrivateXServer()
{
    std::random_device seed;
    std::mt19937 random (seed());
    for (int attempt = 0; attempt < 20 && pid <= 0; ++attempt)
    {
        // Above the numbers desktops and the test script use.
        const int number = 400 + static_cast<int> (random() % 500);
        if (access (("/tmp/.X" + std::to_string (number) + "-lock").c_str(), F_OK) == 0)
            continue;

        int ready[2];
        if (pipe (ready) != 0)
            return;
        const std::string display = ":" + std::to_string (number);
        const std::string readyFd = std::to_string (ready[1]);
        // -noreset: the server stays as it is when its last client leaves.
        const char* argv[] = { "Xvfb", display.c_str(), "-displayfd", readyFd.c_str(), "-noreset", "-nolisten", "tcp",
                               "-screen", "0", "1280x1024x24", nullptr };
        // Forked rather than spawned so that the server ends with this process, however it ends.
        const pid_t child = fork();
        if (child == 0)
        {
            prctl (PR_SET_PDEATHSIG, SIGTERM);
            close (ready[0]);
            const int quiet = open ("/dev/null", O_WRONLY);
            dup2 (quiet, 1);
            dup2 (quiet, 2);
            execvp ("Xvfb", const_cast<char**> (argv));
            _exit (127);
        }
        close (ready[1]);

        // The server writes its number and a newline once it accepts clients (it may take two
        // writes, and a pipe closed in between would end it), or closes the pipe unwritten when
        // it could not start (another server took the number first). The pipe stays open for
        // as long as the server lives.
        std::string written;
        if (child > 0)
        {
            char byte = 0;
            pollfd wait { ready[0], POLLIN, 0 };
            while (written.find ('\n') == std::string::npos && poll (&wait, 1, 20000) > 0 && read (ready[0], &byte, 1) == 1)
                written += byte;
        }
        if (child > 0 && ! written.empty() && written.back() == '\n' && std::atoi (written.c_str()) == number)
        {
            pid = child;
            name = display;
            readyPipe = ready[0];
            continue;
        }
        close (ready[0]);
        if (child > 0)
        {
            ::kill (child, SIGKILL);
            waitpid (child, nullptr, 0);
        }
    }
}

PrivateXServer::~PrivateXServer()
{
    kill();
}

void PrivateXServer::kill()
{
    if (pid <= 0)
        return;
    // As a desktop session ends: the server closes its clients' connections and its lock.
    ::kill (pid, SIGTERM);
    waitpid (pid, nullptr, 0);
    close (readyPipe);
    pid = -1;
}

} // namespace tv16::test
