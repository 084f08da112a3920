// Whether the machine has a network connection at all: an interface other than loopback that is up,
// running and has an IPv4 or IPv6 address. Says nothing about whether a given site can be reached.
#pragma once

bool IsNetworkConnected();
