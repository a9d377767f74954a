#pragma once
// The game's table of the 22 car state records of a race (record 21 is the
// player's car), which the opponent, pace, gearbox and autopilot hooks read.
// The game allocates it afresh for every race and nothing points at it from
// a known place, so it is found by its shape: 22 records 1264 bytes apart,
// each beginning with two homogeneous points (w = 1.0) close together.
//
// Contents (car_table.cpp): the record layout, isPlausibleCarRecord, findCarTable.

#include <cstdint>

namespace velk::game::car {

inline constexpr uint32_t kCount = 22, kPlayer = 21;
inline constexpr uint32_t kRecordSize = 1264;
inline constexpr uint32_t kTableSize = kCount * kRecordSize;  // 27808
inline constexpr uint32_t kX = 0x00, kY = 0x04, kZ = 0x08, kSecondX = 0x10, kSecondZ = 0x18;
inline constexpr uint32_t kVelocityX = 0x20, kVelocityY = 0x24, kVelocityZ = 0x28;
// The forward direction lies before the record, in the car object that holds it.
inline constexpr int32_t kForwardX = -0xD0, kForwardZ = -0xC8;
inline constexpr uint32_t kSearchBegin = 0x10'0000, kSearchEnd = 0x200'0000;

inline uint32_t recordAddress(uint32_t table, uint32_t index) { return table + index * kRecordSize; }

}  // namespace velk::game::car

namespace velk::game {

// w = 1.0 at +0x0C, +0x1C, +0x2C, +0x3C; x and z finite with 20 <= max(|x|, |z|)
// <= 20000; |y| <= 500; the second point within 10 of the first in x-z.
bool isPlausibleCarRecord(const uint8_t* rdram, uint32_t record);
// The first 16-byte step from 0x100000 at which all 22 records are
// plausible (the table ending below 0x2000000); 0 when none.
uint32_t findCarTable(const uint8_t* rdram);

}  // namespace velk::game
