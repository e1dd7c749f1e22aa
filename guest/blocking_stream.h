/*
 * Lets Beast read from and write to a plain descriptor, with a throwing and an error-code form of
 * each call. Both directions choose one buffer with first and pass a recv or send to transfer,
 * which turns the result into a byte count or a Boost error. A call may move fewer bytes than
 * asked for, so the caller repeats it until its message is complete.
 */
#pragma once

// A connected socket as Beast's blocking reads and writes want it. Its thread is its only user;
// the descriptor stays the caller's.

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace qb::guest {

class BlockingStream {
public:
    explicit BlockingStream(int fd) : fd_(fd) {}

    int fd() const { return fd_; }

    template <class Buffers>
    std::size_t read_some(const Buffers& buffers, boost::system::error_code& error)
    {
        const auto buffer =
            first(boost::asio::buffer_sequence_begin(buffers), boost::asio::buffer_sequence_end(buffers));
        return transfer([&] { return ::recv(fd_, buffer.data(), buffer.size(), 0); }, buffer.size(), error);
    }
    template <class Buffers>
    std::size_t read_some(const Buffers& buffers)
    {
        boost::system::error_code error;
        const auto done = read_some(buffers, error);
        if (error)
            throw boost::system::system_error(error);
        return done;
    }
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers, boost::system::error_code& error)
    {
        const boost::asio::const_buffer buffer =
            first(boost::asio::buffer_sequence_begin(buffers), boost::asio::buffer_sequence_end(buffers));
        return transfer([&] { return ::send(fd_, buffer.data(), buffer.size(), MSG_NOSIGNAL); }, buffer.size(), error);
    }
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers)
    {
        boost::system::error_code error;
        const auto done = write_some(buffers, error);
        if (error)
            throw boost::system::system_error(error);
        return done;
    }

private:
    // One recv or send takes a single range, so this picks the first buffer that holds bytes: with
    // sizes 0, 5 and 8 it is the 5-byte one, and the 8 bytes wait for a later call.
    template <class Iterator>
    static std::decay_t<decltype(*std::declval<Iterator>())> first(const Iterator& begin, const Iterator& end)
    {
        for (auto it = begin; it != end; ++it)
            if (boost::asio::buffer_size(*it) > 0)
                return *it;
        return {};
    }

    template <class Call>
    static std::size_t transfer(const Call& call, std::size_t size, boost::system::error_code& error)
    {
        error = {};
        // A recv of length 0 returns 0, which would be taken for the end of the stream below.
        if (size == 0)
            return 0;
        for (;;) {
            const auto done = call();
            if (done > 0)
                return static_cast<std::size_t>(done);
            if (done == 0) {
                error = boost::asio::error::eof;
                return 0;
            }
            // An interrupted call is repeated; any other errno reaches the caller, including the
            // EAGAIN of a socket timeout.
            if (errno != EINTR) {
                error.assign(errno, boost::system::system_category());
                return 0;
            }
        }
    }

    int fd_;
};

} // namespace qb::guest
