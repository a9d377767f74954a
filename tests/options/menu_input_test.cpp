// The options menu's State and its per-frame update: the timed script and the
// request file, the command table, the HUD key, the pad turned into window
// keys, the exit-key rule, the game's pad held while the window is open, and
// hosting requests carried out on the main thread.
#include "menu_fixture.h"

namespace velk {
namespace {

using test::MenuTest;
using test::readFile;
using test::writeFile;

std::string capturedLog(const std::function<void()>& work) {
  ::testing::internal::CaptureStdout();
  work();
  return ::testing::internal::GetCapturedStdout();
}

TEST_F(MenuTest, TheScriptRunsEachStepOnceWhenItIsDue) {
  setenv("VELK_MENU_GUION", "1:abrir, 2:seccion=red, 3:tecla=abajo, 4:cerrar", 1);
  attach();
  const std::string log = capturedLog([&] {
    now = 10.0;  // the script's clock starts at its first update
    update();
    EXPECT_FALSE(owner->open);
    now = 11.0;
    update();
    EXPECT_TRUE(owner->open);
    EXPECT_TRUE(padBlocked);
    now = 12.5;
    update();
    EXPECT_EQ(owner->section, 4);
    now = 13.0;
    update();
    now = 14.0;
    update();
    EXPECT_FALSE(owner->open);
    EXPECT_FALSE(padBlocked);
    now = 30.0;
    update();
  });
  EXPECT_EQ(log,
            "[menu] abierto\n[menu] guion abrir\n[menu] guion seccion=red\n[menu] guion tecla=abajo\n"
            "[menu] cerrado\n[menu] guion cerrar\n");
  EXPECT_EQ(keyEvents, (std::vector<std::string>{"clear", "1 tap"}));
}

TEST_F(MenuTest, CommandsFollowTheTableAndReportWhatFailed) {
  attach();
  const std::string log = capturedLog([&] {
    command("tecla=aceptar");  // the window is closed
    command("vsync=1");
    command("Vsync=0");
    command("red_anfitrion=2");
    command("mando=cruz+nada");
    command("mando=l1+r1:1.5");
    command("seccion=graficos");
    command("volumen=35");
    command("foto");
    command("captura=ventana.png");
    command("captura=");
    command("sin_igual");
  });
  EXPECT_EQ(log,
            "[menu] guion tecla=aceptar (no se pudo)\n[menu] guion vsync=1\n[menu] guion Vsync=0 (no se pudo)\n"
            "[menu] guion red_anfitrion=2 (no se pudo)\n[menu] guion mando=cruz+nada (no se pudo)\n"
            "[menu] guion mando=l1+r1:1.5\n[menu] guion seccion=graficos\n[menu] guion volumen=35\n"
            "[menu] guion foto\n[menu] guion captura=ventana.png\n[menu] guion captura= (no se pudo)\n"
            "[menu] guion sin_igual (no se pudo)\n");
  EXPECT_EQ(current("vsync"), "1");
  EXPECT_EQ(owner->section, 1);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0], std::make_pair(uint16_t(0x0C00), 1.5));
  EXPECT_EQ(photos, 1);
  EXPECT_EQ(windowCaptures, std::vector<std::string>{"ventana.png"});
  // Each command is applied at once: the volume reached its setter.
  EXPECT_NE(std::find(setterCalls.begin(), setterCalls.end(), "volume 35"), setterCalls.end());
}

TEST_F(MenuTest, ARequestFileIsRunEveryTenthPassAndRemoved) {
  const std::filesystem::path request = folder.path() / "peticion.txt";
  setenv("VELK_MENU_PETICION", request.c_str(), 1);
  writeFile(request, "\xEF\xBB\xBFguardar, red_anfitrion=1\r\n");
  attach();
  capturedLog([&] {
    for (int pass = 0; pass < 9; ++pass) update();
    EXPECT_TRUE(std::filesystem::exists(request));
    EXPECT_TRUE(hosting.starts.empty());
    update();
  });
  EXPECT_FALSE(std::filesystem::exists(request));
  EXPECT_NE(readFile(path).find("volumen = "), std::string::npos);
  // The hosting request is carried out in the same pass, with the model's port.
  ASSERT_EQ(hosting.starts.size(), 1u);
  EXPECT_EQ(hosting.starts[0].port, 50650);
  EXPECT_EQ(pendingHostingRequest().load(), -1);
  EXPECT_TRUE(isNetplayHosting());
}

TEST_F(MenuTest, AnEmptyRequestVariableSetsNoFileAndABadScriptNoSteps) {
  setenv("VELK_MENU_PETICION", "", 1);
  setenv("VELK_MENU_GUION", "abrir, x:cerrar", 1);
  attach();
  EXPECT_TRUE(owner->requestFile.empty());
  EXPECT_TRUE(owner->script.empty());
}

TEST_F(MenuTest, TheHudKeyCyclesTheHudWhilePlaying) {
  writeFile(path, "tecla_hud = f7\nhud = oculto\n");
  attach();
  pressedKeys = {host::Key::F7};
  const std::string log = capturedLog([&] {
    update();
    update();
  });
  EXPECT_EQ(log, "[menu] tecla del HUD: hud = completo\n[menu] tecla del HUD: hud = minimo\n");
  // Not while the window is open.
  command("abrir");
  capturedLog([&] { update(); });
  EXPECT_EQ(current("hud"), "minimo");
}

TEST_F(MenuTest, AHudFixedByItsVariableIsReportedAsForced) {
  writeFile(path, "tecla_hud = h\n");
  OptionsFileState fileState;
  setenv("VELK_HUD", "minimo", 1);
  std::vector<std::string> messages;
  applyOptionsFile(path, messages, true);
  attach();
  pressedKeys = {host::Key::H};
  EXPECT_EQ(capturedLog([&] { update(); }), "[menu] tecla del HUD: hud = minimo (forzada)\n");
}

TEST_F(MenuTest, ThePadDrivesTheWindowKeysAndSectionsAndClosesIt) {
  attach();
  pad.buttons = 0x0400 | 0x0800;  // L1 and R1 held while opening
  capturedLog([&] { command("abrir"); });
  keyEvents.clear();
  update();
  EXPECT_EQ(owner->section, 0);
  pad.buttons = 0x0800 | 0x4000 | 0x0040;  // R1 again, cross, down
  pad.stickX = -0.8f;
  update();
  EXPECT_EQ(owner->section, 0);  // R1 was held all along
  pad.buttons = 0x4000 | 0x0040;
  update();
  pad.buttons = 0x0800 | 0x4000 | 0x0040;
  update();
  EXPECT_EQ(owner->section, 1);
  EXPECT_EQ(keyEvents, (std::vector<std::string>{"1 down", "2 down", "4 down"}));
  pad = {};
  update();
  pad.buttons = 0x2000;  // circle closes
  const std::string log = capturedLog([&] { update(); });
  EXPECT_EQ(log, "[menu] cerrado\n");
  EXPECT_FALSE(owner->open);
  EXPECT_FALSE(padBlocked);
}

TEST_F(MenuTest, EscClosesTheWindowAndEndsTheProgramOnlyInTheDevelopmentLayoutWithTheWindowClosed) {
  attach(0);
  capturedLog([&] {
    command("abrir");
    update();  // from now on the window has the key
    pressedKeys = {host::Key::Escape};
    update();
    EXPECT_FALSE(owner->open);
    EXPECT_EQ(closeRequests, 0);
    update();
    EXPECT_EQ(closeRequests, 1);
  });
  releaseOptionsMenuState(owner);
  attach(1);
  capturedLog([&] {
    for (int pass = 0; pass < 3; ++pass) update();
  });
  EXPECT_EQ(closeRequests, 1);
}

// F2 on the keyboard, SELECT with START on the pad (the input unit reports
// each chord once).
TEST_F(MenuTest, F2AndThePadChordOpenAndCloseTheWindowInEveryLayoutButNotInPhotoMode) {
  for (const bool viaPad : {false, true}) {
    const auto press = [&] {
      if (viaPad)
        padChord = true;
      else
        pressedKeys = {host::Key::F2};
    };
    for (const int32_t layout : {0, 1}) {
      SCOPED_TRACE(std::string(viaPad ? "pad " : "key ") + std::to_string(layout));
      attach(layout);
      const std::string log = capturedLog([&] {
        press();
        update();
        EXPECT_TRUE(owner->open);
        EXPECT_TRUE(padBlocked);
        pressedKeys.clear();
        update();
        EXPECT_TRUE(owner->open);  // a press, not a held key, toggles
        press();
        update();
        EXPECT_FALSE(owner->open);
        EXPECT_FALSE(padBlocked);
        photoMode = true;
        press();
        update();
        EXPECT_FALSE(owner->open);
        EXPECT_FALSE(padChord) << "a chord in photo mode is spent, not kept for later";
        photoMode = false;
        pressedKeys.clear();
        update();
        EXPECT_FALSE(owner->open);
      });
      EXPECT_EQ(log, "[menu] abierto\n[menu] cerrado\n");
      EXPECT_EQ(closeRequests, 0);
      releaseOptionsMenuState(owner);
    }
  }
}

TEST_F(MenuTest, TheFirstFunctionKeyAsksForTheDebuggerInTheDevelopmentLayout) {
  attach(0);
  pressedKeys = {host::Key::F1};
  update();
  EXPECT_TRUE(takeOptionsMenuRequest(owner));
  EXPECT_FALSE(takeOptionsMenuRequest(owner));
  releaseOptionsMenuState(owner);
  attach(2);
  update();
  EXPECT_FALSE(takeOptionsMenuRequest(owner));
}

TEST_F(MenuTest, AStopRequestStopsActiveHosting) {
  attach();
  hosting.status.active = true;
  pendingHostingRequest().store(0);
  EXPECT_EQ(capturedLog([&] { update(); }), "[red] anfitrion parado desde el juego\n");
  EXPECT_EQ(hosting.stops, 1);
}

// The banner over the game follows the hosting status: red while waiting
// (without the password), green with the guest, orange when switched off;
// 8 s for a new status, 4 s for the switched-off text, nothing while the
// window is open (its clock runs on all the same).
TEST_F(MenuTest, TheHostingBannerFollowsTheStatusWithoutThePassword) {
  constexpr std::array<uint8_t, 4> kRed{252, 1, 1, 255}, kGreen{60, 200, 60, 255}, kOrange{255, 150, 0, 255};
  attach();
  update();
  EXPECT_TRUE(banners.empty());

  // Started with an empty field: hosting draws the password, and the field
  // shows it. The banner fades in from its first pass.
  now = 1.0;
  pendingHostingRequest().store(1);
  update();
  EXPECT_TRUE(banners.empty());
  now = 1.2;
  update();
  ASSERT_EQ(banners.size(), 1u);
  EXPECT_EQ(banners[0].opacity, 1.0f);
  EXPECT_EQ(banners[0].text, "Juego en red: esperando invitado en el puerto 50650");
  EXPECT_EQ(banners[0].colour, kRed);
  EXPECT_EQ(std::string(owner->networkPassword.data()), "ABCDEFGHJKMN");
  now = 8.0;
  update();
  ASSERT_EQ(banners.size(), 2u);
  EXPECT_EQ(banners[1].opacity, 1.0f);
  now = 9.5;  // 8 s after the start: gone
  update();
  EXPECT_EQ(banners.size(), 2u);

  now = 9.9;
  hosting.status.guestConnected = true;
  hosting.status.guestAddress = "10.0.0.2";
  hosting.status.statusText = "Juego en red: invitado conectado desde 10.0.0.2 (jugador 2)";
  update();
  now = 10.0;
  update();
  ASSERT_EQ(banners.size(), 3u);
  EXPECT_EQ(banners[2].text, hosting.status.statusText);
  EXPECT_EQ(banners[2].colour, kGreen);

  // Stopped while the window is open: not drawn there, but its 4 s run.
  owner->open = true;
  now = 11.0;
  pendingHostingRequest().store(0);
  capturedLog([&] { update(); });
  EXPECT_EQ(banners.size(), 3u);
  owner->open = false;
  now = 12.0;
  update();
  ASSERT_EQ(banners.size(), 4u);
  EXPECT_EQ(banners[3].text, "Juego en red apagado: el puerto 2 vuelve a controles.ini");
  EXPECT_EQ(banners[3].colour, kOrange);
  now = 15.5;
  update();
  EXPECT_EQ(banners.size(), 4u);
}

// The field takes VELK_RED_CLAVE once (its first 256 characters); a start
// that fails leaves it as it was and says why.
TEST_F(MenuTest, StartingFromTheMenuUsesTheFieldAndReportsAFailure) {
  const std::string longPassword(300, 'k');
  setenv("VELK_RED_CLAVE", longPassword.c_str(), 1);
  attach();
  update();
  hosting.failure = "el puerto 50650 esta en uso";
  pendingHostingRequest().store(1);
  ::testing::internal::CaptureStderr();
  update();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[red] no se puede ser anfitrion: el puerto 50650 esta en uso\n");
  ASSERT_EQ(hosting.starts.size(), 1u);
  EXPECT_EQ(hosting.starts[0].password, std::string(256, 'k'));
  EXPECT_EQ(std::string(owner->networkPassword.data()), std::string(256, 'k'));
  setenv("VELK_RED_CLAVE", "otra clave larga", 1);  // after the first look: no effect
  ::testing::internal::CaptureStderr();
  pendingHostingRequest().store(1);
  update();
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(hosting.starts.size(), 2u);
  EXPECT_EQ(hosting.starts[1].password, std::string(256, 'k'));
  unsetenv("VELK_RED_CLAVE");
  // "Nueva" takes what network play draws.
  setNetworkPassword(*owner, newHostingPassword());
  EXPECT_EQ(std::string(owner->networkPassword.data()), "ABCDEFGHJKMN");
}

TEST_F(MenuTest, WithoutNetworkPlayAHostingRequestSaysWhy) {
  setMenuHostingControl({});
  attach();
  pendingHostingRequest().store(1);
  ::testing::internal::CaptureStderr();
  update();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[red] no se puede ser anfitrion: la red no esta disponible en esta version\n");
  EXPECT_EQ(menuNetworkStatus(0).state, 4);
  now += 0.2;
  update();
  ASSERT_EQ(banners.size(), 1u);
  EXPECT_EQ(banners[0].text, "Juego en red: no se puede ser anfitrion (la red no esta disponible en esta version)");
  EXPECT_FALSE(isNetplayHosting());
}

TEST_F(MenuTest, AnUnreadableFileGivesTheDefaultsAndIsNotSavedOver) {
  std::filesystem::create_directory(path);  // present, but no file that can be read
  attach();
  capturedLog([&] {
    command("volumen=20");
    command("guardar");
  });
  EXPECT_TRUE(owner->statusIsError);
  EXPECT_EQ(owner->status.rfind("No se pudo guardar: ", 0), 0u) << owner->status;
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST_F(MenuTest, TheModelIsBuiltOnceAndKeepsTheRunningRenderer) {
  writeFile(path, "gs = cpu\nvolumen = 40\n");
  setGpuBackendQuery([] { return true; });
  attach();
  update();
  writeFile(path, "volumen = 90\n");
  update();
  EXPECT_EQ(current("volumen"), "40");
  EXPECT_EQ(owner->runningGsBackend, "gpu");
  EXPECT_EQ(owner->appliedValues["gs"], "gpu");
  EXPECT_EQ(current("gs"), "cpu");
  setGpuBackendQuery(nullptr);
}

}  // namespace
}  // namespace velk
