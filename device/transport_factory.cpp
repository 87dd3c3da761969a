/*
 * Builds the transport object for the requested kind; the non-throwing new turns a failed
 * allocation into a null pointer and result 0.
 */
#include "device/transport_factory.h"

#include <new>

#include "device/transport_mass_storage.h"
#include "device/transport_wpd.h"

int CreateTransport(ITransport*& out, int kind, ITransportOwner* owner) {
    out = nullptr;
    if (!owner) return 0;
    if (kind == TransportKind_MassStorage)
        out = new (std::nothrow) CTransportMassStorage(owner);
    else if (kind == TransportKind_PortableDevice)
        out = new (std::nothrow) CTransportWPD(owner);
    return out ? 1 : 0;
}
