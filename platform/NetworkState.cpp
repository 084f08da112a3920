// Whether the machine has a network connection: from the interface list (getifaddrs).
#include "platform/NetworkState.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

// Stops at the first interface that is not loopback, has an IPv4 or IPv6 address, and is both up
// and running. False when getifaddrs fails.
bool IsNetworkConnected()
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool connected = false;
    for (const ifaddrs *entry = list; entry && !connected; entry = entry->ifa_next) {
        // Entries with no address are skipped.
        if (!entry->ifa_addr || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        const int family = entry->ifa_addr->sa_family;
        connected = (family == AF_INET || family == AF_INET6) && (entry->ifa_flags & IFF_UP) &&
                    (entry->ifa_flags & IFF_RUNNING);
    }
    freeifaddrs(list);
    return connected;
}
