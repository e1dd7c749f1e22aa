/*
 * Speaks QEMU's line-based JSON protocol over a local socket, as coroutines that wait without
 * blocking the thread. Opening retries until the socket accepts, checks the greeting and
 * negotiates capabilities; until that is done QEMU refuses other commands. Writers draw ids from
 * one shared counter, and a single reader hands out whole lines, from which a waiting command
 * picks the one with its own id.
 */
#include "platform/linux/qmp.h"

#include <algorithm>
#include <stdexcept>

#include <qcoro/qcoroiodevice.h>
#include <qcoro/qcorolocalsocket.h>

#include "platform/async/clock.h"

namespace qb::qemu {

using namespace std::chrono_literals;

// With "quit", 7 and null arguments the object holds just "execute" and "id": 7. The newline ends
// the message.
std::string commandLine(const std::string& command, std::int64_t id, const json::Value& arguments)
{
    json::Value message = {{"execute", command}, {"id", id}};
    if (!arguments.is_null())
        message["arguments"] = arguments;
    return message.dump() + "\n";
}

QCoro::Task<> QmpClient::open(std::string socketPath, std::chrono::milliseconds timeout)
{
    // QEMU binds its socket before it listens on it: in between, a connection is refused.
    MonotonicClock clock;
    const auto start = clock.now();
    for (;;) {
        socket_.setServerName(QString::fromStdString(socketPath)); // abort() forgets it
        // May reach zero or less after a slow try; the wait below is then raised to 1 ms, since a
        // negative timeout would mean no limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(timeout - (clock.now() - start));
        socket_.connectToServer(QIODevice::ReadWrite); // a refusal is known at once
        if (socket_.state() == QLocalSocket::ConnectingState)
            co_await qCoro(socket_).waitForConnected(std::max(left, 1ms));
        if (socket_.state() == QLocalSocket::ConnectedState)
            break;
        // Error and text are taken before abort() resets the socket for the next try.
        const auto error = socket_.error();
        const auto reason = socket_.errorString().toStdString();
        socket_.abort();
        const bool notListeningYet =
            error == QLocalSocket::ConnectionRefusedError || error == QLocalSocket::ServerNotFoundError;
        // The coming 10 ms pause counts too: with a timeout of 100 ms, a refusal after 90 ms
        // throws instead of sleeping.
        if (!notListeningYet || clock.now() - start + 10ms >= timeout)
            throw std::runtime_error("QMP: " + reason);
        co_await sleep(clock, 10ms);
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto greeting = co_await readMessage(deadline);
    if (!greeting.is_object() || !greeting.contains("QMP"))
        throw std::runtime_error("QMP: no greeting");
    co_await execute("qmp_capabilities", nullptr, timeout);
}

void QmpClient::send(const std::string& command)
{
    // Uses up an id although nobody waits for it, so a reply that does come matches no later
    // command and is skipped.
    const auto line = commandLine(command, nextId_++, nullptr);
    socket_.write(line.data(), static_cast<qint64>(line.size()));
    socket_.flush();
}

QCoro::Task<json::Value> QmpClient::execute(std::string command, json::Value arguments,
                                            std::chrono::milliseconds timeout)
{
    const auto id = nextId_++;
    const auto line = commandLine(command, id, arguments);
    socket_.write(line.data(), static_cast<qint64>(line.size()));
    socket_.flush();
    // Fixed once, before the loop, so that a stream of events cannot prolong the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto message = co_await readMessage(deadline);
        if (!message.is_object() || !message.contains("id") || message["id"] != id)
            continue; // an event, or the late answer to an earlier command
        if (message.contains("return"))
            co_return message["return"];
        std::string reason = "QMP " + command + ": ";
        if (message.contains("error") && message["error"].is_object() && message["error"].contains("desc") &&
            message["error"]["desc"].is_string())
            reason += message["error"]["desc"].get<std::string>();
        else
            reason += "failed";
        throw std::runtime_error(reason);
    }
}

QCoro::Task<json::Value> QmpClient::readMessage(std::chrono::steady_clock::time_point deadline)
{
    // Checked before connection and deadline: a whole line already buffered is still returned.
    while (!socket_.canReadLine()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (socket_.state() != QLocalSocket::ConnectedState)
            throw std::runtime_error("QMP: the connection ended");
        if (left <= 0ms)
            throw std::runtime_error("QMP: no answer in time");
        // Part of a line may wake this, so the result is ignored and the loop checks again.
        co_await qCoro(socket_).waitForReadyRead(left);
    }
    const auto line = socket_.readLine();
    auto message = json::tryParse(std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
    // A line that does not parse becomes null, which execute() skips and open() rejects as a
    // greeting.
    co_return message ? *message : json::Value();
}

} // namespace qb::qemu
