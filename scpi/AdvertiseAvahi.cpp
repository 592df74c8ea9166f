// The announcement through the Avahi daemon: the client library's own thread
// runs its events, so the server's loop needs to know nothing of it.
#include "Advertise.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include <stdexcept>

namespace dacbench::scpi {

// The address of this struct goes to Avahi as user data, so it must stay put and outlive the
// client. Once the loop runs, the callbacks use these fields on the library's thread.
struct Advertisement::State {
    std::string name;
    std::uint16_t port = 0;
    AvahiThreadedPoll *poll = nullptr;
    AvahiClient *client = nullptr;
    AvahiEntryGroup *group = nullptr;

    // Adds the service under `name` and commits it; called on the library's
    // thread (or in avahi_client_new, before it starts).
    void Publish(AvahiClient *c)
    {
        // Made once and reused, since a rename or a daemon restart leads back here. The client
        // comes as a parameter because avahi_client_new can call OnClient before `client` is
        // assigned.
        if (group == nullptr)
            group = avahi_entry_group_new(c, &State::OnGroup, this);
        if (group == nullptr)
            return;
        // Drops the entries of an earlier attempt, so the group holds one service, under the
        // current name.
        avahi_entry_group_reset(group);
        // A collision reported here is with a service the local daemon already has; one with
        // another host arrives later, through OnGroup. Both take the next name: after "bench #2"
        // comes "bench #3".
        if (avahi_entry_group_add_service(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                          static_cast<AvahiPublishFlags>(0), name.c_str(),
                                          kScpiServiceType, nullptr, nullptr, port,
                                          nullptr) == AVAHI_ERR_COLLISION) {
            Rename();
            Publish(c);
            return;
        }
        avahi_entry_group_commit(group);
    }

    // The name is taken on the network: the next one ("name #2").
    void Rename()
    {
        // Avahi allocates this string, so it goes back through avahi_free once `name` has its
        // copy.
        char *other = avahi_alternative_service_name(name.c_str());
        name = other;
        avahi_free(other);
    }

    static void OnGroup(AvahiEntryGroup *g, AvahiEntryGroupState state, void *data)
    {
        auto *self = static_cast<State *>(data);
        if (state == AVAHI_ENTRY_GROUP_COLLISION) {
            self->Rename();
            self->Publish(avahi_entry_group_get_client(g));
        }
    }

    static void OnClient(AvahiClient *c, AvahiClientState state, void *data)
    {
        auto *self = static_cast<State *>(data);
        if (state == AVAHI_CLIENT_S_RUNNING)
            self->Publish(c);
        else if ((state == AVAHI_CLIENT_S_COLLISION || state == AVAHI_CLIENT_S_REGISTERING) &&
                 self->group != nullptr)
            avahi_entry_group_reset(self->group); // published again once running
    }
};

Advertisement::Advertisement(const std::string &name, std::uint16_t port)
    : state_(std::make_unique<State>())
{
    state_->name = name;
    state_->port = port;
    state_->poll = avahi_threaded_poll_new();
    if (state_->poll == nullptr)
        throw std::runtime_error("Avahi's event loop could not be made");
    int error = 0;
    state_->client =
        avahi_client_new(avahi_threaded_poll_get(state_->poll), static_cast<AvahiClientFlags>(0),
                         &State::OnClient, state_.get(), &error);
    const bool made = state_->client != nullptr;
    if (!made || avahi_threaded_poll_start(state_->poll) < 0) {
        const std::string why = !made && error == AVAHI_ERR_NO_DAEMON
                                    ? "no Avahi daemon runs (avahi-daemon)"
                                : made ? std::string("Avahi's event loop could not start")
                                       : std::string("Avahi: ") + avahi_strerror(error);
        // A constructor that throws gets no destructor call, so the client and then its loop are
        // freed by hand; `state_` goes by itself.
        if (state_->client != nullptr)
            avahi_client_free(state_->client);
        avahi_threaded_poll_free(state_->poll);
        throw std::runtime_error(why);
    }
}

Advertisement::~Advertisement()
{
    // Stopping waits for the library's thread to end, so no callback runs during the frees below.
    // It must not be called from that thread itself.
    avahi_threaded_poll_stop(state_->poll);
    avahi_client_free(state_->client); // withdraws the service
    avahi_threaded_poll_free(state_->poll);
}

} // namespace dacbench::scpi
