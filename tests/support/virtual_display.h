#pragma once

// A virtual X display of the test's own, from Xvfb, on the first free display number; it ends
// with the object, and every window on it with it. What the server said is kept for a failure's
// message.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace qb::test {

class VirtualDisplay {
public:
    VirtualDisplay()
    {
        char log[] = "/tmp/quillbarrow-xvfb-XXXXXX";
        const int logFile = ::mkostemp(log, O_CLOEXEC);
        if (logFile < 0)
            return;
        log_ = log;
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) {
            ::close(logFile);
            return;
        }
        server_ = ::fork();
        if (server_ == 0) {
            // Descriptor 3 tells the display's number once it serves.
            if (ready[1] == 3)
                ::fcntl(3, F_SETFD, 0);
            else
                ::dup2(ready[1], 3);
            ::dup2(logFile, STDERR_FILENO);
            // Access control is off: the display is the test's own and only on a local socket, and
            // a host whose interfaces the server cannot list would otherwise refuse local clients.
            ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-ac", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(logFile);
        ::close(ready[1]);
        char number[16] = {};
        const ssize_t got = ::read(ready[0], number, sizeof number - 1);
        ::close(ready[0]);
        if (got > 0)
            display_ = ":" + std::string(number, static_cast<std::size_t>(got - (number[got - 1] == '\n' ? 1 : 0)));
    }
    ~VirtualDisplay()
    {
        if (server_ > 0) {
            ::kill(server_, SIGKILL); // it has nothing to keep
            ::waitpid(server_, nullptr, 0);
        }
        if (!log_.empty())
            std::remove(log_.c_str());
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& name() const { return display_; }

    // What the server wrote to its standard error so far.
    std::string log() const
    {
        std::ostringstream text;
        text << std::ifstream(log_).rdbuf();
        return text.str();
    }

private:
    pid_t server_ = -1;
    std::string display_;
    std::string log_;
};

} // namespace qb::test
