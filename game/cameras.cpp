// The player camera's set and the combined camera list, and the view maths of
// the camera-parameter hook. See cameras.h.
#include "game/cameras.h"

#include "game/game_layer.h"

#include <algorithm>

namespace velk::game {

using namespace camera;

// Follows three links, global to holder to word to camera, and gives 0 at the first one that is
// not a valid pointer.
uint32_t findPlayerCamera(const uint8_t* rdram) {
  const uint32_t holder = guestRead32(rdram, kRaceViewGlobal);
  if (!isValidGuestPointer(holder)) return 0;
  const uint32_t word = guestRead32(rdram, holder + kHolderCameraWord);
  if (!isValidGuestPointer(word)) return 0;
  const uint32_t player = guestRead32(rdram, word);
  return isValidGuestPointer(player) ? player : 0;
}

// Counts the 4-byte entries between begin and end, and gives 0 for a list that looks unusable. A
// span of 32 bytes is 8 cameras, but if the current index is 8 or more the result is 0.
int cameraListCount(const uint8_t* rdram, uint32_t list) {
  if (list == 0) return 0;
  const uint32_t begin = guestRead32(rdram, list + kListBegin);
  const uint32_t end = guestRead32(rdram, list + kListEnd);
  // end is compared with begin before the subtraction, which would otherwise wrap to a huge
  // unsigned span.
  if (!isValidGuestPointer(begin) || end <= begin || end - begin >= 68) return 0;  // at most 16 cameras
  const uint32_t count = (end - begin) / 4;
  return guestRead32(rdram, list + kListCurrent) < count ? static_cast<int>(count) : 0;
}

static bool isObjectOfType(const uint8_t* rdram, uint32_t object, uint32_t type) {
  return isValidGuestPointer(object) && guestRead32(rdram, object + kObjectType) == type;
}

// Entry 0 of the array is the TV container and entry 2 the driving object, hence the minimum of 3
// entries. Each part is filled in independently, so a set may hold one without the other.
CameraSet resolveCameraSet(const uint8_t* rdram, uint32_t camera) {
  CameraSet set;
  const uint32_t array = guestRead32(rdram, camera + kSetArray);
  const uint32_t entries = guestRead32(rdram, camera + kSetCount);
  if (!isValidGuestPointer(array) || guestRead32(rdram, camera + kSetReady) != 4 || entries < 3 || entries > 16)
    return set;
  if (const uint32_t tv = guestRead32(rdram, array); isObjectOfType(rdram, tv, kTvContainerType)) set.tvContainer = tv;
  if (const uint32_t driving = guestRead32(rdram, array + 8); isObjectOfType(rdram, driving, kDrivingObjectType))
    set.drivingObject = driving;

  if (set.tvContainer != 0) {
    const uint32_t begin = guestRead32(rdram, set.tvContainer + kEntriesBegin);
    const uint32_t end = guestRead32(rdram, set.tvContainer + kEntriesEnd);
    if (isValidGuestPointer(begin) && end > begin && end - begin < 36) {  // at most 8 entries
      // The position advances past invalid entries too, so it stays the index that the container's
      // current word is compared with. The first entry of each type wins.
      for (uint32_t slot = begin, position = 0; slot < end; slot += 4, ++position) {
        const uint32_t entry = guestRead32(rdram, slot);
        if (!isValidGuestPointer(entry)) continue;
        const uint32_t type = guestRead32(rdram, entry + kEntryType);
        if (type == kReplayListType && set.replayEntry < 0) {
          set.replayEntry = static_cast<int>(position);
          set.replayList = entry;
          // A replay list whose cameras cannot be counted still takes one place in the combined
          // list.
          set.replayCount = std::max(1, cameraListCount(rdram, entry));
        } else if (type == kTvCameraType && set.tvEntry < 0) {
          set.tvEntry = static_cast<int>(position);
        }
      }
    }
  }

  const uint32_t driving = set.drivingObject ? guestRead32(rdram, set.drivingObject + kDrivingList) : 0;
  // The list is stored only with a positive count, so a nonzero drivingList here implies at least
  // one driving camera.
  if (const int count = cameraListCount(rdram, driving); count > 0) {
    set.drivingList = driving;
    set.drivingCount = count;
  }
  return set;
}

CameraCounts cameraCounts(const CameraSet& set) {
  return {std::max(0, set.drivingCount), set.replayList ? std::max(0, set.replayCount) : 0, set.tvEntry >= 0};
}

int combinedCameraCount(const CameraSet& set) {
  const CameraCounts counts = cameraCounts(set);
  return counts.drivingCount + counts.replayCount + (counts.hasTv ? 1 : 0);
}

// With 8 driving and 2 replay cameras, replay camera 1 (counted from 0) gives 9 and the TV camera
// gives 10.
int currentCameraIndex(const uint8_t* rdram, uint32_t camera, const CameraSet& set) {
  const uint32_t mode = guestRead32(rdram, camera + kMode);
  if (mode == kModeDriving) {
    if (set.drivingList == 0) return -1;
    const auto index = static_cast<int32_t>(guestRead32(rdram, set.drivingList + kListCurrent));
    return index >= 0 && index < set.drivingCount ? index : -1;
  }
  if (mode != kModeTvContainer || set.tvContainer == 0) return -1;
  const auto entry = static_cast<int32_t>(guestRead32(rdram, set.tvContainer + kContainerCurrent));
  // replayEntry is -1 when there is no replay list, and the container's word could read as -1 too;
  // the list test keeps those from matching.
  if (entry == set.replayEntry && set.replayList != 0) {
    // A list that cannot be counted now is shown as its first place, right after the driving
    // cameras.
    if (cameraListCount(rdram, set.replayList) < 1) return set.replayCount > 0 ? set.drivingCount : -1;
    const auto replay = static_cast<int32_t>(guestRead32(rdram, set.replayList + kListCurrent));
    return replay >= 0 && replay < set.replayCount ? set.drivingCount + replay : -1;
  }
  if (set.tvEntry >= 0 && entry == set.tvEntry) return set.drivingCount + (set.replayList ? set.replayCount : 0);
  return -1;
}

int wrapCameraIndex(const uint8_t* rdram, const CameraSet& set, int index, int step) {
  // For an unknown camera the start is one before the driving list's own current, so a step of 1
  // lands on that camera: current 3 gives 2, then 3.
  if (index < 0 && set.drivingList != 0)
    index = static_cast<int32_t>(guestRead32(rdram, set.drivingList + kListCurrent)) - 1;
  const int total = combinedCameraCount(set);
  if (total == 0) return -1;
  if (index < 0 || index >= total) return step < 0 ? total - 1 : 0;
  // The remainder of a negative number is negative in C++, so total is added and the remainder
  // taken again: with 11 cameras, 0 and a step of -1 give -1, then 10.
  return (total + (index + step) % total) % total;
}

// The inverse of currentCameraIndex for a valid index: with 8 driving and 2 replay cameras, 9
// becomes kind 1, camera 1. The range is not checked: a negative index comes out as a driving
// camera and one past the end as the TV camera.
CameraChoice cameraChoiceFor(const CameraSet& set, int index) {
  const CameraCounts counts = cameraCounts(set);
  if (index < counts.drivingCount) return {0, index};
  if (index < counts.drivingCount + counts.replayCount) return {1, index - counts.drivingCount};
  return {2, 0};
}

// Kinds 1 and 2 need a set whose container and matching entry were found, since both are used here
// without a test.
uint32_t applyCameraChoice(uint8_t* rdram, uint32_t camera, const CameraSet& set, CameraChoice choice) {
  uint32_t mode = kModeDriving;
  if (choice.kind == 1 || choice.kind == 2) {
    const uint32_t wanted = static_cast<uint32_t>(choice.kind == 1 ? set.replayEntry : set.tvEntry);
    // Must be read before the write below, which would make the two equal.
    const bool entryChanged = guestRead32(rdram, set.tvContainer + kContainerCurrent) != wanted;
    guestWrite32(rdram, set.tvContainer + kContainerCurrent, wanted);
    const auto sub = static_cast<uint32_t>(choice.subIndex);
    // Rewritten when the container switches to this list, even if the camera number is the same;
    // otherwise an unchanged choice leaves both list words alone.
    if (choice.kind == 1 && set.replayList != 0 &&
        (entryChanged || guestRead32(rdram, set.replayList + kListCurrent) != sub)) {
      guestWrite32(rdram, set.replayList + kListCurrent, sub);
      guestWrite32(rdram, set.replayList + kListCleared, 0);
    }
    mode = kModeTvContainer;
  } else if (set.drivingList != 0 &&
             guestRead32(rdram, set.drivingList + kListCurrent) != static_cast<uint32_t>(choice.subIndex)) {
    guestWrite32(rdram, set.drivingList + kListCurrent, static_cast<uint32_t>(choice.subIndex));
    guestWrite32(rdram, set.drivingList + kListCleared, 0);
  }
  guestWrite32(rdram, camera + kMode, mode);
  return mode;
}

// Numbers are shown from 1 within their own group: with 8 driving and 2 replay cameras, index 9 is
// replay camera 2 of 2.
std::string cameraCaptionName(CameraCounts counts, int index, bool english) {
  const int driving = std::max(0, counts.drivingCount), replay = std::max(0, counts.replayCount);
  if (index < 0 || index >= driving + replay + (counts.hasTv ? 1 : 0)) return {};
  const std::string of = english ? " of " : " de ";
  if (index < driving)
    return (english ? "Camera " : "Cámara ") + std::to_string(index + 1) + of + std::to_string(driving);
  if (index < driving + replay)
    return (english ? "Replay camera " : "Cámara de repetición ") + std::to_string(index - driving + 1) + of +
           std::to_string(replay);
  return english ? "TV camera" : "Cámara de televisión";
}

float widenFieldOfView(float angle, int32_t percent) {
  // Written as a negated comparison so that a NaN angle is also returned unchanged.
  if (!(angle > 0.0f) || percent <= 0) return angle;
  constexpr float kWidestAngle = 1.4f;
  const float widened = (static_cast<float>(std::min(percent, 30)) / 100.0f + 1.0f) * angle;
  // An angle of 1.3 at 30 % would be 1.69 and is held at 1.4; the outer max then keeps an angle of
  // 1.5 at 1.5 instead of narrowing it.
  return std::max(widened > kWidestAngle ? kWidestAngle : widened, angle);
}

float farPlaneFactor() {
  static const float factor = readPercentSwitch("VEXRA_LEJOS");  // read once, at first use
  return factor;
}

}  // namespace velk::game
