// What the platform factories (transport_factory_posix.cpp,
// transport_factory_win.cpp) share with the common one.
#ifndef KORVI_TRANSPORT_FACTORY_INTERNAL_H
#define KORVI_TRANSPORT_FACTORY_INTERNAL_H

// True when the caller's storage has the alignment every transport needs.
bool transport_storage_aligned(const void* storage);

#endif
