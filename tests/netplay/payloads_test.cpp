// Stream and pad payloads: the configuration checks in their order, sound
// packet numbering and loss, pictures split into chunks and rebuilt (with
// loss, reordering and foreign chunks), the pad message, ping and picture
// timing. Expected bytes are written out from the message layouts.

#include "netplay/netplay.h"
#include "test_bytes.h"

#include <gtest/gtest.h>

namespace velk::netplay {
namespace {

using test::pattern;
using test::toHex;

// The defaults (480 samples, 48000 Hz, two channels) are values the check accepts, so a case names
// just what it wants to vary. Codec, bit rate and sequence have no default because the accepted
// bit rates depend on the codec and the sequence decides whether a configuration may replace
// another.
NetplayAudioConfig audio(uint8_t codec, uint32_t kbps, uint32_t sequence, uint16_t samples = 480, uint32_t rate = 48000,
                         uint8_t channels = 2) {
  NetplayAudioConfig c;
  c.codec = codec;
  c.channels = channels;
  c.samplesPerChannel = samples;
  c.sampleRate = rate;
  c.kbps = kbps;
  c.sequence = sequence;
  return c;
}

// The sequence comes before the codec in the argument list, so video(640, 480, 1, 0) means
// sequence 1 with codec 0, while video(640, 480, 0) means sequence 0 with H.264.
NetplayVideoConfig video(uint16_t width, uint16_t height, uint32_t sequence, uint8_t codec = kVideoH264,
                         uint16_t fps = 50, uint32_t kbps = 8000) {
  NetplayVideoConfig c;
  c.codec = codec;
  c.width = width;
  c.height = height;
  c.picturesPerSecond = fps;
  c.kbps = kbps;
  c.sequence = sequence;
  return c;
}

TEST(NetplayPayloads, AudioConfigBytesAndChecks) {
  // Fields are little-endian: codec 01, channels 02, e001 is 0x01e0 = 480 samples, 80bb0000 is
  // 0xbb80 = 48000 Hz, 80000000 is 128 kbps, and the last four bytes are the sequence.
  EXPECT_EQ(toHex(encodeAudioConfig(audio(kAudioOpus, 128, 1))),
            "0102e001"
            "80bb0000"
            "80000000"
            "01000000");
  struct Case {
    NetplayAudioConfig config;
    const char* error;  // "" accepted
  };
  // PCM has one valid rate, 48000 * 2 channels * 16 bits = 1536 kbps, so 1535 is refused. For Opus
  // both ends, 16 and 510, are accepted and their outer neighbours are not.
  const Case kCases[] = {
      {audio(kAudioPcm, 1536, 1), ""},
      {audio(kAudioPcm, 1535, 1), "tasa de bits de PCM no valida: 1535"},
      {audio(kAudioOpus, 16, 1), ""},
      {audio(kAudioOpus, 510, 1), ""},
      {audio(kAudioOpus, 15, 1), "tasa de bits de sonido no valida: 15"},
      {audio(kAudioOpus, 511, 1), "tasa de bits de sonido no valida: 511"},
      {audio(3, 128, 1), "codec de sonido desconocido (3)"},
      {audio(kAudioOpus, 128, 1, 480, 48000, 1), "canales de sonido no validos: 1"},
      // The rate is tested before the frame size.
      {audio(kAudioOpus, 128, 1, 100, 44100), "frecuencia de sonido no valida: 44100"},
      {audio(kAudioOpus, 128, 1, 100), "tamano de trama de sonido no valido: 100"},
      {audio(kAudioOpus, 128, 1, 960), ""},
      {audio(kAudioOpus, 128, 0), "numero de secuencia de sonido 0"},
  };
  for (const Case& c : kCases) {
    const auto bytes = encodeAudioConfig(c.config);
    NetplayAudioConfig out;
    std::string error;
    // An empty expected text stands for acceptance, so one column gives both the result and the
    // message. The next check therefore also requires that an accepted configuration leaves no
    // error text.
    EXPECT_EQ(checkAudioConfig(bytes.data(), bytes.size(), out, error), c.error[0] == 0) << c.error;
    EXPECT_EQ(error, c.error);
  }
  NetplayAudioConfig out;
  std::string error;
  const auto bytes = encodeAudioConfig(audio(kAudioOpus, 128, 1));
  // The bytes are a valid configuration of 16 bytes with the last one withheld, so the refusal can
  // come from the length alone.
  EXPECT_FALSE(checkAudioConfig(bytes.data(), 15, out, error));
  EXPECT_EQ(error, "configuracion de sonido de tamano no valido");
}

TEST(NetplayPayloads, VideoConfigBytesAndChecks) {
  // Codec 02, a reserved 00, then d002 = 720, 1c02 = 540, 3200 = 50 pictures per second, 401f0000
  // = 8000 kbps and the sequence, all little-endian.
  EXPECT_EQ(toHex(encodeVideoConfig(video(720, 540, 2, kVideoMjpeg))),
            "0200d002"
            "1c023200"
            "401f0000"
            "02000000");
  struct Case {
    NetplayVideoConfig config;
    const char* error;
  };
  // Sizes must be even as well as within range: 1922 and 1082 are even and fail for being too
  // large, 62 is even and fails for being too small, and 481 lies in range but is odd.
  const Case kCases[] = {
      {video(1920, 1080, 1), ""},
      {video(64, 64, 1), ""},
      {video(1921, 1080, 1), "tamano de imagen no valido: 1921x1080"},
      {video(1922, 1080, 1), "tamano de imagen no valido: 1922x1080"},
      {video(62, 64, 1), "tamano de imagen no valido: 62x64"},
      {video(640, 481, 1), "tamano de imagen no valido: 640x481"},
      {video(640, 1082, 1), "tamano de imagen no valido: 640x1082"},
      {video(640, 480, 1, 0), "codec de imagen desconocido (0)"},
      {video(640, 480, 1, kVideoH264, 0), "imagenes por segundo no validas: 0"},
      {video(640, 480, 1, kVideoH264, 121), "imagenes por segundo no validas: 121"},
      {video(640, 480, 1, kVideoH264, 50, 99), "tasa de bits no valida: 99"},
      {video(640, 480, 1, kVideoH264, 50, 100001), "tasa de bits no valida: 100001"},
      {video(640, 480, 0), "numero de secuencia de imagen 0"},
  };
  for (const Case& c : kCases) {
    const auto bytes = encodeVideoConfig(c.config);
    NetplayVideoConfig out;
    std::string error;
    EXPECT_EQ(checkVideoConfig(bytes.data(), bytes.size(), out, error), c.error[0] == 0) << c.error;
    EXPECT_EQ(error, c.error);
  }
  auto bytes = encodeVideoConfig(video(640, 480, 1));
  // Byte 1 is the reserved one between codec and width. The rest stays valid, so no other check
  // can be what refuses it.
  bytes[1] = 1;
  NetplayVideoConfig out;
  std::string error;
  EXPECT_FALSE(checkVideoConfig(bytes.data(), bytes.size(), out, error));
  EXPECT_EQ(error, "byte reservado de la configuracion de imagen");
}

TEST(NetplayPayloads, ConfigurationsReplaceEachOtherOnlyWithRisingSequences) {
  NetplayAudioReceiver receiver;
  const auto first = encodeAudioConfig(audio(kAudioOpus, 128, 5));
  // Same sequence as the first but another codec, so the codec check below can tell whether the
  // refused configuration overwrote the one in force.
  const auto same = encodeAudioConfig(audio(kAudioPcm, 1536, 5));
  EXPECT_TRUE(applyAudioConfig(receiver, first.data(), first.size()));
  EXPECT_FALSE(applyAudioConfig(receiver, same.data(), same.size()));
  EXPECT_EQ(receiver.error, "la secuencia de sonido no avanza (5)");
  EXPECT_EQ(receiver.config.codec, kAudioOpus);

  NetplayVideoReceiver pictures;
  const auto v1 = encodeVideoConfig(video(640, 480, 3));
  EXPECT_TRUE(applyVideoConfig(pictures, v1.data(), v1.size()));
  // Even an identical repeat is refused: the sequence has to be greater than the last one applied,
  // and 3 is not greater than 3.
  EXPECT_FALSE(applyVideoConfig(pictures, v1.data(), v1.size()));
  EXPECT_EQ(pictures.error, "la secuencia de imagen no avanza (3)");
}

TEST(NetplayPayloads, SoundPacketsNumberingAndLoss) {
  NetplayAudioReceiver receiver;
  const auto data = pattern(100);
  NetplayAudioPacket packet;
  // Returns what the check returns, 0 for a packet taken and 1 for one refused. The receiver is
  // shared by all calls, so their order matters: each expectation depends on the last packet
  // taken. The capture time is ten times the number, which gives 50 for packet 5.
  auto send = [&](uint32_t number, uint32_t sequence = 1) {
    const auto bytes = encodeAudioPacket(number, number * 10, data.data(), data.size(), sequence);
    return checkAudioPacket(receiver, bytes.data(), bytes.size(), packet);
  };
  EXPECT_EQ(send(5), 1);
  EXPECT_EQ(receiver.error, "paquete de sonido antes de su configuracion");
  const auto config = encodeAudioConfig(audio(kAudioOpus, 128, 1));
  ASSERT_TRUE(applyAudioConfig(receiver, config.data(), config.size()));

  EXPECT_EQ(send(5), 0);  // the first after a configuration: any number, a gap
  EXPECT_TRUE(receiver.gap);
  EXPECT_EQ(packet.captureTime, 50u);
  EXPECT_EQ(packet.length, 100u);
  EXPECT_EQ(send(6), 0);
  EXPECT_FALSE(receiver.gap);
  // Number 7 is skipped: 8 - 6 - 1 = 1 packet lost. The packet is still taken; the gap flag just
  // tells that it does not continue the previous one.
  EXPECT_EQ(send(8), 0);
  EXPECT_TRUE(receiver.gap);
  EXPECT_EQ(receiver.lostPackets, 1u);
  EXPECT_EQ(send(8), 1);
  EXPECT_EQ(receiver.error, "numero de paquete de sonido que no avanza");
  // Number 9 would be the right next one, so the stream sequence 2 is the only thing wrong here.
  EXPECT_EQ(send(9, 2), 1);
  EXPECT_EQ(receiver.error, "paquete de otra secuencia de sonido");
  // Refused packets do not move the numbering on, which is why the cases below can use number 9
  // again.
  EXPECT_EQ(receiver.lastPacket, 8u);

  auto flagged = encodeAudioPacket(9, 0, data.data(), data.size(), 1);
  // Byte 2 holds the packet's flags, and a nonzero value is refused.
  flagged[2] = 1;
  EXPECT_EQ(checkAudioPacket(receiver, flagged.data(), flagged.size(), packet), 1);
  EXPECT_EQ(receiver.error, "banderas del paquete de sonido no validas");
  // One byte more than 1275, the largest Opus frame.
  const auto opusTooLong = pattern(1276);
  const auto longPacket = encodeAudioPacket(9, 0, opusTooLong.data(), opusTooLong.size(), 1);
  EXPECT_EQ(checkAudioPacket(receiver, longPacket.data(), longPacket.size(), packet), 1);
  EXPECT_EQ(receiver.error, "paquete de sonido de longitud no valida para opus: 1276");
  EXPECT_EQ(checkAudioPacket(receiver, longPacket.data(), 12, packet), 1);
  EXPECT_EQ(receiver.error, "paquete de sonido de tamano no valido");

  // A new configuration starts a new run: the next packet is a gap again.
  const auto pcm = encodeAudioConfig(audio(kAudioPcm, 1536, 2));
  ASSERT_TRUE(applyAudioConfig(receiver, pcm.data(), pcm.size()));
  // A PCM packet must hold exactly one configured frame: 480 samples * 2 channels * 2 bytes =
  // 1920. One byte less is refused below.
  const auto pcmData = pattern(1920);
  // Number 9 directly follows 8, the last one taken, so without the new configuration this packet
  // would not be a gap.
  const auto pcmPacket = encodeAudioPacket(9, 0, pcmData.data(), pcmData.size(), 2);
  EXPECT_EQ(checkAudioPacket(receiver, pcmPacket.data(), pcmPacket.size(), packet), 0);
  EXPECT_TRUE(receiver.gap);
  const auto pcmShort = encodeAudioPacket(10, 0, pcmData.data(), 1919, 2);
  EXPECT_EQ(checkAudioPacket(receiver, pcmShort.data(), pcmShort.size(), packet), 1);
  EXPECT_EQ(receiver.error, "paquete de sonido de longitud no valida para pcm: 1919");

  // The encoder reports a payload it cannot carry by returning an empty vector, both for no data
  // and for 3841 bytes, one more than a 960-sample PCM frame (960 * 2 * 2 = 3840).
  EXPECT_TRUE(encodeAudioPacket(1, 0, data.data(), 0, 1).empty());
  const auto tooMuch = pattern(3841);
  EXPECT_TRUE(encodeAudioPacket(1, 0, tooMuch.data(), tooMuch.size(), 1).empty());
}

// Only picture 1 is a keyframe. Equal arguments give equal pictures, which lets a test rebuild the
// expected data by calling this again.
NetplayVideoPicture picture(uint32_t number, size_t size, uint32_t hostTime = 1000) {
  NetplayVideoPicture p;
  p.number = number;
  p.keyframe = number == 1;
  p.hostTime = hostTime;
  p.encodeMs = 7;
  p.latencyMs = 33;
  p.data = pattern(size, int(number));
  return p;
}

TEST(NetplayPayloads, PicturesSplitAtChunkBoundaries) {
  struct Case {
    size_t size;
    size_t chunks;
    size_t lastLength;
  };
  // A chunk carries up to 16384 picture bytes after a 24-byte header. So 16385 bytes make two
  // chunks, the last of 1 + 24 = 25 bytes, and 1048576 bytes make exactly 64 full ones of 16408.
  for (const Case& c : {Case{1, 1, 25}, Case{16384, 1, 16408}, Case{16385, 2, 25}, Case{1048576, 64, 16408}}) {
    const auto chunks = splitVideoChunks(picture(1, c.size), 0x1'0007);
    ASSERT_EQ(chunks.size(), c.chunks) << c.size;
    EXPECT_EQ(chunks.back().size(), c.lastLength) << c.size;
    const NetplayVideoChunkHeader last = decodeVideoChunkHeader(chunks.back().data());
    EXPECT_EQ(last.streamSequence, 7);  // the low 16 bits
    EXPECT_EQ(last.index, c.chunks - 1);
    EXPECT_EQ(last.count, c.chunks);
    EXPECT_EQ(last.pictureSize, c.size);
    EXPECT_EQ(last.flags, 1);
  }
  // Decoding and encoding the header again leaves the 24 header bytes without picture data. In
  // order: stream sequence, index, count, flags, reserved byte, picture number, picture size, host
  // time (e8030000 = 1000), encode time 7 and latency 33. The byte offsets edited in the broken
  // chunk cases follow from this layout.
  EXPECT_EQ(toHex(encodeVideoChunk(decodeVideoChunkHeader(splitVideoChunks(picture(2, 5), 3)[0].data()))),
            "0300"
            "0000"
            "0100"
            "00"
            "00"
            "02000000"
            "05000000"
            "e8030000"
            "0700"
            "2100");
  // An empty picture and one a byte over 64 full chunks give no chunks at all, rather than a cut
  // picture.
  EXPECT_TRUE(splitVideoChunks(picture(1, 0), 1).empty());
  EXPECT_TRUE(splitVideoChunks(picture(1, 1048577), 1).empty());
}

// A receiver already configured with stream sequence 1, so chunks given to it must be split with
// sequence 1 to be taken. The receiver and the output picture last across calls, so each chunk is
// judged against those before it.
struct PictureStream {
  NetplayVideoReceiver receiver;
  NetplayVideoPicture out;
  // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return from the function and
  // cannot be used in a constructor.
  PictureStream() {
    const auto config = encodeVideoConfig(video(640, 480, 1));
    EXPECT_TRUE(applyVideoConfig(receiver, config.data(), config.size()));
  }
  int give(const std::vector<uint8_t>& chunk) { return checkVideoChunk(receiver, chunk.data(), chunk.size(), out); }
};

TEST(NetplayPayloads, PicturesRebuiltLostAndDiscontinuous) {
  PictureStream stream;
  // 40000 bytes split as 16384 + 16384 + 7232.
  const auto ten = splitVideoChunks(picture(10, 40000), 1);
  ASSERT_EQ(ten.size(), 3u);
  EXPECT_EQ(stream.give(ten[0]), kChunkTaken);
  EXPECT_EQ(stream.give(ten[1]), kChunkTaken);
  EXPECT_EQ(stream.give(ten[2]), kPictureComplete);
  EXPECT_EQ(stream.out.data, picture(10, 40000).data);
  EXPECT_EQ(stream.out.encodeMs, 7);
  EXPECT_EQ(stream.out.latencyMs, 33);
  // The first picture is number 10, yet 1 to 9 are not counted as lost: counting starts from the
  // first picture received.
  EXPECT_EQ(stream.receiver.lostPictures, 0u);

  // Picture 12 after picture 10: one lost, a discontinuity.
  for (const auto& chunk : splitVideoChunks(picture(12, 100), 1)) stream.give(chunk);
  EXPECT_EQ(stream.receiver.lostPictures, 1u);
  EXPECT_TRUE(stream.receiver.discontinuity);
  for (const auto& chunk : splitVideoChunks(picture(13, 100), 1)) stream.give(chunk);
  // The flag describes the latest picture, so 13 right after 12 clears it.
  EXPECT_FALSE(stream.receiver.discontinuity);

  // Chunks 0 and 1 of 20, then chunk 0 of 21: 20 is dropped, and 14 to 19
  // were never seen: seven lost, 20 counted once.
  const auto twenty = splitVideoChunks(picture(20, 40000), 1);
  stream.give(twenty[0]);
  stream.give(twenty[1]);
  // Read while 20 is still half built. The difference of 7 (21 - 13 - 1) shows that the skipped
  // numbers are counted when 21 arrives, not when 20 begins.
  const auto lostBefore = stream.receiver.lostPictures;
  for (const auto& chunk : splitVideoChunks(picture(21, 100), 1)) stream.give(chunk);
  EXPECT_EQ(stream.receiver.lostPictures, lostBefore + 7);
  EXPECT_TRUE(stream.receiver.discontinuity);

  // Chunks 0, 1 of 30 then chunk 0 of 31, right after 29: only 30 is lost.
  for (const auto& chunk : splitVideoChunks(picture(29, 100), 1)) stream.give(chunk);
  const auto thirty = splitVideoChunks(picture(30, 40000), 1);
  stream.give(thirty[0]);
  stream.give(thirty[1]);
  // Read after 29, whose own jump from 21 also adds losses, so that the difference covers picture
  // 30 alone.
  const auto beforeThirty = stream.receiver.lostPictures;
  for (const auto& chunk : splitVideoChunks(picture(31, 100), 1)) stream.give(chunk);
  EXPECT_EQ(stream.receiver.lostPictures, beforeThirty + 1);
  EXPECT_TRUE(stream.receiver.discontinuity);

  // A whole, valid picture, but older than 31, the last one completed.
  EXPECT_EQ(stream.give(splitVideoChunks(picture(21, 100), 1)[0]), kChunkRefused);
  EXPECT_EQ(stream.receiver.error, "numero de imagen que no avanza");
}

TEST(NetplayPayloads, BrokenChunksAreRefusedAndDropThePicture) {
  auto base = splitVideoChunks(picture(5, 20000, 777), 1);  // chunks of 16408 and 3640
  // Works on a copy, so the base chunks stay intact for the other cases.
  auto edit = [&](size_t chunk, size_t offset, uint8_t value) {
    auto copy = base[chunk];
    copy[offset] = value;
    return copy;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> second;
    const char* error;
  };
  const std::vector<uint8_t> shortChunk(base[1].begin(), base[1].end() - 1);
  // Each second chunk differs from the good one in a single field or in its length. The count 3
  // contradicts the size, since 20000 bytes need two chunks; index 2 is past the end of a count of
  // 2; host time 777 is 0x0309, and a low byte of 0x10 turns it into 784.
  const Case kCases[] = {
      {"other stream", edit(1, 0, 2), "trozo de otra secuencia de imagen"},
      {"flags", edit(1, 6, 2), "banderas del trozo de imagen no validas"},
      {"reserved", edit(1, 7, 1), "banderas del trozo de imagen no validas"},
      {"size 0",
       [&] {
         auto c = base[1];
         c[12] = c[13] = c[14] = c[15] = 0;
         return c;
       }(),
       "imagen de tamano no valido: 0"},
      {"count", edit(1, 4, 3), "numero de trozos no valido"},
      {"index", edit(1, 2, 2), "numero de trozos no valido"},
      {"length", shortChunk, "trozo de imagen de longitud no valida"},
      {"host time", edit(1, 16, 0x10), "trozo de imagen fuera de orden"},
      {"number", edit(1, 8, 6), "trozo de imagen fuera de orden"},
  };
  for (const Case& c : kCases) {
    // A new stream for each case, since a refusal changes the receiver's state.
    PictureStream stream;
    EXPECT_EQ(stream.give(base[0]), kChunkTaken) << c.name;
    EXPECT_EQ(stream.give(c.second), kChunkRefused) << c.name;
    EXPECT_EQ(stream.receiver.error, c.error) << c.name;
    // A refused chunk costs the whole picture: the first chunk, already taken, is thrown away with
    // it.
    EXPECT_FALSE(stream.receiver.assembling) << c.name;
    EXPECT_TRUE(stream.receiver.buffer.empty()) << c.name;
    // The good continuation now has no picture to join.
    EXPECT_EQ(stream.give(base[1]), kChunkRefused) << c.name;
    EXPECT_EQ(stream.receiver.error, "trozo de imagen fuera de orden") << c.name;
  }
  // Encode time and latency estimate may differ between chunks.
  PictureStream stream;
  stream.give(base[0]);
  // Offset 20 is the low byte of the encode time, changed from 7 to 99. Unlike the host time, it
  // is not compared with the first chunk's.
  EXPECT_EQ(stream.give(edit(1, 20, 99)), kPictureComplete);

  NetplayVideoReceiver unconfigured;
  NetplayVideoPicture out;
  // The same chunk is taken by a configured stream, so the absent configuration is the only reason
  // to refuse it.
  EXPECT_EQ(checkVideoChunk(unconfigured, base[0].data(), base[0].size(), out), kChunkRefused);
  EXPECT_EQ(unconfigured.error, "trozo de imagen antes de su configuracion");
  PictureStream tiny;
  // 24 bytes are a header with no picture data; the smallest chunk has 25.
  EXPECT_EQ(tiny.give(std::vector<uint8_t>(base[0].begin(), base[0].begin() + 24)), kChunkRefused);
  EXPECT_EQ(tiny.receiver.error, "trozo de imagen de tamano no valido");
}

TEST(NetplayPayloads, NewConfigurationDropsThePictureBeingAssembled) {
  PictureStream stream;
  const auto chunks = splitVideoChunks(picture(1, 20000), 1);
  stream.give(chunks[0]);
  const auto next = encodeVideoConfig(video(720, 540, 2));
  EXPECT_TRUE(applyVideoConfig(stream.receiver, next.data(), next.size()));
  // The half-built picture counts as lost, although no later picture has arrived to reveal it.
  EXPECT_EQ(stream.receiver.lostPictures, 1u);
  EXPECT_FALSE(stream.receiver.assembling);
  // The remaining chunk still carries stream sequence 1 while the receiver is now on 2, so it is
  // refused for its sequence before its order matters.
  EXPECT_EQ(stream.give(chunks[1]), kChunkRefused);
  EXPECT_EQ(stream.receiver.error, "trozo de otra secuencia de imagen");
}

TEST(NetplayPayloads, PadPingAndTiming) {
  NetplayPadRecord record;
  record.buttons = 0x4000;  // Cross
  record.leftX = 0x10;
  record.pressures[6] = 0xFF;
  const auto pad = encodePadMessage(7, record);
  // The sequence, the buttons low byte first, four stick bytes and twelve pressures: 22 bytes. The
  // left X is the third stick byte; the sticks not set stay at 0x80.
  EXPECT_EQ(toHex(pad),
            "07000000"
            "0040"
            "80801080"
            "000000000000ff0000000000");
  uint32_t sequence = 0;
  NetplayPadRecord back;
  ASSERT_TRUE(decodePadMessage(pad.data(), pad.size(), sequence, back));
  EXPECT_EQ(sequence, 7u);
  EXPECT_EQ(back.buttons, 0x4000);
  EXPECT_EQ(back.leftX, 0x10);
  EXPECT_EQ(back.pressures[6], 0xFF);
  // One byte short of the 22-byte message.
  EXPECT_FALSE(decodePadMessage(pad.data(), 21, sequence, back));

  const auto ping = encodePing(3, 0xFFFF'FFF0);
  EXPECT_EQ(toHex(ping),
            "03000000"
            "f0ffffff");
  uint32_t roundTrip = 0;
  // The PING payload is handed back unchanged as the answer. Unsigned subtraction wraps: 0x10 -
  // 0xFFFFFFF0 = 0x20.
  EXPECT_TRUE(pongRoundTrip(ping.data(), ping.size(), 3, 0x10, roundTrip));  // across the clock's wrap
  EXPECT_EQ(roundTrip, 0x20u);
  // A marker value, to show that a refused answer leaves the output untouched.
  roundTrip = 99;
  EXPECT_FALSE(pongRoundTrip(ping.data(), ping.size(), 4, 0x10, roundTrip));  // answers an earlier PING
  EXPECT_EQ(roundTrip, 99u);

  struct Timing {
    uint32_t hostTime, hold, now, roundTrip;
    bool kept;
    uint16_t estimate;
  };
  // The estimate is now - hostTime - hold - roundTrip / 2, kept from 0 to 59999 as tested here. In
  // the last row the clock has wrapped: 0x100 - 0xFFFFFF00 = 0x200, less half of 2 gives 0x1FF.
  const Timing kTimings[] = {
      {1000, 5, 1100, 40, true, 75},     // 100 - 5 - 20
      {1000, 100, 1100, 40, false, 0},   // negative
      {1000, 0, 61000, 0, false, 0},     // 60000: above 59999
      {1000, 0, 60999, 0, true, 59999},  //
      {0xFFFF'FF00, 0, 0x100, 2, true, 0x1FF},
  };
  for (const Timing& t : kTimings) {
    const auto payload = encodeVideoTiming(9, t.hostTime, t.hold);
    uint16_t estimate = 0;
    EXPECT_EQ(videoTimingLatency(payload.data(), payload.size(), t.now, t.roundTrip, estimate), t.kept) << t.now;
    // The 0 in the refused rows is a filler and is not compared.
    if (t.kept) {
      EXPECT_EQ(estimate, t.estimate) << t.now;
    }
  }
}

}  // namespace
}  // namespace velk::netplay
