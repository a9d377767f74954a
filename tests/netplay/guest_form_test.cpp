// The guest's connection form: typing rules, the check of the typed data
// with its four messages, the pad's navigation and the state screen texts.

#include "netplay/guest.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velk::netplay {
namespace {

// Calls the form's free functions directly on hand-built forms, button masks and mouse points,
// with no session running. Typing and erasing act on the field that selectedRow picks (0 address,
// 1 port, 2 password), so each step sets the row before it types. validateConnectionForm then
// turns the three texts into a config or leaves one message in the form. The navigation and hit
// tests take plain values and expect a row, or a yes or no.
TEST(GuestFormTest, TypingKeepsEachFieldToItsRules) {
  GuestConnectionForm form;
  // The space, the control byte and both bytes of the accented letter are dropped one by one; the
  // letters around them stay.
  typeIntoForm(form, "a b\x01\xC3\xA1");
  EXPECT_EQ(form.address, "ab");
  form.selectedRow = 1;
  typeIntoForm(form, "12a3");
  EXPECT_EQ(form.port, "123");
  // Three digits are already there, so 4 and 5 fit and 6 and 7 are dropped: a long text is cut,
  // not refused whole.
  typeIntoForm(form, "4567");
  EXPECT_EQ(form.port, "12345");  // five digits at most
  form.selectedRow = 2;
  typeIntoForm(form, "c l~");
  EXPECT_EQ(form.password, "c l~");
  // Row 3 holds no text, so neither call may reach the password, the last field edited.
  form.selectedRow = 3;
  typeIntoForm(form, "zz");
  eraseFromForm(form);
  EXPECT_EQ(form.password, "c l~");
  form.selectedRow = 0;
  eraseFromForm(form);
  EXPECT_EQ(form.address, "a");
  form.address = std::string(253, 'h');
  typeIntoForm(form, "x");
  EXPECT_EQ(form.address.size(), 253u);
}

// The password never moves while it is typed (a moved text leaves its old
// bytes in freed memory), and wiping clears its whole room.
TEST(GuestFormTest, ThePasswordStaysInItsRoomAndIsWipedWhole) {
  GuestConnectionForm form;
  form.selectedRow = 2;
  const char* room = form.password.data();
  for (size_t i = 0; i < GuestConnectionForm::kPasswordLimit; ++i) typeIntoForm(form, "k");
  EXPECT_EQ(form.password.size(), GuestConnectionForm::kPasswordLimit);
  EXPECT_EQ(form.password.data(), room);
  const GuestConnectionForm copy = form;
  EXPECT_EQ(copy.password, form.password);
  // Shorter than the text before it, so old letters remain past its end; a wipe of size() bytes
  // alone would leave them and fail the last check.
  form.password = "otra";
  const size_t capacity = form.password.capacity();
  wipeSecret(form.password);
  EXPECT_TRUE(form.password.empty());
  EXPECT_EQ(form.password.data(), room);
  EXPECT_TRUE(std::all_of(room, room + capacity, [](char c) { return c == 0; }));
}

TEST(GuestFormTest, TheCheckGivesTheHostPortAndPasswordOrOneMessage) {
  // Invalid rows leave host and expectedPort unchecked. The empty address comes with a bad port
  // and a short password too, which fixes that the address is reported first. A port inside the
  // address beats the port field: 6000 wins over 7000.
  const struct {
    const char* address;
    const char* port;
    const char* password;
    bool valid;
    const char* host;
    uint16_t expectedPort;
    const char* message;
  } cases[] = {
      {"  10.0.0.5 ", "", "clave", true, "10.0.0.5", 50650, ""},
      {"10.0.0.5:6000", "7000", "clave", true, "10.0.0.5", 6000, ""},
      {"[fe80::1]:6001", "", "clave", true, "fe80::1", 6001, ""},
      {"host.lan", " 7000 ", "1234", true, "host.lan", 7000, ""},
      {"", "70000", "x", false, "", 0, "Escribe la dirección IP del anfitrión."},
      {"10.0.0.5", "70000", "clave", false, "", 0, "Puerto no válido (de 1 a 65535): 70000"},
      {"10.0.0.5", "0", "clave", false, "", 0, "Puerto no válido (de 1 a 65535): 0"},
      {"bad name!", "", "clave", false, "", 0, "Dirección no válida: bad name!"},
      {"10.0.0.5", "", "123", false, "", 0, "La contraseña debe tener entre 4 y 256 caracteres."},
  };
  for (const auto& c : cases) {
    GuestConnectionForm form;
    form.address = c.address;
    form.port = c.port;
    form.password = c.password;
    // A marker text: it must survive a valid check and be replaced by an invalid one.
    form.message = "antes";
    NetplayGuestConfig config;
    EXPECT_EQ(validateConnectionForm(form, config), c.valid) << c.address;
    if (c.valid) {
      EXPECT_EQ(config.address, c.host);
      EXPECT_EQ(config.port, c.expectedPort);
      EXPECT_EQ(config.password, c.password);
      EXPECT_EQ(form.message, "antes");  // the window clears it
    } else {
      EXPECT_EQ(form.message, c.message);
    }
  }
}

TEST(GuestFormTest, ThePadMovesBetweenRowsAndConnects) {
  constexpr uint16_t up = 1 << 4, down = 1 << 6, cross = 1 << 14;
  EXPECT_EQ(formPadNavigation(0, down, 0, false).selectedRow, 1);
  // Up from row 0 wraps to row 3, the last.
  EXPECT_EQ(formPadNavigation(0, up, 0, false).selectedRow, 3);
  EXPECT_EQ(formPadNavigation(2, up | down, 0, false).selectedRow, 2);  // both: stays
  EXPECT_EQ(formPadNavigation(2, down, down, false).selectedRow, 2);    // held, not new
  EXPECT_EQ(formPadNavigation(2, down, 0, true).selectedRow, 2);        // a key is down
  EXPECT_TRUE(formPadNavigation(3, cross, 0, false).submit);
  EXPECT_FALSE(formPadNavigation(3, cross, cross, false).submit);
  // The first flag is enough even with the last one set; the last one only silences the pad's
  // cross.
  EXPECT_TRUE(formBackRequested(true, 0, 0, true));
  EXPECT_TRUE(formBackRequested(false, cross, 0, false));
  EXPECT_FALSE(formBackRequested(false, cross, 0, true));
}

TEST(GuestFormTest, TheMouseFindsTheRowUnderIt) {
  // Edge points: x 14 and 498 hit, 13 and 499 miss; y 132 and 276 hit, 131 and 277 miss, giving
  // -1. Row centres are 36 apart, and (276 - 132) / 36 is 4, yet row 3 is expected there.
  const struct {
    float x, y;
    int32_t row;
  } cases[] = {{14, 132, 0}, {256, 150, 0}, {498, 167, 0}, {256, 186, 1}, {256, 222, 2}, {256, 258, 3},
               {256, 276, 3}, {13, 150, -1}, {499, 150, -1}, {256, 131, -1}, {256, 277, -1}};
  for (const auto& c : cases) EXPECT_EQ(formRowAt(c.x, c.y), c.row) << c.x << ", " << c.y;
}

TEST(GuestFormTest, StateScreenTexts) {
  EXPECT_EQ(formatHostPort("192.168.1.20", 50650), "192.168.1.20:50650");
  // Brackets keep the address's own colons apart from the port's.
  EXPECT_EQ(formatHostPort("fe80::1", 50650), "[fe80::1]:50650");
  EXPECT_STREQ(guestStateScreenName(0), "SIN CONEXIÓN");
  EXPECT_STREQ(guestStateScreenName(2), "COMPROBANDO LA CONTRASEÑA");
  EXPECT_STREQ(guestStateScreenName(9), "?");
  EXPECT_STREQ(guestStateName(2), "COMPROBANDO LA CONTRASENA");
  NetplayPadRecord record;
  EXPECT_EQ(pressedButtonsText(record), "-");
  // Bits 14, 3 and 0; the names come out lowest bit first, whatever order sets them.
  record.buttons = (1 << 14) | (1 << 3) | 1;
  EXPECT_EQ(pressedButtonsText(record), "SELECT START CRUZ");
}

}  // namespace
}  // namespace velk::netplay
