#pragma once
// Photo mode, the game's side. The host keeps photo mode's state, keys and
// input (present/); here the game's functions are bound so that while photo
// mode is on the race stands still, the player camera follows the car and
// uses the camera the player chose (both given back when photo mode ends),
// the speed effects are off, and the caption names the followed car's driver,
// team and position. The free camera itself is free_camera.h.
//
// Contents (photo_mode.cpp): the game's records, PhotoModeSelection, the car
// list and its order, the guest text readers, the caption, chooseCamera,
// chooseCar, restoreGameCarAndCamera, the three hooks and their installers.

#include "game/cameras.h"

#include "core/guest_types.h"

#include <cstdint>
#include <string>
#include <vector>

class PS2Runtime;

namespace velk::game {

namespace photo {
inline constexpr uint32_t kRaceUpdate = 0x14'3ED0, kViewUpdate = 0x22'CB90, kSpeedEffects = 0x30'F080;
inline constexpr uint32_t kGameState = 0x3F'E3EC;  // word: the game state object
inline constexpr uint32_t kPauseWord = 0x568;      // in it: the pause menu is open
inline constexpr uint32_t kCarRecordSize = 92, kMaxCars = 32;
inline constexpr uint32_t kCarParticipant = 0x24, kCarOwner = 0x28, kCarTeam = 0x48, kCarDriver = 0x4C;
inline constexpr uint32_t kCarIndexByte = 0x54, kParticipantPosition = 0x5E;
inline constexpr uint32_t kDriverDisplayName = 0x48, kDriverUseDisplayName = 0x4C;
inline constexpr uint32_t kDriverStrings = 0xC0, kDriverSurname = 0xE8, kDriverFullName = 0xF4;
inline constexpr uint32_t kTeamStrings = 0x08, kTeamName = 0x34;
inline constexpr uint32_t kEffectMask = 0x0C, kEffectBits = 0x7;
inline constexpr uint32_t kPlayerGlobal = 0x3F'E588, kProfileGlobal = 0x49'ED94;
}  // namespace photo

// The car and camera photo mode has put on the player camera, and what the
// game had there before.
struct PhotoModeSelection {
  bool held = false;
  uint32_t camera = 0, car = 0, mode = 0;
  uint32_t gameCar = 0, gameMode = 0;
  int index = -1;  // combined camera index of the choice
  uint32_t savedDrivingList = 0, savedDrivingIndex = 0;
  bool drivingSaved = false;
  uint32_t savedContainer = 0, savedEntry = 0, savedReplayList = 0, savedReplayIndex = 0;
  bool containerSaved = false;
  int forcedEntry = -1;  // container entry written every frame while a replay or TV camera is chosen
};
PhotoModeSelection& photoModeSelection();  // game thread only

// The cars of the car's array in index order, with whether each has a
// driver and its 0-based race position (-1 unknown).
struct CarSlot {
  bool hasDriver = false;
  int position = -1;
};
struct CarList {
  std::vector<uint32_t> cars;
  std::vector<CarSlot> slots;
};
CarList carList(const uint8_t* rdram, uint32_t car);
// The car `step` places from `current` in race order (cars without a
// position last, in list order); -1 without a car that has a driver.
int pickNextCar(const std::vector<CarSlot>& slots, int current, int step);

// Game text: up to 47 printable bytes ending in a zero byte at a game address
// (else empty), and the same from a record's string table.
std::string readGuestPrintable(const uint8_t* rdram, uint32_t address);
std::string readGuestNameAt(const uint8_t* rdram, uint32_t record, uint32_t baseOffset, uint32_t offsetOffset);
struct CarCaptionInfo {
  std::string name, team;  // Latin-1, as the game keeps them
  int32_t number = 0;
};
CarCaptionInfo carCaptionInfo(const uint8_t* rdram, uint32_t car, int32_t number);
std::string driverSurname(const uint8_t* rdram, uint32_t car);
void showCarCaption(const uint8_t* rdram, uint32_t car);

void chooseCamera(uint8_t* rdram, uint32_t camera, const CameraSet& set, int step);
void chooseCar(const uint8_t* rdram, int step);
// Gives the game its car and camera back (only to the camera they were
// taken from) and clears the selection.
void restoreGameCarAndCamera(uint8_t* rdram, uint32_t camera);

void hookRaceFreeze(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookPhotoModeEntry(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookSpeedEffects(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void installRaceFreezeHook(PS2Runtime* runtime);
void installSpeedEffectsHook(PS2Runtime* runtime);
void installPhotoModeEntryHook(PS2Runtime* runtime);
void resetPhotoModeGameSide();  // tests

}  // namespace velk::game
