#pragma once

// A client of QEMU's machine protocol over its unix socket: one JSON object a line, read as whole
// lines; every command carries an id and its answer is the reply with that id. Events (which
// carry no id) are skipped. One command at a time.

#include <QLocalSocket>

#include <chrono>
#include <string>

#include <qcoro/qcorotask.h>

#include "shared/json.h"

namespace qb::qemu {

class QmpClient {
public:
    // Connects, also to a socket that is bound but not yet listening, within `timeout`, and leaves
    // the greeting behind (capabilities negotiated). Call from the main thread. Throws
    // std::runtime_error.
    QCoro::Task<> open(std::string socketPath, std::chrono::milliseconds timeout);

    // The "return" member of the reply. Throws std::runtime_error with QEMU's "error" description,
    // or when the connection ends or `timeout` passes first.
    QCoro::Task<json::Value> execute(std::string command, json::Value arguments = nullptr,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Sends a command without waiting for the reply (for "quit", which may never answer).
    void send(const std::string& command);

    bool connected() const { return socket_.state() == QLocalSocket::ConnectedState; }
    void close() { socket_.abort(); }

private:
    QCoro::Task<json::Value> readMessage(std::chrono::steady_clock::time_point deadline);

    QLocalSocket socket_;
    std::int64_t nextId_ = 1;
};

// One line of the protocol: the command with its id (and arguments unless null).
std::string commandLine(const std::string& command, std::int64_t id, const json::Value& arguments);

} // namespace qb::qemu
