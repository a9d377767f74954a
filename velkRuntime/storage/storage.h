#pragma once
// velk_storage: disc and memory-card storage. What the unit offers, by header:
//   disc_names.h      the disc-name rules every reader of disc paths shares
//   iso_image.h       the shared read-only ISO 9660 image reader
//   storage_paths.h   the host folders and the mounted disc, as boot publishes them
//   open_file_table.h the open-file table behind the guest's file calls
//   cd_library.h      the EE CD/DVD library: search, sector reads, streaming
//   memory_card.h     memory cards in host folders, card listings, the save menu,
//                     and the IOP card service's road to them
//   virtual_cdvd.h    the IOP's CD drive and the ISO 9660 volume it synthesizes
// and, here, the binding of the unit's library handlers to their names.

#include <cstddef>
#include <string_view>
#include <vector>

namespace velk::storage {

// --- storage_handlers.cpp -------------------------------------------------------------
// Installs every library handler of this unit behind its row of the
// library-name table (once at start-up, before guest code runs). Returns the
// number of names installed.
size_t installStorageHandlers();
// The names installStorageHandlers binds.
std::vector<std::string_view> storageHandlerNames();

}  // namespace velk::storage
