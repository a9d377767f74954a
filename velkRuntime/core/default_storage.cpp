// Stand-in for the open-file table until the storage unit replaces this file.

#include "neighbour_services.h"

class OpenFileTable {
 public:
  int32_t nextDescriptor = 3;
};

template <>
void NeighbourDelete<OpenFileTable>::operator()(OpenFileTable* object) const noexcept {
  delete object;
}

Owned<OpenFileTable> makeOpenFileTable() { return Owned<OpenFileTable>(new OpenFileTable); }
