// Stand-in for the IOP host adapter and the IOP until the SIF/IOP units
// replace this file: no IOP thread, nothing to reset.

#include "neighbour_services.h"

class PS2IopHostAdapter {};
class IopFacade {};

template <>
void NeighbourDelete<PS2IopHostAdapter>::operator()(PS2IopHostAdapter* object) const noexcept {
  delete object;
}
template <>
void NeighbourDelete<IopFacade>::operator()(IopFacade* object) const noexcept {
  delete object;
}

Owned<PS2IopHostAdapter> makeIopHostAdapter(PS2Runtime*) { return Owned<PS2IopHostAdapter>(new PS2IopHostAdapter); }
Owned<IopFacade> makeIopFacade(PS2IopHostAdapter&) { return Owned<IopFacade>(new IopFacade); }
bool iopSyncWithIopThread(PS2IopHostAdapter&) { return false; }
void iopStopIopThread(PS2IopHostAdapter&) {}
void iopFacadeReset(IopFacade&) {}
