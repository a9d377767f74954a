#pragma once
// A player camera laid out in guest memory as the game keeps it: the race
// view holder, the camera's set with a TV container (a replay-camera list and
// a TV camera as entries) and a driving object with its list. Cases share one
// 64 MB image unless they pass their own (a runtime's RAM).
#include <game/cameras.h>
#include <game/game_layer.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace velk::game {

using namespace camera;

struct CameraMemory {
  // One guest image for every case (64 MB is slow to clear); each case lays
  // its records afresh over the region they live in.
  static uint8_t* sharedImage() {
    static std::vector<uint8_t> image(kGuestWindowMask + 1 + 64);
    return image.data();
  }
  uint8_t* rdram;
  static constexpr uint32_t kRegionBegin = 0x20'0000, kRegionEnd = 0x28'0000;
  static constexpr uint32_t kHolder = 0x20'0000, kWord = 0x20'0100, kCamera = 0x21'0000, kArray = 0x22'0000;
  static constexpr uint32_t kTv = 0x23'0000, kEntries = 0x23'1000, kReplay = 0x24'0000, kTvCamera = 0x25'0000;
  static constexpr uint32_t kDriving = 0x26'0000, kDrivingListAt = 0x27'0000;

  void put(uint32_t address, uint32_t value) { guestWrite32(rdram, address, value); }
  // A camera list of `count` cameras at `list`, its vector beside it.
  void cameraList(uint32_t list, uint32_t count, uint32_t current) {
    put(list + kListBegin, list + 0x400);
    put(list + kListEnd, list + 0x400 + 4 * count);
    put(list + kListCurrent, current);
    put(list + kListCleared, 0x77);
  }
  CameraMemory(uint32_t driving = 8, uint32_t replay = 2, bool withReplay = true, bool withTv = true,
               uint8_t* image = sharedImage())
      : rdram(image) {
    std::memset(rdram + kRegionBegin, 0, kRegionEnd - kRegionBegin);
    put(kRaceViewGlobal, kHolder);
    put(kHolder + kHolderCameraWord, kWord);
    put(kWord, kCamera);
    put(kCamera + kSetArray, kArray);
    put(kCamera + kSetCount, 4);
    put(kCamera + kSetReady, 4);
    put(kArray, kTv);
    put(kArray + 8, kDriving);
    put(kTv + kObjectType, kTvContainerType);
    put(kDriving + kObjectType, kDrivingObjectType);
    put(kDriving + kDrivingList, kDrivingListAt);
    cameraList(kDrivingListAt, driving, 0);
    // Entries: a null slot first, then what the container holds.
    uint32_t end = kEntries;
    put(end, 0), end += 4;
    if (withReplay) put(end, kReplay), end += 4;
    if (withTv) put(end, kTvCamera), end += 4;
    put(kTv + kEntriesBegin, kEntries);
    put(kTv + kEntriesEnd, end);
    put(kReplay + kEntryType, kReplayListType);
    cameraList(kReplay, replay, 0);
    put(kTvCamera + kEntryType, kTvCameraType);
  }
};

}  // namespace velk::game
