// The game bridge: what the game's PC pages read, change, reset and save,
// the window sizes, the GS backend, the hosting requests and the network
// page's status and password; and the option readers, which must not wait
// for the main thread's hold of the menu's lock.
#include "menu_fixture.h"

#include <atomic>
#include <future>
#include <limits>

#include "support/test_time.h"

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

// The page's wait on a clock of the test's: one that stands still, or one
// that moves on by 10 ms at each look.
std::atomic<int64_t> g_pageClock{0};
std::atomic<int> g_pageClockStep{0};
std::atomic<int> g_pageClockLooks{0};
int64_t pageClock() {
  g_pageClockLooks.fetch_add(1);
  return g_pageClock.fetch_add(g_pageClockStep.load());
}
struct PageClock {
  explicit PageClock(int step) {
    g_pageClock.store(0);
    g_pageClockStep.store(step);
    g_pageClockLooks.store(0);
    setNetworkStatusClock(pageClock);
  }
  ~PageClock() { setNetworkStatusClock(nullptr); }
};

// The page's state from another thread, as the game thread asks for it;
// false when it has not answered within the (failure-only) deadline, and then
// the pending request is withdrawn so that the page's wait ends.
bool pageAnswers(std::future<int32_t>& page) {
  const bool answered = page.wait_for(vexra_test::scaled(std::chrono::seconds(20))) == std::future_status::ready;
  if (!answered) pendingHostingRequest().store(-1);
  return answered;
}

// A page that asks for no wait gets the pending request's state at once: on
// a clock that stands still, waiting for any time at all would never end.
TEST_F(MenuTest, TheNetworkPageSeesPendingRequestsAndTheHostingState) {
  attach();
  pendingHostingRequest().store(1);
  {
    const PageClock still(0);
    std::future<int32_t> page = std::async(std::launch::async, [] { return menuNetworkStatus(0).state; });
    ASSERT_TRUE(pageAnswers(page)) << "a page that asked for no wait waited";
    EXPECT_EQ(page.get(), 1);
  }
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

// A page that asks for a wait gives the main thread the time to carry out
// its request: on a clock that stands still only that ends the wait (the
// failed start's state, where a page that did not wait would still see the
// request pending); on a moving clock the wait ends at its length.
TEST_F(MenuTest, TheNetworkPageWaitsForItsRequestUntilItIsCarriedOutOrItsTimeIsUp) {
  attach();
  hosting.status.error = "puerto ocupado";
  {
    const PageClock still(0);
    pendingHostingRequest().store(1);
    std::future<int32_t> page = std::async(std::launch::async, [] { return menuNetworkStatus(50).state; });
    // Once the page looked at the clock twice it is inside its wait.
    EXPECT_TRUE(vexra_test::waitFor([] { return g_pageClockLooks.load() >= 2; })) << "the page never waited";
    pendingHostingRequest().store(-1);  // the main thread carried it out
    ASSERT_TRUE(pageAnswers(page)) << "the carried-out request did not end the wait";
    EXPECT_EQ(page.get(), 4);
  }
  {
    const PageClock moving(10);
    pendingHostingRequest().store(1);
    std::future<int32_t> page = std::async(std::launch::async, [] { return menuNetworkStatus(50).state; });
    ASSERT_TRUE(pageAnswers(page)) << "the wait did not end at its length";
    EXPECT_EQ(page.get(), 1) << "the request is still pending";
    EXPECT_GE(g_pageClock.load(), 50) << "it ended before its 50 ms";
    pendingHostingRequest().store(-1);
  }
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
