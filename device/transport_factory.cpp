#include "device/transport_factory.h"

#include <new>

#include "device/transport_mass_storage.h"

int CreateTransport(ITransport*& out, int kind, ITransportOwner* owner) {
    out = nullptr;
    if (!owner) return 0;
    if (kind == TransportKind_MassStorage) out = new (std::nothrow) CTransportMassStorage(owner);
    // The portable-device transport is not built on this platform yet.
    return out ? 1 : 0;
}
