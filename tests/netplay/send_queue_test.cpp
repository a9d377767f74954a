// The host's send queue: priorities, a picture leaving whole while control
// and sound pass between its chunks, the 50-packet sound cap, and stale
// pictures thrown away whole.

#include "netplay/netplay.h"

#include <gtest/gtest.h>

namespace velk::netplay {
namespace {

std::vector<uint8_t> tagged(uint8_t value) { return std::vector<uint8_t>(13, value); }

std::vector<std::vector<uint8_t>> chunks(uint8_t first, int count) {
  std::vector<std::vector<uint8_t>> list;
  for (int i = 0; i < count; ++i) list.push_back(tagged(uint8_t(first + i)));
  return list;
}

// The first payload byte of every item, in the order they leave.
std::vector<int> drain(NetplaySendQueue& queue) {
  std::vector<int> order;
  NetplaySendItem item;
  while (queue.pop(item)) order.push_back(item.payload.empty() ? -1 : item.payload[0]);
  return order;
}

TEST(NetplaySendQueue, StrictPriorityAndWholePictures) {
  NetplaySendQueue queue;
  queue.pushVideo(chunks(10, 3), 1);
  queue.pushAudio(tagged(2));
  queue.pushControl(PING, tagged(1));
  NetplaySendItem item;
  ASSERT_TRUE(queue.pop(item));
  EXPECT_EQ(item.type, PING);
  EXPECT_FALSE(item.countsAsPicture || item.countsAsSound);
  ASSERT_TRUE(queue.pop(item));
  EXPECT_EQ(item.type, AUDIO_PACKET);
  EXPECT_TRUE(item.countsAsSound);
  ASSERT_TRUE(queue.pop(item));
  EXPECT_EQ(item.type, VIDEO_CHUNK);
  EXPECT_TRUE(item.countsAsPicture);
  EXPECT_EQ(item.payload[0], 10);
  // Half sent: sound goes before the next chunk; the picture is not stale.
  queue.pushAudio(tagged(3));
  queue.pushVideo(chunks(20, 2), 2);
  EXPECT_EQ(queue.countStaleVideo(), 1u);
  EXPECT_EQ(drain(queue), (std::vector<int>{3, 11, 12, 20, 21}));
  EXPECT_TRUE(queue.isEmpty());
  EXPECT_FALSE(queue.pop(item));
}

TEST(NetplaySendQueue, SoundCapDropsTheOldestPacketOnly) {
  NetplaySendQueue queue;
  NetplayAudioConfig config;
  config.sequence = 1;
  queue.pushAudioConfig(config);
  for (int i = 0; i < 51; ++i) queue.pushAudio(tagged(uint8_t(i)));
  queue.pushAudio({});  // empty: discarded
  EXPECT_EQ(queue.droppedSoundPackets(), 1u);
  NetplaySendItem item;
  ASSERT_TRUE(queue.pop(item));
  EXPECT_EQ(item.type, AUDIO_CONFIG);
  std::vector<int> expected;
  for (int i = 1; i < 51; ++i) expected.push_back(i);
  EXPECT_EQ(drain(queue), expected);
}

TEST(NetplaySendQueue, StalePicturesGoWholeConfigurationsStay) {
  NetplaySendQueue queue;
  NetplayVideoConfig config;
  config.sequence = 1;
  queue.pushVideoConfig(config);
  queue.pushVideo(chunks(70, 2), 7);
  queue.pushVideo(chunks(80, 2), 8);
  EXPECT_EQ(queue.countStaleVideo(), 2u);
  EXPECT_EQ(queue.dropStaleVideo(), 2u);
  NetplaySendItem item;
  ASSERT_TRUE(queue.pop(item));
  EXPECT_EQ(item.type, VIDEO_CONFIG);
  EXPECT_TRUE(queue.isEmpty());

  queue.pushVideo(chunks(70, 2), 7);
  queue.pushVideo(chunks(80, 2), 8);
  ASSERT_TRUE(queue.pop(item));  // picture 7 half sent
  EXPECT_EQ(queue.dropStaleVideo(), 1u);
  EXPECT_EQ(drain(queue), (std::vector<int>{71}));

  queue.pushControl(BYE, {1});
  queue.pushVideo(chunks(90, 2), 9);
  queue.pop(item);
  queue.pop(item);
  queue.clear();
  EXPECT_TRUE(queue.isEmpty());
  queue.pushVideo(chunks(95, 1), 10);
  EXPECT_EQ(queue.countStaleVideo(), 1u);  // the cleared half-sent picture no longer shields it
}

}  // namespace
}  // namespace velk::netplay
