// The hosting control and the host's process-wide services: generated
// passwords, status texts and page states, the IPv4 numbers, the quality
// presets, the sound capture ring's overrun rules, the picture hand-over's
// refusals, and the pad record taken from a report.

#include <gtest/gtest.h>

#include <cstdlib>

#include "test_guest.h"

namespace velk::netplay {
namespace {

using test::pump;
using test::TestClock;
using test::TestGuest;

// The empty default password is what makes the control draw one itself.
NetplayHostConfig loopbackConfig(const std::string& password = "") { return test::loopbackHostConfig(password); }

TEST(NetplayPasswords, GeneratedFromTheAlphabetWithoutBias) {
  uint8_t counter = 0;
  const auto counting = [&](uint8_t* buffer, size_t count) {
    for (size_t i = 0; i < count; ++i) buffer[i] = counter++;
    return true;
  };
  const std::string password = generatePassword(counting);
  // The alphabet has 31 symbols and 248 is 8 times 31, so taking bytes below 248 modulo 31 gives
  // every symbol eight byte values. Byte 247 is 7 * 31 + 30, the last symbol.
  ASSERT_EQ(password.size(), kGeneratedPasswordSymbols);
  EXPECT_EQ(password, "ABCDEFGHJKMN");  // bytes 0..11 map to the first symbols
  // Bytes 248..255 are skipped; 247 is the last symbol.
  const auto high = [](uint8_t* buffer, size_t count) {
    // Every second byte is unusable, so twelve bytes are not enough for twelve symbols, yet the
    // password must still come out at full length.
    for (size_t i = 0; i < count; ++i) buffer[i] = uint8_t(i % 2 ? 255 : 247);
    return true;
  };
  EXPECT_EQ(generatePassword(high), std::string(12, '9'));
  const auto allSkipped = [](uint8_t* buffer, size_t count) {
    std::fill(buffer, buffer + count, 0xFF);
    return true;
  };
  // A source that yields nothing but skipped bytes has to end in an empty password, not in an
  // endless loop or a short one. A source that reports failure ends the same way.
  EXPECT_EQ(generatePassword(allSkipped), "");
  EXPECT_EQ(generatePassword([](uint8_t*, size_t) { return false; }), "");
  const std::string real = generatePassword([](uint8_t* b, size_t n) { return systemRandomBytes(b, n); });
  ASSERT_EQ(real.size(), 12u);
  for (char c : real) EXPECT_NE(std::string("ABCDEFGHJKMNPQRSTUVWXYZ23456789").find(c), std::string::npos);
}

TEST(NetplayHostControl, StartWithoutPasswordDrawsOneAndStatusFollowsTheGuest) {
  TestClock clock;
  auto owned = std::make_unique<NetplayHost>(clock.function(), false);
  // Taken before the move: the control owns the host from then on, but the test still needs it to
  // compare the port and to pump it.
  NetplayHost* host = owned.get();
  NetplayHostControl control(std::move(owned));
  std::string error = "untouched";
  ASSERT_TRUE(control.start(loopbackConfig(), error));
  EXPECT_EQ(error, "untouched");
  NetplayHostStatus status = control.status();
  EXPECT_TRUE(status.active);
  EXPECT_EQ(status.password.size(), 12u);
  EXPECT_EQ(status.port, host->port());
  EXPECT_EQ(status.addresses, (std::vector<std::string>{"127.0.0.1"}));
  // With -1 this test sees 2 while waiting, 3 with a guest connected, 4 after a failed start and 0
  // once stopped.
  EXPECT_EQ(status.pageState(-1), 2);
  EXPECT_EQ(describeHostStatus(status), "Juego en red: esperando invitado en 127.0.0.1:" + std::to_string(status.port) +
                                            " - clave " + status.password);
  ASSERT_EQ(status.addressOctets().size(), 1u);
  EXPECT_EQ(status.addressOctets()[0], (std::array<uint8_t, 4>{127, 0, 0, 1}));

  TestGuest guest;
  ASSERT_TRUE(guest.connectTo(status.port));
  ASSERT_EQ(guest.handshakeWith(host, status.password), kHandshakeDone);
  // The guest finishing its side does not mean the status already shows it, so the host is pumped
  // until it does.
  ASSERT_TRUE(pump(host, [&] { return control.status().guestConnected; }));
  status = control.status();
  EXPECT_EQ(status.pageState(-1), 3);
  EXPECT_EQ(status.pageState(0), 0);
  EXPECT_EQ(describeHostStatus(status),
            "Juego en red: invitado conectado desde " + status.guestAddress + " (jugador 2)");

  // A second start stops the first host (and its guest) even when it fails.
  EXPECT_FALSE(control.start(loopbackConfig("corta"), error));
  // "corta" has 5 characters, under the minimum of 8.
  EXPECT_EQ(error, "la contrasena debe tener entre 8 y 256 caracteres");
  EXPECT_TRUE(guest.waitClosed(nullptr));
  status = control.status();
  EXPECT_FALSE(status.active);
  // A failed start must not leave the previous password in the status, since no host is there to
  // accept it.
  EXPECT_EQ(status.password, "");
  EXPECT_EQ(status.pageState(-1), 4);
  EXPECT_EQ(describeHostStatus(status),
            "Juego en red: no se puede ser anfitrion (la contrasena debe tener entre 8 y 256 caracteres)");
  // Stopping also clears the failure: the text goes from the error to switched off, and the page
  // state from 4 to 0.
  control.stop();
  EXPECT_EQ(describeHostStatus(control.status()), "Juego en red apagado");
  EXPECT_EQ(control.status().pageState(-1), 0);
}

TEST(NetplayHostControl, NoRandomBytesNoHosting) {
  NetplayHostControl control(std::make_unique<NetplayHost>(netplayNowMs, false),
                             [](uint8_t*, size_t) { return false; });
  std::string error;
  // With no password given and no random bytes to draw one from, the start is refused instead of
  // hosting with an empty password.
  EXPECT_FALSE(control.start(loopbackConfig(), error));
  EXPECT_EQ(error, "no hay numeros aleatorios para la contrasena");
  EXPECT_EQ(control.status().pageState(-1), 4);
}

TEST(NetplayHostControl, FailureTextsAreMadeSafeToDraw) {
  NetplayHostControl control(std::make_unique<NetplayHost>(netplayNowMs, false));
  NetplayHostConfig config = loopbackConfig("bastante larga");
  config.listenAddress = "nombre\nmalo\xff";
  std::string error;
  EXPECT_FALSE(control.start(config, error));
  // The newline becomes a space and the 0xFF byte a question mark. The status below holds this
  // same cleaned text.
  EXPECT_EQ(error, "direccion para escuchar no valida: nombre malo?");
  EXPECT_EQ(control.status().error, error);
}

TEST(NetplayHostStatus, PagesAddressesAndTexts) {
  NetplayHostStatus status;
  status.active = true;
  status.port = 50651;
  status.password = "ABCDEFGHJKMN";
  // Only the first two survive: the rest are IPv6, a part with a leading zero, a part above 255,
  // and texts with three and five parts.
  status.addresses = {"192.168.1.20", "10.0.0.7", "fe80::1", "192.168.01.2", "256.0.0.1", "1.2.3", "1.2.3.4.5"};
  const auto octets = status.addressOctets();
  ASSERT_EQ(octets.size(), 2u);
  EXPECT_EQ(octets[0], (std::array<uint8_t, 4>{192, 168, 1, 20}));
  EXPECT_EQ(octets[1], (std::array<uint8_t, 4>{10, 0, 0, 7}));
  status.addresses.clear();
  EXPECT_EQ(describeHostStatus(status), "Juego en red: esperando invitado en el puerto 50651 - clave ABCDEFGHJKMN");
  status.addresses = {"192.168.1.20", "10.0.0.7"};
  EXPECT_EQ(describeHostStatus(status),
            "Juego en red: esperando invitado en 192.168.1.20:50651 o 10.0.0.7:50651 - clave ABCDEFGHJKMN");
  status.active = false;
  // The two addresses are still stored here, but an inactive host offers none.
  EXPECT_TRUE(status.addressOctets().empty());

  ::setenv("VELK_RED_ESCUCHAR", "   ", 1);
  // A value of blanks alone counts as not set; otherwise blanks and tabs around the address are
  // trimmed.
  EXPECT_EQ(defaultListenAddress(), "");
  ::setenv("VELK_RED_ESCUCHAR", " 192.168.1.20\t", 1);
  EXPECT_EQ(defaultListenAddress(), "192.168.1.20");
  ::unsetenv("VELK_RED_ESCUCHAR");
  EXPECT_EQ(defaultListenAddress(), "");
}

TEST(NetplayHostStatus, QualityPresets) {
  int preset = kQualityMedium;
  EXPECT_TRUE(parseHostQualityPreset("  ALTA ", preset));
  EXPECT_EQ(preset, kQualityHigh);
  // An unknown name leaves the caller's preset as it was, so the earlier high choice stays.
  EXPECT_FALSE(parseHostQualityPreset("max", preset));
  EXPECT_EQ(preset, kQualityHigh);
  EXPECT_EQ(hostQualityPresetName(kQualityLow), std::string("baja"));
  // A number outside the presets falls back to medium, for the name here and for the settings
  // below (540 lines).
  EXPECT_EQ(hostQualityPresetName(7), std::string("media"));
  EXPECT_EQ(hostQualityPresetSettings(kQualityLow).imageHeight, 360);
  EXPECT_EQ(hostQualityPresetSettings(kQualityHigh).imageKbps, 15000u);
  EXPECT_EQ(hostQualityPresetSettings(9).imageHeight, 540);
}

// The PBKDF2 of a PROOF runs at most a few times per second on the network
// thread; a PROOF beyond that waits for the next second.
TEST(NetplayHostAdmission, PasswordChecksArePacedPerSecond) {
  // This clock moves only when told to, so every check before the advance falls within the same
  // second.
  TestClock clock;
  NetplayHost host(clock.function(), false);
  std::string error;
  ASSERT_TRUE(host.start(loopbackConfig("caballo correcto"), error));
  for (uint32_t i = 0; i < NetplayHost::kPasswordChecksPerSecond; ++i) {
    TestGuest guest;
    // Each guest comes from its own loopback address, and so does the late one. That it still has
    // to wait shows the limit counts for the whole host, not per address.
    const std::string source = "127.0.1." + std::to_string(i + 1);
    ASSERT_TRUE(guest.connectTo(host.port(), source.c_str()));
    EXPECT_EQ(guest.handshakeWith(&host, "otra contrasena"), kHandshakeRejected);
  }
  TestGuest late;
  ASSERT_TRUE(late.connectTo(host.port(), "127.0.1.99"));
  // The late guest has the right password, so a missing answer can only come from the pacing. Its
  // handshake is stepped by hand to stop right after the PROOF is sent.
  late.handshake.password = "caballo correcto";
  late.sendRaw(buildHelloFrame());
  NetplayMessage challenge;
  ASSERT_TRUE(late.waitFor(&host, CHALLENGE, challenge));
  FrameList proof;
  ASSERT_EQ(guestHandshakeStep(late.handshake, challenge, proof), kHandshakeContinue);
  late.sendRaw(proof[0]);
  for (int i = 0; i < 20; ++i) host.pass(2);
  late.poll();
  // Neither accepted nor rejected: the PROOF is held. Once the clock advances it is answered
  // without being sent again.
  EXPECT_TRUE(late.received.empty());
  clock.advance(1000);
  NetplayMessage accept;
  ASSERT_TRUE(late.waitFor(&host, ACCEPT, accept));
  host.stop();
}

TEST(NetplaySoundCaptureRing, OverrunsLoseTheOldestFrames) {
  SoundCaptureRing ring;
  std::vector<int16_t> block(2 * 1000);
  for (size_t i = 0; i < block.size(); ++i) block[i] = int16_t(i);
  std::vector<int16_t> out(2 * 4096);
  uint64_t first = 0;
  ring.write(block.data(), 1000, 5000);
  EXPECT_EQ(ring.available(), 1000u);
  ASSERT_EQ(ring.read(out.data(), 4096, first), 1000u);
  EXPECT_EQ(first, 0u);
  // Frames are stereo pairs, so 1000 frames fill 2000 samples and index 1999 is the right sample
  // of frame 999.
  EXPECT_EQ(out[1999], 1999);
  // The time of a frame counts back from the last write at 48 frames a ms.
  EXPECT_EQ(ring.timeOfFrame(1000 - 480), 5000u - 10u);
  for (int i = 0; i < 40; ++i) ring.write(block.data(), 1000, 6000);  // 40000 frames: 7232 too many
  EXPECT_EQ(ring.available(), SoundCaptureRing::kFrames);
  ASSERT_EQ(ring.read(out.data(), 4096, first), 4096u);
  // Frame numbers count from the first write: 41000 written less the 32768 the ring holds makes
  // 8232 the oldest one left.
  EXPECT_EQ(first, 41000u - SoundCaptureRing::kFrames);
  // The 1000 frames read earlier were overwritten too but are not lost: 8232 - 1000 = 7232.
  EXPECT_EQ(ring.lostFrames(), 40000u - SoundCaptureRing::kFrames);
  ring.discardPending();
  EXPECT_EQ(ring.available(), 0u);
  EXPECT_EQ(ring.read(out.data(), 4096, first), 0u);
}

TEST(NetplayHostServices, PictureHandOverRefusals) {
  EXPECT_FALSE(netplayWantsFrames());
  ImageFrameSlot slot;
  setImageTarget(&slot);
  ASSERT_TRUE(netplayWantsFrames());
  std::vector<uint8_t> pixels(4097 * 4 * 4, 9);
  // The buffer and stride fit this picture, so its width of 4097 is the only reason to refuse it.
  // The next two fail on a stride one byte short of 100 * 4 and on null pixels.
  netplaySubmitFrame(pixels.data(), 4097, 4, 4097 * 4);
  netplaySubmitFrame(pixels.data(), 100, 4, 399);
  netplaySubmitFrame(nullptr, 100, 4, 400);
  EXPECT_FALSE(slot.newFrame);
  netplaySubmitFrame(pixels.data(), 2, 2, 16);  // stride wider than a row: copied row by row
  EXPECT_TRUE(slot.newFrame);
  // Two rows of 2 * 4 bytes: the 8 bytes of padding after each row are left out.
  EXPECT_EQ(slot.pixels.size(), 16u);
  // The slot is local while the target is process-wide, so it must be cleared before the slot goes
  // out of scope.
  clearImageTarget(&slot);
  EXPECT_FALSE(netplayWantsFrames());

  netplaySetImageAspect(4.0f / 3.0f);
  netplaySetImageAspect(8.0f);
  netplaySetImageAspect(0.25f);
  // Both 8.0 and 0.25 were ignored and the last good value kept; 0.26 below is accepted.
  EXPECT_FLOAT_EQ(netplayImageAspect(), 4.0f / 3.0f);
  netplaySetImageAspect(0.26f);
  EXPECT_FLOAT_EQ(netplayImageAspect(), 0.26f);
  // The aspect outlives this test, so 4:3 is put back for the ones that follow in the process.
  netplaySetImageAspect(4.0f / 3.0f);
}

TEST(NetplayPadRecord, FromAReport) {
  velk::input::PadReport report{};
  // Button bits are 0 when pressed, so all ones means nothing is held.
  report.fill(0xFF);
  report[3] = uint8_t(~0x40);  // Cross pressed
  report[4] = 1, report[5] = 2, report[6] = 3, report[7] = 4;
  report[8 + 6] = 0xFF;  // Cross's pressure
  report[8 + 0] = 0x77;  // Right's, but Right is released
  NetplayPadRecord record = padRecordFromReport(report);
  // Byte 3 is inverted and becomes the high byte: 0x40 shifted up by 8 gives 0x4000.
  EXPECT_EQ(record.buttons, 0x4000);
  EXPECT_EQ(record.pressures[6], 0xFF);
  // A pressure counts only while its button is pressed, so the 0x77 is dropped. Releasing Cross
  // below zeroes its pressure too, though the report still carries 0xFF.
  EXPECT_EQ(record.pressures[0], 0);
  EXPECT_EQ(record.rightX, 1);
  EXPECT_EQ(record.leftY, 4);
  report[3] = 0xFF;
  EXPECT_EQ(padRecordFromReport(report).pressures[6], 0);
}

}  // namespace
}  // namespace velk::netplay
