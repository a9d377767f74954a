// Binds this unit's library handlers to their rows of the library-name table.

#include "storage/cd_library.h"
#include "storage/memory_card.h"
#include "storage/storage.h"

#include "core/handler_names.h"

#include <iterator>

namespace velk::storage {
namespace {

// Pairs each library name with the function that answers it, in one constant table that serves
// both functions below. Installation walks the table and passes each pair to the library-name
// table, counting those it accepts; the name listing walks the same rows without installing
// anything. Because both read one table, a row added or removed changes the two together. Neither
// function keeps state of its own, so the names can be listed before or after installation.
struct Installation {
  // Points to a string literal, which lives as long as the program, so views of it never dangle.
  const char* name;
  GuestFunction handler;
};

// One token yields both the text and the function address, so the two cannot drift apart:
// VELK_STORAGE(sceCdRead) becomes the pair "sceCdRead" and &ps2_stubs::sceCdRead. A name with no
// such function declared does not compile.
#define VELK_STORAGE(name) \
  { #name, &ps2_stubs::name }

// A handler missing from this list is neither installed nor reported, even if it is defined. The
// spelling of each row is also the lookup key, so correcting an odd one such as mcSetTyepWriteMode
// here alone would change the name that is looked up.
const Installation kInstallations[] = {
    // CD/DVD library
    VELK_STORAGE(sceCdApplyNCmd),
    VELK_STORAGE(sceCdBreak),
    VELK_STORAGE(sceCdCallback),
    VELK_STORAGE(sceCdChangeThreadPriority),
    VELK_STORAGE(sceCdDelayThread),
    VELK_STORAGE(sceCdDiskReady),
    VELK_STORAGE(sceCdGetDiskType),
    VELK_STORAGE(sceCdGetError),
    VELK_STORAGE(sceCdGetReadPos),
    VELK_STORAGE(sceCdGetToc),
    VELK_STORAGE(sceCdInit),
    VELK_STORAGE(sceCdInitEeCB),
    VELK_STORAGE(sceCdIntToPos),
    VELK_STORAGE(sceCdMmode),
    VELK_STORAGE(sceCdNcmdDiskReady),
    VELK_STORAGE(sceCdPause),
    VELK_STORAGE(sceCdPosToInt),
    VELK_STORAGE(sceCdRead),
    VELK_STORAGE(sceCdReadChain),
    VELK_STORAGE(sceCdReadClock),
    VELK_STORAGE(sceCdSearchFile),
    VELK_STORAGE(sceCdSeek),
    VELK_STORAGE(sceCdStInit),
    VELK_STORAGE(sceCdStPause),
    VELK_STORAGE(sceCdStRead),
    VELK_STORAGE(sceCdStResume),
    VELK_STORAGE(sceCdStSeek),
    VELK_STORAGE(sceCdStSeekF),
    VELK_STORAGE(sceCdStStart),
    VELK_STORAGE(sceCdStStat),
    VELK_STORAGE(sceCdStStop),
    VELK_STORAGE(sceCdStandby),
    VELK_STORAGE(sceCdStatus),
    VELK_STORAGE(sceCdStop),
    VELK_STORAGE(sceCdStream),
    VELK_STORAGE(sceCdSync),
    VELK_STORAGE(sceCdSyncS),
    VELK_STORAGE(sceCdTrayReq),
    // Memory-card library
    VELK_STORAGE(sceMcChangeThreadPriority),
    VELK_STORAGE(sceMcChdir),
    VELK_STORAGE(sceMcClose),
    VELK_STORAGE(sceMcDelete),
    VELK_STORAGE(sceMcEnd),
    VELK_STORAGE(sceMcFlush),
    VELK_STORAGE(sceMcFormat),
    VELK_STORAGE(sceMcGetDir),
    VELK_STORAGE(sceMcGetEntSpace),
    VELK_STORAGE(sceMcGetInfo),
    VELK_STORAGE(sceMcGetSlotMax),
    VELK_STORAGE(sceMcInit),
    VELK_STORAGE(sceMcMkdir),
    VELK_STORAGE(sceMcOpen),
    VELK_STORAGE(sceMcRead),
    VELK_STORAGE(sceMcRename),
    VELK_STORAGE(sceMcSeek),
    VELK_STORAGE(sceMcSetFileInfo),
    VELK_STORAGE(sceMcSync),
    VELK_STORAGE(sceMcUnformat),
    VELK_STORAGE(sceMcWrite),
    VELK_STORAGE(mceGetInfoApdx),
    VELK_STORAGE(mceIntrReadFixAlign),
    VELK_STORAGE(mceStorePwd),
    // The game's save-menu library
    VELK_STORAGE(mcCallMessageTypeSe),
    VELK_STORAGE(mcCheckReadStartConfigFile),
    VELK_STORAGE(mcCheckReadStartSaveFile),
    VELK_STORAGE(mcCheckWriteStartConfigFile),
    VELK_STORAGE(mcCheckWriteStartSaveFile),
    VELK_STORAGE(mcCreateConfigInit),
    VELK_STORAGE(mcCreateFileSelectWindow),
    VELK_STORAGE(mcCreateIconInit),
    VELK_STORAGE(mcCreateSaveFileInit),
    VELK_STORAGE(mcDispFileName),
    VELK_STORAGE(mcDispFileNumber),
    VELK_STORAGE(mcDispWindowCurSol),
    VELK_STORAGE(mcDispWindowFoundtion),
    VELK_STORAGE(mcDisplayFileSelectWindow),
    VELK_STORAGE(mcDisplaySelectFileInfo),
    VELK_STORAGE(mcDisplaySelectFileInfoMesCount),
    VELK_STORAGE(mcGetConfigCapacitySize),
    VELK_STORAGE(mcGetFileSelectWindowCursol),
    VELK_STORAGE(mcGetFreeCapacitySize),
    VELK_STORAGE(mcGetIconCapacitySize),
    VELK_STORAGE(mcGetIconFileCapacitySize),
    VELK_STORAGE(mcGetPortSelectDirInfo),
    VELK_STORAGE(mcGetSaveFileCapacitySize),
    VELK_STORAGE(mcGetStringEnd),
    VELK_STORAGE(mcMoveFileSelectWindowCursor),
    VELK_STORAGE(mcNewCreateConfigFile),
    VELK_STORAGE(mcNewCreateIcon),
    VELK_STORAGE(mcNewCreateSaveFile),
    VELK_STORAGE(mcReadIconData),
    VELK_STORAGE(mcReadStartConfigFile),
    VELK_STORAGE(mcReadStartSaveFile),
    VELK_STORAGE(mcSelectFileInfoInit),
    VELK_STORAGE(mcSelectSaveFileCheck),
    VELK_STORAGE(mcSetFileSelectWindowCursol),
    VELK_STORAGE(mcSetFileSelectWindowCursolInit),
    VELK_STORAGE(mcSetStringSaveFile),
    VELK_STORAGE(mcSetTyepWriteMode),
    VELK_STORAGE(mcWriteIconData),
    VELK_STORAGE(mcWriteStartConfigFile),
    VELK_STORAGE(mcWriteStartSaveFile),
};

#undef VELK_STORAGE

}  // namespace

// A refused name does not stop the loop; it is only left out of the count. The result equals the
// size of storageHandlerNames() exactly when every row was accepted, so comparing the two shows
// whether any binding failed.
size_t installStorageHandlers() {
  size_t installed = 0;
  for (const Installation& entry : kInstallations)
    if (installHandlerImplementation(HandlerList::Library, entry.name, entry.handler)) ++installed;
  return installed;
}

std::vector<std::string_view> storageHandlerNames() {
  std::vector<std::string_view> names;
  names.reserve(std::size(kInstallations));
  // Each view refers to the literal in the table and copies no characters, so the views may
  // outlive the returned vector. The names come in table order, and they include rows that
  // installation refused.
  for (const Installation& entry : kInstallations) names.emplace_back(entry.name);
  return names;
}

}  // namespace velk::storage
