#pragma once

// A virtual X display of the test's own, from Xvfb, on the first free display number; it ends
// with the object, and every window on it with it. What the server said is kept for a failure's
// message.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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
            ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(logFile);
        ::close(ready[1]);
        // The server writes the number and its line feed apart, and ends when it cannot write the
        // second: the pipe stays open until the line is whole.
        std::string number;
        char c = 0;
        ssize_t got = 0;
        while (number.size() < 16 && ((got = ::read(ready[0], &c, 1)) > 0 || (got < 0 && errno == EINTR))) {
            if (got <= 0)
                continue;
            if (c == '\n')
                break;
            number.push_back(c);
        }
        ::close(ready[0]);
        if (c == '\n' && !number.empty())
            display_ = ":" + number;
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
