#pragma once
// velkRuntime/present, the overlay half: what the host draws over the game
// picture in the game's own fonts and graphics (notices, the frame counter,
// the help bar, panels, the photo caption), the game assets they are made
// of, and the photo-mode and replay controls that decide what they show.
//
// Layout: overlays are placed on a grid of 512 x 512 units over the picture
// rectangle (picture_rect.cpp), whatever its aspect; sizes in window pixels
// are named as such. Every overlay takes an opacity 0..1 that scales its
// alpha. Text in the game's fonts is upper case only: callers upper-case
// with upperCaseForGameFont before measuring or drawing.
//
// Threads: drawing, the font list and the graphics run on the thread that
// owns the window (the main thread); the asset store, setNotice, the photo-
// mode and replay setters and the caption take their own locks and may be
// called from any thread (the game layer calls them on the game thread).
//
// Contents, by implementing file:
//   gs_image_data.cpp        GS upload blocks in game files, the scratch GS memory, palettes
//   game_pictures.cpp        .pct pictures (GameTexture) and the icon builder's pixel operations
//   game_font_parser.cpp     .bft fonts (ParsedGameFont), the size and family choices
//   game_assets.cpp          the game-asset store and its cache folder mirror
//   overlay_canvas.cpp       the frame's draw target and clock, filled rectangles, textures
//   builtin_font.cpp         the built-in font (text without the game's fonts)
//   game_fonts.cpp           HostFont, the game font list and its refresh
//   overlay_text.cpp         colorWithAlpha, font choice, measuring and drawing text, upper case
//   overlay_icons.cpp        the pad icons and key caps derived from the game's pictures
//   game_graphics.cpp        GameGraphics: the overlay textures and their refresh
//   notices.cpp              notice layout and drawing, fades, the frame counter, game language
//   help_bar.cpp             HelpBar, its layout, drawing, text form and visibility
//   panels.cpp               drawGamePanel, drawHostPanel, drawCaptionPanel
//   overlay_input.cpp        the pad and clock services the controls read
//   host_notices.cpp         the host message line, the last input device, help signals
//   photo_mode.cpp           photo mode: state, gates, watchdog, keys, R3 and L3
//   replay_controls.cpp      the replay state, command word, keys and status notices
//   input_help.cpp           the help bar and the photo caption of both modes
//
// For the options menu (and any other host screen): draw from the host-UI
// frame callback, after the presenter has set this frame's canvas
// (overlayCanvasReady); lay out in picture units; panels with drawGamePanel
// (the game's ribbon) or drawHostPanel (its border band) and plain ones with
// fillPanel; text with drawOverlayText / measureOverlayText (the game font,
// or the built-in one without it; upper-case first for the game font); the
// focused row with drawFocusRow; messages with setNotice. While the menu
// holds the input, the input unit's block (isPadInputBlocked) keeps the host
// keys, photo mode and the replay keys away from it.

#include <host/host.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

// ---------------------------------------------------------------------------
// gs_image_data.cpp: pure functions over byte arrays
// ---------------------------------------------------------------------------

struct ImageTransfer {
  uint32_t width = 0;   // 32-bit pixels across (TRXREG RRW)
  uint32_t height = 0;  // rows (TRXREG RRH)
  uint64_t dataOffset = 0;
  uint64_t dataBytes = 0;  // NLOOP x 16
  uint64_t endOffset = 0;  // where the next search starts
};
// The first TRXREG / TRXDIR / IMAGE block at or after `start`; none when
// there is none or when that first one is inconsistent.
std::optional<ImageTransfer> findImageTransfer(const uint8_t* data, uint64_t size, uint64_t start);

// A zeroed image of whole 8 KiB GS pages, `bufferWidth` pages across.
class GsScratch {
 public:
  GsScratch(uint64_t pages, uint32_t bufferWidth);
  // Lays the upload's 32-bit pixels in as PSMCT32; false on an access
  // outside the pages.
  bool writeUpload32(const uint8_t* data, const ImageTransfer& transfer);
  bool readTexel8(uint32_t x, uint32_t y, uint8_t& texel) const;  // PSMT8 addressing
  bool readTexel4(uint32_t x, uint32_t y, uint8_t& texel) const;  // PSMT4 addressing
  const std::vector<uint8_t>& bytes() const { return m_bytes; }

 private:
  std::vector<uint8_t> m_bytes;
  uint32_t m_bw;
};
// A GS palette entry (R, G, B, GS alpha 0..0x80) as host RGBA (alpha 0..255).
uint32_t gsPaletteColor(uint32_t entry);
// 16 entries in order, or 256 with bits 3 and 4 of the index exchanged.
std::vector<uint32_t> hostPalette(const uint8_t* data, const ImageTransfer& transfer, uint32_t entries);

// ---------------------------------------------------------------------------
// game_pictures.cpp
// ---------------------------------------------------------------------------

// RGBA pixels, R in bits 0-7 (memory order R, G, B, A), rows from the top.
struct GameTexture {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
  bool empty() const { return pixels.empty(); }
};
struct PictureRect {
  int32_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PictureRect&) const = default;
};
bool decodeGamePicture(const uint8_t* data, size_t size, GameTexture& out);
PictureRect opaqueBounds(const GameTexture& picture, PictureRect rect);  // (0,0,0,0) when none
GameTexture cropPicture(const GameTexture& picture, PictureRect rect);   // empty outside
void setPixelRgb(GameTexture& picture, int32_t x, int32_t y, float r, float g, float b);
// Anti-aliased shapes (16 samples a pixel) over the visible pixels; colours
// R in bits 0-7, G 8-15, B 16-23.
void paintRing(GameTexture& picture, uint32_t colour, float cx, float rx, float cy, float ry);
void paintRingBand(GameTexture& picture, uint32_t colour, float cx, float rx, float cy, float ry, float inner);
void paintSquareOutline(GameTexture& picture, uint32_t colour, float cx, float cy, float hw, float hh,
                        float thickness);

// ---------------------------------------------------------------------------
// game_font_parser.cpp
// ---------------------------------------------------------------------------

struct FontGlyph {
  int32_t code = 0;
  int32_t x = 0, y = 0, width = 0, height = 0;  // atlas pixels
  int32_t offsetX = 0;
  float advance = 0;
};
struct ParsedGameFont {
  int32_t lineHeight = 0;
  int32_t inkTop = 0, inkBottom = 0;  // ink rows of digits and capitals
  int32_t atlasWidth = 0, atlasHeight = 0;
  std::vector<uint32_t> pixels;  // RGBA as GameTexture
  std::vector<FontGlyph> glyphs;
};
bool parseGameFont(const uint8_t* data, size_t size, ParsedGameFont& out);
// Nearest size, ties to the larger; -1 for an empty list.
int32_t nearestSizeIndex(const std::vector<int32_t>& sizes, float wanted);
// 0 family 1 (fruitiger), 1 family 0 (eurostyle), 2 the built-in font.
int32_t chooseFontFamily(bool preferFamily1, bool hasFamily1, bool hasFamily0);

// ---------------------------------------------------------------------------
// game_assets.cpp: the store (any thread; one mutex, never held for file I/O)
// ---------------------------------------------------------------------------

// The seven pictures the overlays use, by the names the store keeps them under.
const std::array<std::string_view, 7>& gamePictureTable();
bool equalsIgnoreCase(std::string_view a, std::string_view b);
std::string canonicalAssetName(std::string_view name);
bool isGameButtonPicture(std::string_view name);
// A relative '/' path of non-empty parts (no "." or ".."), no control bytes
// nor "*:<>?\|, ending in .bft or .pct (any case).
bool isSafeAssetName(std::string_view name);
// True when the entry changed (a new name, or new bytes); the name is exact.
bool recordGameAsset(std::string_view name, std::vector<uint8_t> bytes);
bool storeGameAsset(std::string_view name, std::vector<uint8_t> bytes);  // picture names, any case
// The store empty, as a process starts (tests; the textures made from it are
// released apart, releaseGameFontTextures and releaseGameGraphicsTextures).
void resetGameAssetsForTests();
bool lookupGameAsset(std::string_view name, std::vector<uint8_t>& bytes, int32_t& version);
bool lookupGamePicture(std::string_view name, std::vector<uint8_t>& bytes, int32_t& version);
// The mirror folder (empty: none); set by main when the program runs the game.
void setGameAssetCacheFolder(const std::filesystem::path& path);
// Reads a mirror folder back (the network guest); returns the files read.
uint64_t scanAssetFolder(const std::filesystem::path& folder);
void writeCacheFile(const std::filesystem::path& folder, std::string_view name, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readWholeFile(const std::filesystem::path& path);  // empty when unreadable

// ---------------------------------------------------------------------------
// overlay_canvas.cpp: where the overlays of this frame go (main thread)
// ---------------------------------------------------------------------------

struct HostOverlayColor {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const HostOverlayColor&) const = default;
};

// Called by the presenter before the frame's first overlay (and by tests
// with their own target and clock): the draw target and the window seconds
// that notices, the help bar and the caption are timed with.
void beginOverlayFrame(const host::DrawTarget& target, double windowSeconds);
bool overlayCanvasReady();
double overlaySeconds();
host::Size overlayTargetSize();
// Integer pixel rectangles (coordinates truncated toward zero).
void fillOverlayRect(float x, float y, float width, float height, HostOverlayColor colour);
// A texture's texels `source` into window pixels `destination`, tinted;
// a negative source width mirrors.
void drawOverlayTexture(const host::Texture& texture, host::Rect source, host::Rect destination,
                        HostOverlayColor tint);
// Drops the canvas's GL objects and every overlay texture (fonts, icons);
// called while the window's GL context still exists.
void releaseOverlayResources();
void releaseGameFontTextures();      // game_fonts.cpp: every font unloaded, versions forgotten
void releaseGameGraphicsTextures();  // game_graphics.cpp: likewise for the pictures

// ---------------------------------------------------------------------------
// game_fonts.cpp, builtin_font.cpp
// ---------------------------------------------------------------------------

struct HostFontGlyph {
  int32_t code = 0;
  host::Rect rect;  // atlas texels
  int32_t offsetX = 0, offsetY = 0;
  int32_t advance = 0;  // 0: the rectangle's width
};
// A font the host draws with: an atlas texture and its glyphs.
struct HostFont {
  int32_t baseSize = 0;
  std::vector<HostFontGlyph> glyphs;
  std::optional<host::Texture> texture;
  // The glyph of a code point, else '?' or the first glyph; null when empty.
  const HostFontGlyph* glyph(int32_t code) const;
};
HostFont makeHostFont(const ParsedGameFont& parsed);
// Our own pixel font (ASCII and the Latin-1 letters of Spanish texts), made
// on first use; for text when the game's fonts are not there.
const HostFont& builtinFont();
void releaseBuiltinFont();

struct GameFont {
  std::string_view name;
  uint8_t family = 0;  // 0 eurostyle, 1 fruitiger
  int32_t version = 0;
  bool loaded = false;
  int32_t pixelSize = 0;
  int32_t inkTop = 0, inkBottom = 0;
  HostFont font;
};
std::vector<GameFont>& gameFontList();
// Looks the fonts up in the store at most every 0.5 s (window seconds) and
// reloads those whose version changed.
void refreshGameFonts();

// ---------------------------------------------------------------------------
// overlay_text.cpp
// ---------------------------------------------------------------------------

HostOverlayColor colorWithAlpha(HostOverlayColor colour, float opacity);
int32_t nearestInt(double value);  // halves away from zero
float inkCentre(const GameFont& font);
struct GameFontView {
  const HostFont* font = nullptr;
  float spacing = 0;  // gap between glyphs: size x spacing
  float stretch = 1;  // horizontal; 1 = none
};
struct TextSize {
  float width = 0, height = 0;
};
GameFont* findGameFont(float size);  // a eurostyle font, nearest size
bool hasGameFont();
// The font of notices and the frame counter; `choice`: 0 fruitiger,
// 1 eurostyle, 2 built-in.
GameFontView overlayFont(float size, int32_t* choice = nullptr);
TextSize measureFontText(const GameFontView& view, std::string_view text, float size);
void drawFontText(const GameFontView& view, std::string_view text, float x, float y, float size,
                  HostOverlayColor colour);
TextSize measureGameText(std::string_view text, float size);
// x is the left edge, y the vertical centre of the ink, in picture units.
void drawGameText(std::string_view text, float x, float y, float size, HostOverlayColor colour, float opacity,
                  bool shadow);
std::string upperCaseForGameFont(std::string_view text, size_t bytes = size_t(-1));
// UTF-8 decoding step: the code point at `text[i]` and its byte count (at least 1).
int32_t decodeUtf8(std::string_view text, size_t i, size_t& length);

// ---------------------------------------------------------------------------
// notices.cpp
// ---------------------------------------------------------------------------

struct OverlayMetrics {
  int32_t fontSize = 10, margin = 2, inset = 2, boxHeight = 14;
};
OverlayMetrics overlayMetrics(int32_t windowHeight);

enum class HostOverlayPlace : int32_t { TopRight = 0, TopLeft = 1, BottomCentre = 2 };

struct HostOverlayBox {
  float x = 0, y = 0, width = 0, height = 0;
  float lineHeight = 10;
  float inset = 2;
  float accentWidth = 2;
  std::vector<std::string> lines;
  bool present() const { return width > 0 && height > 0; }
};

using TextMeasure = std::function<float(const std::string& text, float size)>;
HostOverlayBox wrapNoticeText(const std::string& text, HostOverlayPlace place, int32_t windowWidth,
                              int32_t windowHeight, const TextMeasure& measure, const HostOverlayBox* avoid);
HostOverlayBox drawNotice(const std::string& text, HostOverlayPlace place, float opacity, HostOverlayColor accent,
                          size_t upperCaseBytes, const HostOverlayBox* avoid);
// Avoids the frame counter (top left) or the help bar (bottom centre) drawn
// within the last 0.25 s.
HostOverlayBox drawHostNotice(const std::string& text, HostOverlayPlace place, float opacity, HostOverlayColor accent,
                              size_t upperCaseBytes);
float noticeFadeAlpha(double elapsed, double duration);
double noticeStartTime(double now, double previousStart, double duration);
std::string formatFps(double framesPerSecond);
void drawHostFpsCounter(double framesPerSecond);
// The remembered boxes, when they count (drawn within 0.25 s and present).
std::optional<HostOverlayBox> recentTopRightBox();
std::optional<HostOverlayBox> recentHelpBarBox();
void rememberHelpBarBox(const HostOverlayBox& box);
void forgetRememberedBoxes();

// The game's language index (4 is Spanish); any thread.
void setGameLanguage(uint32_t index);
bool useEnglishTexts();
void resetGameLanguage();  // tests

// ---------------------------------------------------------------------------
// overlay_icons.cpp, game_graphics.cpp
// ---------------------------------------------------------------------------

enum class PadIcon : uint8_t {
  Cross, Circle, Square, Triangle, L1, L2, R1, R2, Up, Down, Left, Right, Start, Select,
  LeftStick, RightStick, L3, R3,
};
inline constexpr size_t kPadIconCount = 18;

struct IconSource {
  std::string_view picture;  // a gamePictureTable name
  PictureRect rect;
  bool derived = false;
  PictureRect sample;  // colour sample of the pad layout (circle, square)
};
IconSource iconSource(PadIcon icon);

struct GameIconSet {
  std::array<GameTexture, kPadIconCount> icons;
  std::array<bool, kPadIconCount> present{};
  GameTexture keyEnd, keyMid;
  bool keysPresent = false;
};
using PictureLookup = std::function<std::optional<GameTexture>(std::string_view name)>;
GameIconSet buildGameIcons(const PictureLookup& lookup);
GameTexture blankKeyPicture(const GameTexture& picture);
GameTexture makeStickIcon(const GameTexture& picture);
GameTexture makeShapeIcon(const GameTexture& cross, bool circle, uint32_t colour);
uint32_t dominantSaturatedColor(const GameTexture& picture, PictureRect rect);  // 0 when none
float luma(uint32_t pixel);

struct OverlayTexture {
  std::optional<host::Texture> texture;
  bool loaded() const { return texture.has_value(); }
  int width() const { return texture ? texture->width() : 0; }
  int height() const { return texture ? texture->height() : 0; }
};
OverlayTexture makeOverlayTexture(const GameTexture& picture, bool repeat);

struct GameGraphics {
  double lastAttempt = -1;
  std::array<int32_t, 7> seenVersions{};
  std::array<std::optional<GameTexture>, 7> decoded;
  std::array<OverlayTexture, kPadIconCount> icons;
  OverlayTexture keyEnd, keyMid, band, ribbon;
  float bandShade = 1.0f;
  float keyShade = 1.0f;
};
GameGraphics& gameGraphics();
// Looks the pictures up at most every 0.5 s and rebuilds the textures when
// one decoded anew.
void refreshGameGraphics();
float keyShadeOf(const GameTexture& keyMiddle);
float bandShadeOf(const GameTexture& band, float previous);

// ---------------------------------------------------------------------------
// help_bar.cpp
// ---------------------------------------------------------------------------

struct HelpKey {
  PadIcon icon = PadIcon::Cross;
  std::string text;  // not empty: a keyboard key with this name
};
struct HelpGroup {
  std::vector<HelpKey> keys;
  std::string label;
};
struct HelpBar {
  std::string title;  // the text form only
  std::vector<HelpGroup> left, right;
};
struct HelpKeySize {
  float width = 0, height = 0;
};
struct HelpBarItem {
  bool isLabel = false;
  int32_t side = 0;
  int32_t group = 0;
  std::string label;
  PadIcon icon = PadIcon::Cross;
  std::string keyText;
  float x = 0, y = 0, width = 0, height = 0;
};
struct HelpBarLayout {
  std::vector<HelpBarItem> items;
  int32_t rows = 1;
  float scale = 1;
  float top = 448;
};
struct HelpBarVisibility {
  int32_t mode = 0;  // 0 hidden, 1 timed, 2 pinned, 3 hidden by the player
  double start = -1;
  double duration = 0;
};
struct LastInputDevice {
  bool recorded = false;
  bool keyboard = false;
};

using LabelMeasure = std::function<float(const std::string& label)>;
using KeyMeasure = std::function<HelpKeySize(const HelpKey& key)>;
HelpBarLayout layoutHelpBar(const HelpBar& bar, const LabelMeasure& label, const KeyMeasure& key);
HelpKeySize textKeySize(float textWidth);
HelpKeySize iconKeySize(PadIcon icon, float textureWidth, float textureHeight);
std::string helpKeyName(const HelpKey& key, bool english);
std::string helpBarText(const HelpBar& bar, bool english);
// Graphic when every graphic and the font are there, else the text form.
HostOverlayBox drawHostHelpBar(const HelpBar& bar, float opacity);
float helpBarAlpha(const HelpBarVisibility& visibility, double now);
void showHelpBar(HelpBarVisibility& visibility, double now, double duration);
void restartHelpBar(HelpBarVisibility& visibility, double now);
void toggleHelpBar(HelpBarVisibility& visibility, double now);
void hideHelpBar(HelpBarVisibility& visibility);
bool preferKeyboardHelp(const LastInputDevice& device, bool padConnected);

// ---------------------------------------------------------------------------
// panels.cpp
// ---------------------------------------------------------------------------

struct PanelRect {
  float x = 0, y = 0, width = 0, height = 0;  // picture units
};
void drawGamePanel(const PanelRect& rect, float opacity);
void drawHostPanel(float x, float width, float y, float opacity);
HostOverlayBox drawCaptionPanel(const std::string& badge, const std::string& title, const std::string& subtitle,
                                float opacity);
// For host screens over the picture (the options menu): a filled rectangle,
// the focused row (a light fill with the accent bar at its left) and text,
// all in picture units; the text takes the game font when it is there and
// the built-in font otherwise, placed by the vertical centre of its ink.
void fillPanel(const PanelRect& rect, HostOverlayColor colour, float opacity);
void drawFocusRow(const PanelRect& row, float opacity);
TextSize measureOverlayText(std::string_view text, float size);
void drawOverlayText(std::string_view text, float x, float y, float size, HostOverlayColor colour, float opacity,
                     bool shadow);
// The caption's layout in picture units (badge box absent: width 0).
struct CaptionLayout {
  PanelRect badge, title, subtitle;
};
CaptionLayout captionLayout(float bottomLimit, float badgeWidth, float titleWidth, float subtitleWidth);

// ---------------------------------------------------------------------------
// Pad and clock services the controls use (photo mode, replay, help)
// ---------------------------------------------------------------------------

// Player 1's pad as the host reads it: sticks -1..1, triggers 0..1, buttons
// in PS2 order (bit 0 SELECT, 1 L3, 2 R3, 3 START, 4 up, 5 right, 6 down,
// 7 left, 8 L2, 9 R2, 10 L1, 11 R1, 12 triangle, 13 circle, 14 cross, 15
// square).
struct HostPadState {
  float leftX = 0, leftY = 0, rightX = 0, rightY = 0;
  float l2 = 0, r2 = 0;
  uint16_t buttons = 0;
};
enum PadButtonBit : uint16_t {
  kPadSelect = 1 << 0, kPadL3 = 1 << 1, kPadR3 = 1 << 2, kPadStart = 1 << 3, kPadUp = 1 << 4, kPadRight = 1 << 5,
  kPadDown = 1 << 6, kPadLeft = 1 << 7, kPadL2 = 1 << 8, kPadR2 = 1 << 9, kPadL1 = 1 << 10, kPadR1 = 1 << 11,
  kPadTriangle = 1 << 12, kPadCircle = 1 << 13, kPadCross = 1 << 14, kPadSquare = 1 << 15,
};
// What the controls read beyond the keyboard. Until the input unit hands
// its own over, the pad is idle and no pad is connected; tests pass fakes.
struct OverlayInputServices {
  std::function<HostPadState()> readHostPadState;
  std::function<bool()> padConnected;   // a gamepad is available
  std::function<double()> hostSeconds;  // steady seconds since start-up
  std::function<bool()> inputBlocked;   // the options menu holds the input
};
void setOverlayInputServices(OverlayInputServices services);
HostPadState readOverlayPad();
bool overlayPadConnected();
bool overlayInputBlocked();
double hostSeconds();

// ---------------------------------------------------------------------------
// host_notices.cpp
// ---------------------------------------------------------------------------

enum class HelpEvent : int32_t { None = 0, PhotoModeEntered = 1, ReplayViewEntered = 2 };
void drawCurrentNotice();  // the host message line, bottom centre, 3 s
void noteLastInputDevice(bool keyboardUsed, bool padUsed);
bool helpShowsKeyboard();
void postHelpEvent(HelpEvent event);
HelpEvent takeHelpEvent();
extern std::atomic<bool> helpToggleRequested;
bool takeHelpInputChanged();

// ---------------------------------------------------------------------------
// photo_mode.cpp (state under photoModeMutex; setters on any thread)
// ---------------------------------------------------------------------------

struct PhotoModeInput {
  float forwardAxis = 0, strafeAxis = 0, verticalAxis = 0, yawAxis = 0, pitchAxis = 0, rollAxis = 0,
        zoomAxis = 0;
  float speedFactor = 1;
  uint32_t resetHeld = 0;
  bool operator==(const PhotoModeInput&) const = default;
};
float clampUnitAxis(float x);  // NaN and infinities give 0
bool isPhotoModeActive();
void markRaceCameraDrawn();
bool raceCameraActive();
bool togglePhotoMode();
void requestPhotoModeFromPause();
void enterPhotoModeFromPause(bool paused);
PhotoModeInput readPhotoModeInput();
host::Key photoModeKeyCode(std::string_view name);  // "f8", "f5", "p"
void handlePhotoR3(bool blocked);
void handlePhotoModeKeys(const host::KeyboardState* keys, bool blocked);

// ---------------------------------------------------------------------------
// replay_controls.cpp (state under replayMutex)
// ---------------------------------------------------------------------------

void setReplayPosition(uint64_t positionAndLength, double framesPerSecond);
bool isReplayOrPausedShown();
void handleReplayKeys(const host::KeyboardState* keys, bool blocked);
std::string replayStatusText(bool english, int32_t status, double positionSeconds, double lengthSeconds);

// ---------------------------------------------------------------------------
// input_help.cpp
// ---------------------------------------------------------------------------

HelpBar photoModeHelpBar(bool english, bool keyboard, const std::string& photoKeyName,
                         const std::string& photoModeKeyName);
HelpBar replayHelpBar(bool english, bool keyboard, const std::string& photoKeyName,
                      const std::string& photoModeKeyName);
std::vector<HelpKey> helpKeysFor(bool padMode, const std::vector<PadIcon>& icons,
                                 const std::vector<std::string>& keyTexts);
struct CaptionLabels {
  std::string number, title, subtitle;
};
struct PhotoCaptionValues {
  std::string name, second;  // Latin-1, as the game keeps them
  int32_t number = 0;
};
CaptionLabels photoCaptionLabels(const PhotoCaptionValues& caption, bool english);
void drawInputHelp();
void drawPhotoCaption();

// Tests: every process-wide control state back to its start.
void resetPhotoModeForTests();
void resetReplayForTests();
void resetInputHelpForTests();
void resetHostNoticesForTests();

}  // namespace velk
