// Making the transport for a player that discovery found.
#pragma once

#include "device/itransport.h"

// Whoever owns the current transport; the transports read the device location
// through it: the player's mount folder with its trailing "/", or "ZUMAPOD/"
// for a portable device. Called from the window's and the job's threads.
class ITransportOwner {
public:
    virtual ~ITransportOwner() = default;
    virtual XpString DeviceLocationText() const = 0;
};

// out is set to null first. Kind 0 makes the mass-storage transport, kind 1 the
// portable-device one, both bound to owner; 1 when an object was made, 0 for
// another kind or a null owner. Creating does not connect (see Open).
int CreateTransport(ITransport*& out, int kind, ITransportOwner* owner);
