/*
 * Keeps several event loops, each run by a single thread; the work guards made with them keep an
 * idle loop from ending before release() or join().
 */
#include "app/host/io_pool.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>

namespace qb {

IOPool::IOPool()
{
    // An unknown core count reads as 0 and becomes 2; 64 cores give 16.
    const unsigned loops = std::clamp(std::thread::hardware_concurrency(), 2u, 16u);
    for (unsigned i = 0; i < loops; ++i) {
        contexts_.push_back(std::make_unique<boost::asio::io_context>(1));
        work_.emplace_back(contexts_.back()->get_executor());
    }
}

IOPool::~IOPool()
{
    join();
}

void IOPool::start()
{
    for (auto& context : contexts_) {
        threads_.emplace_back([io = context.get()] {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            io->run();
        });
    }
}

void IOPool::release()
{
    work_.clear();
}

void IOPool::join()
{
    for (auto& context : contexts_)
        context->stop();
    for (auto& thread : threads_)
        thread.join();
    threads_.clear();
}

IOPool::Executor IOPool::next()
{
    // Advancing first gives four loops the order 1, 2, 3, 0, so the loop of control() gets a
    // session last.
    turn_ = (turn_ + 1) % contexts_.size();
    return contexts_[turn_]->get_executor();
}

} // namespace qb
