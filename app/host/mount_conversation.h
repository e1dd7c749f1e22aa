#pragma once

// What both mount servers do with a connection once they have let it in: read one request,
// have the runtime's prepare operation do the work on the main thread, and write one reply.
// The servers differ in how connections arrive, how many they serve at once and in one text.

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "app/host/descriptor.h"
#include "shared/terminal_mount.h"

namespace qb {

// The work behind every request. It runs on the main thread and throws an error whose
// description is meant for the requester.
using MountPrepare = std::function<QCoro::Task<>(TerminalMountRequest request)>;

// The connections one server serves. Thread-safe.
class MountConversations : public std::enable_shared_from_this<MountConversations> {
public:
    struct Rules {
        std::size_t maximumConnections;  // served at once
        std::string tooManyBinds;        // the reply to a request of more than 256 binds
        std::chrono::seconds timeout{5}; // bounds each read and write of a connection
    };

    // A request of more binds than this is refused without calling prepare.
    static constexpr std::size_t maximumBinds = 256;

    // `released`, when given, is called after each connection has been released, while the
    // server has not stopped; it must not block and never runs once stop() has returned.
    MountConversations(Rules rules, MountPrepare prepare, std::function<void()> released = {});

    // Takes the connection and serves it, unless the server has stopped or serves its maximum
    // already; then it is closed at once, nothing sent, and the answer is false.
    bool admit(UniqueFd connection);

    // Whether admit() would take another connection now.
    bool hasRoom() const;

    // Refuses every later connection and shuts the open ones down, so that their pending read or
    // write fails; each is answered if it can be, and released as usual.
    void stop();

    std::size_t served() const;

private:
    static QCoro::Task<> serve(std::shared_ptr<MountConversations> self, int fd);
    void release(int fd);

    const Rules rules_;
    const MountPrepare prepare_;
    const std::function<void()> released_;
    mutable std::mutex lock_;
    std::unordered_map<int, UniqueFd> connections_; // under lock_
    bool stopped_ = false;                          // under lock_
};

} // namespace qb
