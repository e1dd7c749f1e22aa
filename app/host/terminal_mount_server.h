#pragma once

// TerminalMountServer answers the terminal companion: before a Docker command typed in a
// terminal runs, the companion asks over "terminal-mounts.sock" for the host folders it binds.
// The server accepts processes of the app's own user only, serves at most 8 connections at a
// time (while 8 are served it accepts none, and further ones wait in the listen backlog until
// one ends), reads one request from each, lets the runtime's prepare operation do the work on the
// main thread and writes one reply. It decides nothing about shares itself.

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/host/mount_conversation.h"

namespace qb {

class TerminalMountServer {
public:
    static constexpr std::size_t maximumConnections = 8;

    // Opens nothing yet. `timeout` bounds every read and write of a connection.
    explicit TerminalMountServer(std::string path, std::chrono::seconds timeout = std::chrono::seconds(5));
    // Stops.
    ~TerminalMountServer();
    TerminalMountServer(const TerminalMountServer&) = delete;
    TerminalMountServer& operator=(const TerminalMountServer&) = delete;

    // Replaces a stale file at the path, binds, makes the socket 0600 and only then listens;
    // returns when it listens. Throws AppFailure "Terminal-Mount-Socket konnte nicht erstellt
    // werden.", "Terminal-Mount-Socket-Pfad ist zu lang." or "Terminal-Mount-Socket konnte nicht
    // geöffnet werden."; a failed start leaves nothing open. Called once.
    void start(MountPrepare prepare);

    // Any thread, any number of times. Stops accepting and closes the listener once the accept
    // loop has let go of it, shuts open connections down (each is answered if it can be, and
    // released), and removes the socket file.
    void stop();

    const std::string& path() const { return path_; }
    // Connections being served.
    std::size_t served() const;

private:
    struct Listener;

    const std::string path_;
    const std::chrono::seconds timeout_;
    std::shared_ptr<MountConversations> conversations_;
    std::unique_ptr<Listener> listener_;
    std::mutex lock_;
    bool stopped_ = false; // under lock_
};

} // namespace qb
