// What the game's PC pages and option readers call, on the game thread. The
// pages read and change the same model as the options window, under the
// menu's lock; the main thread applies the changes in its next pass. The
// option readers run on hooked game functions (some per object, per frame),
// so they never take that lock: they read the numbers the menu publishes
// after every change, one atomic per option. Hosting is never started or
// stopped here: a request is stored for the main thread.

#include "options.h"

#include <present/present.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>

namespace velk {
namespace {

using PS2OptionsMenu::State;

// Gives the game access to the options model by two routes. Pages change the model under
// optionsMenuMutex and then call publishOptionNumbers, which copies the numbers to atomics;
// getOptionNumber reads those copies and takes the lock only while none are marked ready. Writer
// and reader agree on a slot through the option's position in optionTable. Hosting bypasses the
// model: it is read live and changed through pendingHostingRequest, whose outcome
// menuNetworkStatus waits for and reports.
constexpr size_t kMaxPublished = 64;

// The clock of menuNetworkStatus's wait, in milliseconds (setNetworkStatusClock).
std::atomic<int64_t (*)()> g_networkStatusClock{nullptr};

int64_t networkStatusNow() {
  // Loaded once into a local, so that a change to null between the test and the call does no harm.
  // Null selects the steady clock.
  if (int64_t(*clock)() = g_networkStatusClock.load()) return clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The published numbers: written under the menu's lock, read by anyone.
struct PublishedNumbers {
  // While this is false the two arrays must not be relied on.
  std::atomic<bool> ready{false};
  // False for an option that has no number to read, which a stored 0 alone could not tell.
  std::array<std::atomic<bool>, kMaxPublished> found{};
  std::array<std::atomic<uint32_t>, kMaxPublished> bits{};  // the float's bits
};

PublishedNumbers& published() {
  static PublishedNumbers numbers;
  return numbers;
}

// Returns kMaxPublished for an unknown key, and also for an option beyond the first 64 of the
// table, which has no slot.
size_t tableIndex(std::string_view key) {
  const std::vector<OptionSpec>& table = optionTable();
  for (size_t i = 0; i < table.size() && i < kMaxPublished; ++i)
    if (table[i].key == key) return i;
  return kMaxPublished;
}

// The registered State with its model built, under the caller's lock; null without one.
State* activeWithModel() {
  State* state = activeOptionsMenuState();
  if (state) ensureModel(*state);
  return state;
}

bool isPrintableAscii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) return false;
  return true;
}

// The length of the well-formed UTF-8 sequence of 2 to 4 bytes at `i`, else 0.
size_t utf8SequenceAt(std::string_view text, size_t i) {
  // Past the end this gives 0, which no continuation range accepts, so a sequence cut off by the
  // end of the text counts as malformed.
  const auto byte = [&](size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u; };
  const auto continuation = [&](size_t k, unsigned low = 0x80, unsigned high = 0xBF) {
    return byte(k) >= low && byte(k) <= high;
  };
  const unsigned lead = byte(0);
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // After E0 a second byte below A0 would be an overlong form; after ED one above 9F would be a
    // surrogate. ED A0 80 therefore gives 0.
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    return continuation(1, low, high) && continuation(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // The same for four bytes: F0 needs at least 90 to avoid an overlong form, and F4 at most 8F
    // to stay within U+10FFFF.
    const unsigned low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;
}

}  // namespace

void publishOptionNumbers(const OptionsModel& model) {
  PublishedNumbers& numbers = published();
  const std::vector<OptionSpec>& table = optionTable();
  for (size_t i = 0; i < table.size() && i < kMaxPublished; ++i) {
    float number = 0;
    const bool found = readOptionNumber(model, table[i].key, number);
    numbers.bits[i].store(std::bit_cast<uint32_t>(number), std::memory_order_relaxed);
    numbers.found[i].store(found, std::memory_order_relaxed);
  }
  // Stored last, with release: a reader that sees true through its acquire load also sees the
  // numbers written above. Each number is atomic by itself, but two options read during a later
  // publish may come from different passes.
  numbers.ready.store(true, std::memory_order_release);
}

// Sends the next getOptionNumber through the lock and activeWithModel again.
void forgetPublishedOptionNumbers() { published().ready.store(false, std::memory_order_release); }

bool getOptionNumber(std::string_view key, float& number) {
  // Answered from the running state, since hosting can start or end without a change in the model.
  if (key == "red_anfitrion") {
    number = isNetplayHosting() ? 1.0f : 0.0f;
    return true;
  }
  PublishedNumbers& numbers = published();
  // The slow path, for reads before anything is published. The lock ends with this block, so the
  // reads below run without it.
  if (!numbers.ready.load(std::memory_order_acquire)) {
    std::lock_guard lock(optionsMenuMutex());
    if (!activeWithModel()) return false;
  }
  const size_t index = tableIndex(key);
  if (index >= kMaxPublished || !numbers.found[index].load(std::memory_order_relaxed)) return false;
  number = std::bit_cast<float>(numbers.bits[index].load(std::memory_order_relaxed));
  return true;
}

bool menuGetOption(std::string_view key, std::string& text) {
  std::lock_guard lock(optionsMenuMutex());
  State* state = activeWithModel();
  if (!state) return false;
  const auto found = state->model.currentValues.find(std::string(key));
  if (found == state->model.currentValues.end()) return false;
  text = found->second;
  return true;
}

bool setOptionNumberFromGame(std::string_view key, float number) {
  // Stops NaN and infinity before lround, which has no defined result for them.
  if (!std::isfinite(number)) return false;
  if (key == "red_anfitrion") {
    // Rounded, so 0.6 and 1.4 both mean on; everything that does not round to 1 means off.
    const bool wanted = std::lround(number) == 1;
    // Stores 1 to start or 0 to stop, and only when that differs from the present state. The true
    // returned below means that the wish was taken, not that hosting has changed yet.
    if (isNetplayHosting() != wanted) pendingHostingRequest().exchange(wanted ? 1 : 0);
    return true;
  }
  std::lock_guard lock(optionsMenuMutex());
  State* state = activeWithModel();
  if (!state || isLockedNow(key)) return false;
  const bool done = setOptionNumber(state->model, key, number);
  // Published even when the change was refused, so that the readers match whatever the model holds
  // now.
  publishOptionNumbers(state->model);
  return done;
}

bool setOptionTextFromGame(std::string_view key, std::string_view text) {
  std::lock_guard lock(optionsMenuMutex());
  State* state = activeWithModel();
  if (!state || isLockedNow(key)) return false;
  const bool done = setOptionText(state->model, key, text);
  publishOptionNumbers(state->model);
  return done;
}

void menuResetOptionsToDefaults(const std::vector<std::string>& keys) {
  std::lock_guard lock(optionsMenuMutex());
  State* state = activeWithModel();
  if (!state) return;
  // Locked options are left out one by one; the others are still reset.
  std::vector<std::string> unlocked;
  for (const std::string& key : keys)
    if (!isLockedNow(key)) unlocked.push_back(key);
  resetOptionsToDefaults(state->model, unlocked);
  publishOptionNumbers(state->model);
}

bool menuSave() {
  std::lock_guard lock(optionsMenuMutex());
  State* state = activeWithModel();
  if (!state) return false;
  // The outcome goes into the menu's own status fields, and the result is read back from there.
  saveOptionsFile(state->model, *state, state->status, state->statusIsError);
  return !state->statusIsError;
}

void applyOptionsFromGame(const LiveSettingsTarget& target) {
  std::lock_guard lock(optionsMenuMutex());
  State* state = activeWithModel();
  if (!state) return;
  syncRunningDisplayModes(state->model, state->appliedValues, target);
  publishOptionNumbers(state->model);
}

std::string menuGsBackendName() {
  std::lock_guard lock(optionsMenuMutex());
  if (State* state = activeWithModel()) return state->runningGsBackend;
  return gpuBackendRunning() ? "gpu" : "cpu";
}

std::vector<std::string> menuWindowSizes() {
  // The sizes are copied out under the lock, which is released before the list is built. The saved
  // and the current size both go in, as they differ while a change is unsaved.
  std::vector<std::string> extras;
  {
    std::lock_guard lock(optionsMenuMutex());
    if (State* state = activeWithModel()) {
      const auto saved = state->model.savedValues.find("tamano_ventana");
      if (saved != state->model.savedValues.end()) extras.push_back(saved->second);
      extras.push_back(lookupOptionValue(state->model, "tamano_ventana"));
    }
  }
  return listWindowSizes(extras, cachedMonitorWidth().load(), cachedMonitorHeight().load());
}

std::string menuNetworkPassword() {
  std::lock_guard lock(optionsMenuMutex());
  State* state = activeOptionsMenuState();
  if (!state) return {};
  const MenuHostingStatus status = menuHostingStatus();
  // While hosting, the password in use counts, not the one kept for the next session.
  if (status.active) return status.password;
  loadNetworkPasswordFromEnv(*state);
  return state->networkPassword.data();
}

bool menuSetNetworkPassword(std::string_view text) {
  std::lock_guard lock(optionsMenuMutex());
  State* state = activeOptionsMenuState();
  if (!state || isNetplayHosting()) return false;
  // Empty is allowed and asks for a random password; otherwise 8 to 32 printable ASCII characters,
  // so 7 are refused.
  if (!text.empty() && (text.size() < 8 || text.size() > 32 || !isPrintableAscii(text))) return false;
  // Loaded first, so that the password set from the game has the last word.
  loadNetworkPasswordFromEnv(*state);
  setNetworkPassword(*state, text);
  // The password itself is never logged.
  if (text.empty())
    std::cout << "[red] contrasena desde el juego: una al azar al empezar" << std::endl;
  else
    std::cout << "[red] contrasena desde el juego: " << text.size() << " caracteres" << std::endl;
  return true;
}

void setNetworkStatusClock(int64_t (*nowMilliseconds)()) { g_networkStatusClock.store(nowMilliseconds); }

NetworkPageStatus menuNetworkStatus(int32_t waitMilliseconds) {
  // Give the main thread the time to carry out a request the page just made.
  const int64_t start = networkStatusNow();
  // A negative wait counts as 0: one look at the request, no sleep.
  const int64_t wait = std::max(waitMilliseconds, 0);
  while (true) {
    const int32_t request = pendingHostingRequest().load();
    // 0 and 1 are the stop and start requests still to be picked up; any other value ends the
    // wait. The loop holds no lock, so the main thread is free to act meanwhile.
    if ((request != 0 && request != 1) || networkStatusNow() - start >= wait) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A pass of the main thread that is running finishes first.
  { std::lock_guard lock(optionsMenuMutex()); }
  // Read again, because the request may have changed since the loop ended.
  const int32_t request = pendingHostingRequest().load();
  const MenuHostingStatus status = menuHostingStatus();
  NetworkPageStatus page;
  page.state = hostingPageState(status, request);
  page.port = status.active ? status.port : 0;
  page.addressOctets = status.addressOctets;
  if (page.state == 4) page.errorText = utf8SafePrefix(status.error, 96);
  if (page.state == 3) page.guestText = utf8SafePrefix(status.guestAddress, 96);
  return page;
}

std::string utf8SafePrefix(std::string_view text, size_t limit) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (const size_t length = utf8SequenceAt(text, i)) {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    const auto byte = static_cast<unsigned char>(text[i++]);
    out.push_back(byte >= 32 && byte <= 126 ? static_cast<char>(byte) : '?');
  }
  if (out.size() <= limit) return out;
  // Leaves room for the dots: a limit of 96 cuts at 93. If a two-byte character covers bytes 92
  // and 93, the loop steps back to 92 and drops it whole. Below 4 there is no room, so no dots are
  // added.
  size_t cut = limit < 4 ? limit : limit - 3;
  while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
  out.resize(cut);
  if (limit > 3) out += "...";
  return out;
}

}  // namespace velk
