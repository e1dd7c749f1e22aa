/*
 * Publishes records and services and looks up names through the Avahi daemon, with a separate
 * client for each publication and each lookup. One polling thread serves all clients of a
 * discovery; other threads touch Avahi only with that thread's lock held. Registration replies
 * travel from the polling thread to the main thread as posted jobs. Lookups block their caller on
 * a condition variable for at most lookupTime_, then free the client before their local state
 * goes. Publications share ownership of the polling thread, so they may outlive the discovery that
 * made them.
 */
#include "platform/linux/avahi_discovery.h"

#include "platform/async/main_thread.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/defs.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <utility>

namespace qb::linux_host {

// The thread that runs every Avahi client of one discovery. Avahi calls back on it with its lock
// held, so whoever takes the lock knows that no callback is running.
class AvahiDiscovery::Poll {
public:
    // When the thread cannot be created or started, poll_ stays null. newClient() then returns no
    // client, and each operation reports its ordinary failure.
    Poll() : poll_(avahi_threaded_poll_new())
    {
        if (poll_ != nullptr && avahi_threaded_poll_start(poll_) < 0) {
            avahi_threaded_poll_free(poll_);
            poll_ = nullptr;
        }
    }
    Poll(const Poll&) = delete;
    Poll& operator=(const Poll&) = delete;
    // Runs when the last owner, the discovery or a publication, lets go. The thread must be
    // stopped before its poll object is freed, and stopping must happen without the lock held.
    ~Poll()
    {
        if (poll_ != nullptr) {
            avahi_threaded_poll_stop(poll_);
            avahi_threaded_poll_free(poll_);
        }
    }

    // A client of its own, or nullptr when the daemon cannot be reached. Call with the lock held.
    AvahiClient* newClient()
    {
        if (poll_ == nullptr)
            return nullptr;
        int error = 0;
        // No flags are passed, so creation fails while the daemon is not running instead of
        // waiting for it. The error code is dropped, because callers only need to know whether
        // there is a client.
        return avahi_client_new(avahi_threaded_poll_get(poll_), AvahiClientFlags{}, ignoreClientState, nullptr, &error);
    }

    // Holds the polling thread's lock for one scope. It accepts a Poll without a thread, so
    // callers can lock first and learn of the failure from newClient().
    class Locked {
    public:
        explicit Locked(Poll& poll) : poll_(poll.poll_)
        {
            if (poll_ != nullptr)
                avahi_threaded_poll_lock(poll_);
        }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;
        ~Locked()
        {
            if (poll_ != nullptr)
                avahi_threaded_poll_unlock(poll_);
        }

    private:
        AvahiThreadedPoll* poll_;
    };

private:
    static void ignoreClientState(AvahiClient*, AvahiClientState, void*) {}

    AvahiThreadedPoll* poll_;
};

namespace {

// One client connection and what it published; freeing the client withdraws all of it.
class ClientPublication : public Publication {
public:
    // Takes over `client` and keeps the polling thread running for as long as the publication
    // exists.
    ClientPublication(std::shared_ptr<AvahiDiscovery::Poll> poll, AvahiClient* client)
        : poll_(std::move(poll))
        , client_(client)
    {
    }
    ~ClientPublication() override { release(); }

protected:
    // Frees the client, which withdraws what it published; no callback of it runs afterwards.
    void release()
    {
        // Taking the lock waits for a running callback to end. The pointer is cleared as the
        // client is freed, so a second call does nothing: ServicePublication's destructor releases
        // first, and the base destructor then calls this again.
        const AvahiDiscovery::Poll::Locked locked(*poll_);
        if (client_ != nullptr)
            avahi_client_free(std::exchange(client_, nullptr));
    }

private:
    std::shared_ptr<AvahiDiscovery::Poll> poll_;
    AvahiClient* client_;
};

// The state a service registration shares with its replies on their way to the main thread.
struct Registration {
    std::function<void(ServiceReply)> reply;
    ServiceRecord service;
    // Read by the posted job and cleared by the publication's destructor, both on the main thread,
    // so it needs no lock.
    bool alive = true; // main thread only
};

class ServicePublication final : public ClientPublication {
public:
    // `context` is a heap-allocated shared pointer because Avahi keeps its raw address as the
    // callback argument. Moving the unique_ptr into this object leaves that address unchanged.
    ServicePublication(std::shared_ptr<AvahiDiscovery::Poll> poll, AvahiClient* client,
                       std::unique_ptr<std::shared_ptr<Registration>> context)
        : ClientPublication(std::move(poll), client)
        , context_(std::move(context))
    {
    }
    // The client goes first: until it is freed, Avahi may call back with the context.
    ~ServicePublication() override
    {
        // Left to the base destructor, the client would be freed only after context_ was already
        // gone. Releasing stops new callbacks, but a reply may already be queued for the main
        // thread; clearing `alive` makes that job do nothing.
        release();
        (*context_)->alive = false;
    }

    // Called by Avahi on its thread. The context is the registration's shared state, which lives
    // as long as the client.
    static void groupChanged(AvahiEntryGroup* group, AvahiEntryGroupState state, void* context)
    {
        // Error 0 is kept only for the established state. States on the way there, such as
        // registering, return without a reply.
        ServiceReply reply;
        if (state == AVAHI_ENTRY_GROUP_COLLISION)
            reply.error = AVAHI_ERR_COLLISION;
        else if (state == AVAHI_ENTRY_GROUP_FAILURE)
            reply.error = avahi_client_errno(avahi_entry_group_get_client(group));
        else if (state != AVAHI_ENTRY_GROUP_ESTABLISHED)
            return;
        const auto& registration = *static_cast<std::shared_ptr<Registration>*>(context);
        if (reply.error == 0) {
            // Names are never changed, so the service stands under the names it was given.
            reply.name = registration->service.name;
            reply.type = registration->service.type;
            reply.domain = registration->service.domain;
        }
        // The job captures a copy of the shared pointer, so the state lasts until the job has run
        // even if the publication is destroyed meanwhile. Posting also means the polling thread
        // never waits for the main thread, which may itself be waiting for the lock in release().
        async::postToMainThread([registration, reply] {
            if (registration->alive)
                registration->reply(reply);
        });
    }

private:
    std::unique_ptr<std::shared_ptr<Registration>> context_;
};

// What a record browser found for one name, until it has asked the network once.
struct Lookup {
    // Guards the fields below, which the polling thread fills while the caller of resolveIPv4
    // waits. The object lives on that caller's stack.
    std::mutex mutex;
    std::condition_variable changed;
    // A set, because the same address can be reported on several interfaces; each text is kept
    // once, in sorted order.
    std::set<std::string> addresses;
    bool finished = false;
    bool failed = false;

    static void browsed(AvahiRecordBrowser*, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event, const char*,
                        uint16_t, uint16_t, const void* data, size_t size, AvahiLookupResultFlags, void* context)
    {
        auto& lookup = *static_cast<Lookup*>(context);
        const std::lock_guard lock(lookup.mutex);
        char text[INET_ADDRSTRLEN] = {};
        const bool address = size == 4 && ::inet_ntop(AF_INET, data, text, sizeof text) != nullptr;
        switch (event) {
        case AVAHI_BROWSER_NEW:
            if (address)
                lookup.addresses.insert(text);
            break;
        case AVAHI_BROWSER_REMOVE:
            if (address)
                lookup.addresses.erase(text);
            break;
        case AVAHI_BROWSER_ALL_FOR_NOW:
            lookup.finished = true;
            break;
        case AVAHI_BROWSER_FAILURE:
            // A failure also counts as finished, so the waiter wakes at once instead of sitting
            // out the whole lookup time.
            lookup.failed = lookup.finished = true;
            break;
        // Only the cached answers have been delivered at this point; answers from the network may
        // still follow, so the wait goes on.
        case AVAHI_BROWSER_CACHE_EXHAUSTED:
            break;
        }
        lookup.changed.notify_all();
    }
};

// Where one service is served, once the daemon has found it.
struct ServiceLookup {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<ServiceAddress> found;
    bool finished = false;

    static void resolved(AvahiServiceResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char*,
                         const char*, const char*, const char*, const AvahiAddress* address, uint16_t port,
                         AvahiStringList*, AvahiLookupResultFlags, void* context)
    {
        auto& lookup = *static_cast<ServiceLookup*>(context);
        const std::lock_guard lock(lookup.mutex);
        // The resolver keeps running until its client is freed and may report again. The first
        // event decides, and later ones are ignored.
        if (lookup.finished)
            return;
        char text[AVAHI_ADDRESS_STR_MAX] = {};
        // A resolver failure or an address that is not IPv4 leaves `found` empty but still ends
        // the wait, so the caller gets none without using up its time.
        if (event == AVAHI_RESOLVER_FOUND && address != nullptr && address->proto == AVAHI_PROTO_INET &&
            avahi_address_snprint(text, sizeof text, address) != nullptr)
            lookup.found = ServiceAddress{.address = text, .port = port};
        lookup.finished = true;
        lookup.changed.notify_all();
    }
};

} // namespace

AvahiDiscovery::AvahiDiscovery(std::chrono::milliseconds lookupTime)
    : poll_(std::make_shared<Poll>())
    , lookupTime_(lookupTime)
{
}

AvahiDiscovery::~AvahiDiscovery() = default;

unsigned AvahiDiscovery::interfaceIndex(const std::string& name) const
{
    // Both an empty name and a name the system does not know give 0.
    return name.empty() ? 0 : ::if_nametoindex(name.c_str());
}

std::unique_ptr<Publication> AvahiDiscovery::publishHost(const HostRecord& record)
{
    AvahiClient* client = nullptr;
    {
        // The lock is held from creating the client to the commit, so the polling thread handles
        // no event of a half-built group.
        const Poll::Locked locked(*poll_);
        client = poll_->newClient();
        if (client == nullptr)
            return nullptr;
        // The group has no callback, so a non-null result means that the daemon took the request.
        // The conditions below run in order and stop at the first failure; freeing the client then
        // frees the group too.
        AvahiEntryGroup* group = avahi_entry_group_new(client, nullptr, nullptr);
        if (group == nullptr ||
            avahi_entry_group_add_record(group, static_cast<AvahiIfIndex>(record.interfaceIndex), AVAHI_PROTO_INET,
                                         AVAHI_PUBLISH_UNIQUE, record.hostName.c_str(), AVAHI_DNS_CLASS_IN,
                                         AVAHI_DNS_TYPE_A, record.timeToLive, record.address.data(),
                                         record.address.size()) < 0 ||
            avahi_entry_group_commit(group) < 0) {
            avahi_client_free(client);
            return nullptr;
        }
    }
    return std::make_unique<ClientPublication>(poll_, client);
}

std::unique_ptr<Publication> AvahiDiscovery::registerService(const ServiceRecord& service,
                                                             std::function<void(ServiceReply)> reply)
{
    // Made before the client, since Avahi gets its address together with the group. On every early
    // return the client is freed or was never created, so nothing refers to the context when it is
    // destroyed.
    auto context = std::make_unique<std::shared_ptr<Registration>>(
        std::make_shared<Registration>(Registration{.reply = std::move(reply), .service = service}));
    AvahiClient* client = nullptr;
    {
        const Poll::Locked locked(*poll_);
        client = poll_->newClient();
        if (client == nullptr)
            return nullptr;
        AvahiEntryGroup* group = avahi_entry_group_new(client, ServicePublication::groupChanged, context.get());
        if (group == nullptr ||
            avahi_entry_group_add_service(group, static_cast<AvahiIfIndex>(service.interfaceIndex), AVAHI_PROTO_UNSPEC,
                                          AvahiPublishFlags{}, service.name.c_str(), service.type.c_str(),
                                          service.domain.c_str(), service.host.c_str(), service.port, nullptr) < 0 ||
            avahi_entry_group_commit(group) < 0) {
            avahi_client_free(client); // no callback after this
            (*context)->alive = false;
            return nullptr;
        }
    }
    return std::make_unique<ServicePublication>(poll_, client, std::move(context));
}

std::optional<std::vector<std::string>> AvahiDiscovery::resolveIPv4(const std::string& name) const
{
    Lookup lookup;
    AvahiClient* client = nullptr;
    {
        const Poll::Locked locked(*poll_);
        client = poll_->newClient();
        if (client == nullptr)
            return std::nullopt;
        if (avahi_record_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, name.c_str(), AVAHI_DNS_CLASS_IN,
                                     AVAHI_DNS_TYPE_A, AvahiLookupFlags{}, Lookup::browsed, &lookup) == nullptr) {
            avahi_client_free(client);
            return std::nullopt;
        }
    }
    // The wait starts after the polling lock is released. Callbacks run under that lock, so
    // holding it here would keep every answer out until the time ran out.
    std::unique_lock lock(lookup.mutex);
    lookup.changed.wait_for(lock, lookupTime_, [&] { return lookup.finished; });
    const bool answered = lookup.finished && !lookup.failed;
    std::vector<std::string> addresses(lookup.addresses.begin(), lookup.addresses.end());
    // Must be released before the polling lock is taken. A callback holds the polling lock and
    // then takes this mutex; taking them here in the opposite order could deadlock.
    lock.unlock();
    {
        const Poll::Locked locked(*poll_);
        avahi_client_free(client); // no callback after this
    }
    // A finished lookup without addresses returns an empty list, while one that failed or timed
    // out without addresses returns none. Addresses that came in before a failure or time-out are
    // still returned.
    if (!answered && addresses.empty())
        return std::nullopt;
    return addresses;
}

} // namespace qb::linux_host

namespace qb::linux_host {

std::optional<ServiceAddress> AvahiDiscovery::resolveService(const std::string& name, const std::string& type,
                                                             const std::string& domain) const
{
    ServiceLookup lookup;
    AvahiClient* client = nullptr;
    {
        const Poll::Locked locked(*poll_);
        client = poll_->newClient();
        if (client == nullptr)
            return std::nullopt;
        // Any interface and either protocol may carry the query, but the address asked for is
        // IPv4, the one kind that resolved() accepts.
        if (avahi_service_resolver_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, name.c_str(), type.c_str(),
                                       domain.c_str(), AVAHI_PROTO_INET, AvahiLookupFlags{}, ServiceLookup::resolved,
                                       &lookup) == nullptr) {
            avahi_client_free(client);
            return std::nullopt;
        }
    }
    std::unique_lock lock(lookup.mutex);
    lookup.changed.wait_for(lock, lookupTime_, [&] { return lookup.finished; });
    // Copied under the mutex; still empty after a time-out. As in resolveIPv4, the mutex is let go
    // before the polling lock is taken, and the client is freed before `lookup` leaves the stack.
    auto found = lookup.found;
    lock.unlock();
    {
        const Poll::Locked locked(*poll_);
        avahi_client_free(client); // no callback after this
    }
    return found;
}

} // namespace qb::linux_host
