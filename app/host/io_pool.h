#pragma once

// The threads that a relay or a forwarder works on: one event loop per thread. A session stays
// on the loop it was given, so its work never hops between threads, and sessions spread over
// the loops, so that one busy stream takes one thread and the others serve the rest.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace qb {

class IOPool {
public:
    using Executor = boost::asio::io_context::executor_type;

    // One loop per core, at least two and at most sixteen. Nothing runs before start().
    IOPool();
    // Stops every loop and joins its thread.
    ~IOPool();
    IOPool(const IOPool&) = delete;
    IOPool& operator=(const IOPool&) = delete;

    // Starts one thread per loop. SIGPIPE is blocked on them: a write into a socket whose peer
    // has gone fails with EPIPE, also where a call cannot be told to send without the signal.
    void start();
    // Lets each loop end once it runs out of work.
    void release();
    // Ends every loop at once and joins the threads; work that did not run is dropped later,
    // with the pool.
    void join();

    // The first loop, for the owner's own bookkeeping.
    Executor control() { return contexts_.front()->get_executor(); }
    // The loop for a new session, in turn. Not thread-safe: the owner makes its calls one at a time.
    Executor next();

private:
    std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
    std::vector<boost::asio::executor_work_guard<Executor>> work_;
    std::vector<std::thread> threads_;
    std::size_t turn_ = 0;
};

} // namespace qb
