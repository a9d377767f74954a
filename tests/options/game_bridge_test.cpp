// The game bridge: what the game's PC pages read, change, reset and save,
// the window sizes, the GS backend, the hosting requests and the network
// page's status and password; and the option readers, which must not wait
// for the main thread's hold of the menu's lock.
#include "menu_fixture.h"

#include <future>
#include <limits>

namespace velk {
namespace {

using test::MenuTest;
using test::readFile;
using test::writeFile;

TEST_F(MenuTest, TheBridgeReadsChangesResetsAndSaves) {
  writeFile(path, "volumen = 40\n# mine\nextra = 1\n");
  attach();
  std::string text;
  EXPECT_TRUE(menuGetOption("volumen", text));
  EXPECT_EQ(text, "40");
  EXPECT_FALSE(menuGetOption("no_existe", text));
  EXPECT_TRUE(setOptionNumberFromGame("volumen", 75.0f));
  EXPECT_TRUE(setOptionTextFromGame("filtro", "crt"));
  EXPECT_FALSE(setOptionTextFromGame("filtro", "borroso"));
  EXPECT_FALSE(setOptionNumberFromGame("volumen", std::numeric_limits<float>::quiet_NaN()));
  float number = 0;
  ASSERT_TRUE(getOptionNumber("volumen", number));
  EXPECT_EQ(number, 75.0f);
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(menuSave());
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("[menu] opciones guardadas en " + path.string()),
            std::string::npos);
  const std::string saved = readFile(path);
  EXPECT_NE(saved.find("volumen = 75"), std::string::npos);
  EXPECT_NE(saved.find("filtro = crt"), std::string::npos);
  EXPECT_NE(saved.find("extra = 1"), std::string::npos);
  menuResetOptionsToDefaults({"volumen"});
  EXPECT_TRUE(menuGetOption("volumen", text));
  EXPECT_EQ(text, "100");
  EXPECT_TRUE(getOptionNumber("volumen", number));
  EXPECT_EQ(number, 100.0f);
}

TEST_F(MenuTest, OptionReadersDoNotWaitForTheMenusLock) {
  attach();
  float number = 0;
  ASSERT_TRUE(getOptionNumber("fov", number));  // builds and publishes
  std::lock_guard held(optionsMenuMutex());     // the main thread inside a whole frame
  auto reader = std::async(std::launch::async, [] {
    float value = -1;
    return getOptionNumber("volumen", value) ? value : -1.0f;
  });
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(reader.get(), 100.0f);
}

TEST_F(MenuTest, HostingRequestsFromTheGameCountAtOnce) {
  attach();
  float number = -1;
  EXPECT_TRUE(setOptionNumberFromGame("red_anfitrion", 1.0f));
  EXPECT_EQ(pendingHostingRequest().load(), 1);
  ASSERT_TRUE(getOptionNumber("red_anfitrion", number));
  EXPECT_EQ(number, 1.0f);
  pendingHostingRequest().store(-1);
  hosting.status.active = true;
  EXPECT_TRUE(setOptionNumberFromGame("red_anfitrion", 1.4f));  // already hosting: nothing stored
  EXPECT_EQ(pendingHostingRequest().load(), -1);
  // The network keys are locked while hosting; the others are not.
  EXPECT_FALSE(setOptionTextFromGame("red_puerto", "50651"));
  EXPECT_TRUE(setOptionTextFromGame("volumen", "30"));
  menuResetOptionsToDefaults({"red_puerto", "volumen"});
  std::string text;
  menuGetOption("volumen", text);
  EXPECT_EQ(text, "100");
  hosting.status.active = false;
  EXPECT_TRUE(setOptionTextFromGame("red_puerto", "50651"));
}

TEST_F(MenuTest, TheNetworkPageSeesPendingRequestsAndTheHostingState) {
  attach();
  pendingHostingRequest().store(1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(menuNetworkStatus(0).state, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
  pendingHostingRequest().store(-1);
  hosting.status.active = true;
  hosting.status.port = 50652;
  hosting.status.guestConnected = true;
  hosting.status.guestAddress = "192.168.1.7:40000";
  hosting.status.addressOctets = {{192, 168, 1, 5}};
  const NetworkPageStatus page = menuNetworkStatus(0);
  EXPECT_EQ(page.state, 3);
  EXPECT_EQ(page.port, 50652);
  EXPECT_EQ(page.guestText, "192.168.1.7:40000");
  ASSERT_EQ(page.addressOctets.size(), 1u);
  hosting.status = {};
  hosting.status.error = "puerto ocupado";
  EXPECT_EQ(menuNetworkStatus(0).state, 4);
  EXPECT_EQ(menuNetworkStatus(0).errorText, "puerto ocupado");
}

TEST_F(MenuTest, PasswordsFromTheGameFollowTheRulesAndAreNeverLogged) {
  attach();
  EXPECT_FALSE(menuSetNetworkPassword("1234567"));
  EXPECT_FALSE(menuSetNetworkPassword(std::string(33, 'a')));
  EXPECT_FALSE(menuSetNetworkPassword("contraseña1"));
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(menuSetNetworkPassword("abcdefgh"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[red] contrasena desde el juego: 8 caracteres\n");
  EXPECT_EQ(menuNetworkPassword(), "abcdefgh");
  hosting.status.active = true;
  hosting.status.password = "delanfitrion";
  EXPECT_FALSE(menuSetNetworkPassword("otraclave1"));
  EXPECT_EQ(menuNetworkPassword(), "delanfitrion");
}

TEST_F(MenuTest, WindowSizesOfferTheMonitorAndTheFilesSizes) {
  writeFile(path, "tamano_ventana = 1366x768\n");
  attach();
  cachedMonitorWidth().store(1920);
  cachedMonitorHeight().store(1080);
  const std::vector<std::string> sizes = menuWindowSizes();
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), "1366x768"), sizes.end());
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), "1920x1080"), sizes.end());
  EXPECT_EQ(std::find(sizes.begin(), sizes.end(), "2560x1440"), sizes.end());
}

TEST(GameBridge, WithoutAStateEverythingFailsOrGivesTheDefault) {
  std::string text;
  float number = 0;
  EXPECT_FALSE(menuGetOption("volumen", text));
  EXPECT_FALSE(getOptionNumber("volumen", number));
  EXPECT_FALSE(setOptionTextFromGame("volumen", "10"));
  EXPECT_FALSE(menuSave());
  EXPECT_EQ(menuGsBackendName(), "cpu");
  setGpuBackendQuery([] { return true; });
  EXPECT_EQ(menuGsBackendName(), "gpu");
  setGpuBackendQuery(nullptr);
  EXPECT_EQ(menuNetworkPassword(), "");
  EXPECT_FALSE(menuSetNetworkPassword("abcdefgh"));
}

TEST(GameBridge, Utf8SafePrefixNeverCutsACharacter) {
  std::string twoByte;
  for (int i = 0; i < 50; ++i) twoByte += "\xC3\xB1";  // 100 bytes
  const std::string cut = utf8SafePrefix(twoByte, 96);
  EXPECT_EQ(cut.size(), 95u);
  EXPECT_EQ(cut.substr(92), "...");
  EXPECT_EQ(utf8SafePrefix("a\x01\xC3(b\xED\xA0\x80", 96), "a?" "?(b???");
  EXPECT_EQ(utf8SafePrefix("\xF0\x9F\x98\x80 ok", 96), "\xF0\x9F\x98\x80 ok");
  EXPECT_EQ(utf8SafePrefix("abcdef", 3), "abc");
  EXPECT_EQ(utf8SafePrefix("abcdef", 5), "ab...");
}

}  // namespace
}  // namespace velk
