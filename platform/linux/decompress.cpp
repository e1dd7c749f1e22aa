/*
 * Unpacks a gzip file by running the system's gzip as a child process and turning the stream from
 * its standard output into a file with holes. The parent reads one end of a pipe while the child
 * writes the other, then it reaps the child and judges both sides together. Failures up to the
 * fork throw std::system_error; a failed write or a failing gzip gives false, and the output may
 * then hold part of the data.
 */
#include "platform/decompress.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <system_error>
#include <vector>

#include "channel/unique_fd.h"
#include "platform/files.h"
#include "platform/linux/child_signals.h"
#include "shared/argument_vector.h"

namespace qb::decompress {
namespace {

[[noreturn]] void fail(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

bool runnable(const std::string& program)
{
    struct stat info{};
    return ::stat(program.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(program.c_str(), X_OK) == 0;
}

int waitFor(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

} // namespace

std::string gzipProgram()
{
    for (const char* program : {"/usr/bin/gzip", "/bin/gzip"}) {
        if (runnable(program))
            return program;
    }
    return {};
}

bool gunzipSparse(const std::string& source, int output)
{
    const std::string program = gzipProgram();
    if (program.empty()) {
        errno = ENOENT;
        fail("gzip");
    }
    // A relative name that begins with "-" would read as an option.
    const std::string path = source.starts_with('-') ? "./" + source : source;
    // Built before the fork, because the child must not allocate memory.
    const ArgumentVector argv({program, "-dc", path});

    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0)
        fail("pipe");
    UniqueFd reading(ends[0]);
    UniqueFd writing(ends[1]);
    const UniqueFd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (null.get() < 0)
        fail("/dev/null");

    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0)
        fail(program);
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec. The death signal follows this
        // thread, which waits for the child before it ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent ended before prctl took effect, no death signal will come, so the child
        // ends itself.
        if (::getppid() != parent)
            ::_exit(127);
        linux_host::unblockSignalsInChild();
        if (::dup2(writing.get(), STDOUT_FILENO) < 0 || ::dup2(null.get(), STDERR_FILENO) < 0)
            ::_exit(127);
        ::execv(argv.program(), argv.data());
        ::_exit(127);
    }
    // As long as the parent holds a write end, the reads in writeSparse would not see the end of
    // the data.
    writing.reset();
    bool written = true;
    try {
        files::writeSparse(reading.get(), output);
    } catch (const std::system_error&) {
        written = false;
        ::kill(child, SIGKILL);
    }
    reading.reset();
    const int status = waitFor(child);
    // A killed child has no exit code, and -1 from waitFor leaves its end unknown; both count as
    // failure.
    return written && status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace qb::decompress
