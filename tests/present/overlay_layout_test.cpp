// The overlays' rules without a window: notice layout, wrapping and fades,
// the frame counter's text, the help bar's layout, text form and
// visibility, upper-casing for the game fonts and the game language.
#include <present/present.h>

#include <gtest/gtest.h>

#include <cmath>

namespace velk {
namespace {

// Every byte is 8 units wide at size 10 (scaled with the size).
float fixedMeasure(const std::string& text, float size) { return float(text.size()) * 8.0f * size / 10.0f; }

// The font is a fortieth of the window height, 1080 / 40 = 27 and 720 / 40 = 18, and the box adds
// the inset above and below it: 27 + 2 x 5 = 37. A height of 100 would give 2.5, so the lower
// limit of 10 applies.
TEST(NoticeLayout, MetricsFollowTheWindowHeight) {
  const OverlayMetrics m1080 = overlayMetrics(1080);
  EXPECT_EQ(m1080.fontSize, 27);
  EXPECT_EQ(m1080.margin, 5);
  EXPECT_EQ(m1080.inset, 5);
  EXPECT_EQ(m1080.boxHeight, 37);
  const OverlayMetrics m720 = overlayMetrics(720);
  EXPECT_EQ(m720.fontSize, 18);
  EXPECT_EQ(m720.margin, 3);
  EXPECT_EQ(m720.boxHeight, 24);
  EXPECT_EQ(overlayMetrics(100).fontSize, 10);
}

// Four letters at size 18 measure 4 x 14.4 = 57.6. With two insets of 3 and the accent of 3 that
// makes 66.6, rounded up to 67, and x is (1280 - 67) / 2 rounded down to 606. At the bottom the
// gap to the window edge is 6, twice the margin.
TEST(NoticeLayout, ATextThatFitsKeepsItsSizeAndOneLine) {
  const HostOverlayBox box = wrapNoticeText("HOLA", HostOverlayPlace::BottomCentre, 1280, 720, fixedMeasure, nullptr);
  ASSERT_EQ(box.lines.size(), 1u);
  EXPECT_FLOAT_EQ(box.lineHeight, 18);
  EXPECT_FLOAT_EQ(box.accentWidth, 3);
  EXPECT_FLOAT_EQ(box.width, std::ceil(2 * 3 + 3 + 4 * 8 * 1.8f));
  EXPECT_FLOAT_EQ(box.height, 18 + 6);
  EXPECT_FLOAT_EQ(box.x, std::floor((1280 - box.width) / 2));
  EXPECT_FLOAT_EQ(box.y, 720 - 6 - box.height);
}

// Shrinking stops at three quarters of the normal font. At 13.5 a byte takes 10.8 units, so the
// 285 available hold 26 bytes and the sentence still has to break.
TEST(NoticeLayout, ALongTextShrinksToTheSmallestSizeThenWraps) {
  const std::string text = "UNA FRASE BASTANTE LARGA QUE NO CABE EN LA VENTANA ESTRECHA";
  const HostOverlayBox box = wrapNoticeText(text, HostOverlayPlace::TopRight, 300, 720, fixedMeasure, nullptr);
  EXPECT_FLOAT_EQ(box.lineHeight, 13.5f);  // 0.75 x 18
  ASSERT_GT(box.lines.size(), 1u);
  const float available = 300 - 2 * 3 - 3 - 2 * 3;
  for (const std::string& line : box.lines) EXPECT_LE(fixedMeasure(line, 13.5f), available) << line;
  EXPECT_FLOAT_EQ(box.height, float(box.lines.size()) * 13.5f + 6);
  EXPECT_FLOAT_EQ(box.y, 3);
  // A single overlong word keeps its own line.
  const HostOverlayBox word =
      wrapNoticeText("A MUYMUYMUYMUYMUYMUYMUYMUYMUYLARGA B", HostOverlayPlace::TopLeft, 200, 720, fixedMeasure, nullptr);
  // The long word exceeds the 185 units available here even at the smallest size. It is not cut,
  // and the short words before and after it cannot share its line.
  ASSERT_EQ(word.lines.size(), 3u);
  EXPECT_EQ(word.lines[1], "MUYMUYMUYMUYMUYMUYMUYMUYMUYLARGA");
}

// A box moves only when it would overlap the one to avoid. The 150 letters form one unbreakable
// word that reaches the counter at x = 1100, so the notice drops to 3 + 24 + 3 = 30. CORTO ends
// near x = 84 and stays at the top margin.
TEST(NoticeLayout, PlacesMoveAsideForTheBoxToAvoid) {
  HostOverlayBox counter;
  counter.x = 1100, counter.y = 3, counter.width = 177, counter.height = 24;
  const std::string wide(150, 'X');
  const HostOverlayBox below = wrapNoticeText(wide, HostOverlayPlace::TopLeft, 1280, 720, fixedMeasure, &counter);
  EXPECT_FLOAT_EQ(below.y, 3 + 24 + 3);
  const HostOverlayBox beside = wrapNoticeText("CORTO", HostOverlayPlace::TopLeft, 1280, 720, fixedMeasure, &counter);
  EXPECT_FLOAT_EQ(beside.y, 3);
  HostOverlayBox bar;
  bar.x = 0, bar.y = 650, bar.width = 1280, bar.height = 70;
  const HostOverlayBox above = wrapNoticeText("AVISO", HostOverlayPlace::BottomCentre, 1280, 720, fixedMeasure, &bar);
  EXPECT_FLOAT_EQ(above.y, 650 - 3 - above.height);
  // Place 7 has no position of its own, so the box comes out at the origin without a margin.
  const HostOverlayBox odd = wrapNoticeText("AVISO", HostOverlayPlace(7), 1280, 720, fixedMeasure, nullptr);
  EXPECT_FLOAT_EQ(odd.x, 0);
  EXPECT_FLOAT_EQ(odd.y, 0);
}

// Fading in takes 0.15 seconds and fading out the last 0.4, so an age of 0.075 and one of 2.8 out
// of 3 both give one half. A negative age or a zero duration gives 0.
TEST(NoticeFades, InOutAndReplacement) {
  EXPECT_FLOAT_EQ(noticeFadeAlpha(0.075, 3), 0.5f);
  EXPECT_FLOAT_EQ(noticeFadeAlpha(2.8, 3), 0.5f);
  EXPECT_FLOAT_EQ(noticeFadeAlpha(3, 3), 0.0f);
  EXPECT_FLOAT_EQ(noticeFadeAlpha(1, 0), 0.0f);
  EXPECT_FLOAT_EQ(noticeFadeAlpha(-0.1, 3), 0.0f);
  EXPECT_FLOAT_EQ(noticeFadeAlpha(1, 3), 1.0f);
  // A notice that replaces one still on show (age 2 of 3) starts 0.15 seconds in the past, which
  // skips the fade in. When the earlier one has run out, the new one starts now and fades in.
  EXPECT_DOUBLE_EQ(noticeStartTime(10, 8, 3), 9.85);
  EXPECT_DOUBLE_EQ(noticeStartTime(10, 6, 3), 10);
  EXPECT_DOUBLE_EQ(noticeStartTime(10, -1, 3), 10);
}

// Values that are not finite or are negative read as 0, halves round up, and the text stays within
// three digits.
TEST(FrameCounter, Text) {
  EXPECT_EQ(formatFps(std::nan("")), "0");
  EXPECT_EQ(formatFps(INFINITY), "0");
  EXPECT_EQ(formatFps(59.5), "60");
  EXPECT_EQ(formatFps(1500), "999");
  EXPECT_EQ(formatFps(-3), "0");
}

TEST(GameText, UpperCaseForTheGameFonts) {
  // The literals are split after the escape because a hexadecimal escape would otherwise take the
  // following "a" as another digit. The capital comes from lowering the second UTF-8 byte by 0x20,
  // B1 to 91.
  EXPECT_EQ(upperCaseForGameFont("ma\xC3\xB1" "ana"), "MA\xC3\x91" "ANA");
  // The limit counts bytes, not characters, and what lies past it is left as it was.
  EXPECT_EQ(upperCaseForGameFont("ma\xC3\xB1" "ana", 2), "MA\xC3\xB1" "ana");
  EXPECT_EQ(upperCaseForGameFont("\xC3\xBF\xC3\x9F\xC3\xB7"), "\xC3\xBF\xC3\x9F\xC3\xB7");
  EXPECT_EQ(upperCaseForGameFont("a\xC3\xB1", 2), "A\xC3\xB1");  // 0xC3 the last converted byte
  EXPECT_EQ(upperCaseForGameFont("clave Secreta", 6), "CLAVE Secreta");
}

// The language is state shared by the whole process, so the test resets it before and after, or
// its last value would reach later tests.
TEST(GameText, LanguageChoosesTheTexts) {
  resetGameLanguage();
  EXPECT_FALSE(useEnglishTexts());
  setGameLanguage(4);
  EXPECT_FALSE(useEnglishTexts());
  setGameLanguage(0);
  EXPECT_TRUE(useEnglishTexts());
  setGameLanguage(0xFFFF'FFFFu);  // stored unsigned: still a language
  EXPECT_TRUE(useEnglishTexts());
  resetGameLanguage();
}

// Groups of fixed widths: one key of `width` each, no label.
HelpBar barOf(const std::vector<float>& left, const std::vector<float>& right) {
  HelpBar bar;
  for (float w : left) bar.left.push_back({{{PadIcon::Cross, std::to_string(int(w))}}, ""});
  for (float w : right) bar.right.push_back({{{PadIcon::Cross, std::to_string(int(w))}}, ""});
  return bar;
}
// The key's text carries its width, which the second callback reads back as a number; labels
// measure 5 units a byte.
HelpBarLayout layoutOf(const HelpBar& bar) {
  return layoutHelpBar(
      bar, [](const std::string& label) { return float(label.size()) * 5; },
      [](const HelpKey& key) { return HelpKeySize{std::stof(key.text), 18}; });
}

// Rows run from x = 18 to 494, which leaves 476 units: 470 fits in one row, 480 needs a second,
// and the top rises by 26. Items are centred on their row, hence 493 minus half of 18.
TEST(HelpBarLayout, RowsSplitsAndScale) {
  const HelpBarLayout one = layoutOf(barOf({470}, {}));
  EXPECT_EQ(one.rows, 1);
  EXPECT_FLOAT_EQ(one.top, 448);
  EXPECT_FLOAT_EQ(one.scale, 1);
  EXPECT_FLOAT_EQ(one.items[0].x, 18);
  EXPECT_FLOAT_EQ(one.items[0].y, 493 - 9);
  const HelpBarLayout two = layoutOf(barOf({480}, {}));
  EXPECT_EQ(two.rows, 2);
  EXPECT_FLOAT_EQ(two.top, 422);

  // 200, 200, 200 | 100: the first two above (418), the third with the right group below (318).
  const HelpBarLayout split = layoutOf(barOf({200, 200, 200}, {100}));
  ASSERT_EQ(split.rows, 2);
  EXPECT_FLOAT_EQ(split.scale, 1);
  ASSERT_EQ(split.items.size(), 4u);
  EXPECT_FLOAT_EQ(split.items[0].y + 9, 467);
  EXPECT_FLOAT_EQ(split.items[1].y + 9, 467);
  EXPECT_FLOAT_EQ(split.items[1].x, 18 + 200 + 18);
  EXPECT_FLOAT_EQ(split.items[2].y + 9, 493);
  EXPECT_FLOAT_EQ(split.items[3].x, 494 - 100);

  // Each group of 500 has a row to itself and is still too wide, so the whole bar shrinks until
  // the widest row measures 476.
  const HelpBarLayout scaled = layoutOf(barOf({500, 500}, {}));
  EXPECT_FLOAT_EQ(scaled.scale, 476.0f / 500.0f);
  EXPECT_FLOAT_EQ(scaled.items[0].width, 476);
  EXPECT_TRUE(layoutOf(HelpBar{}).items.empty());
}

// Items come out in drawing order, keys before their label. The first group measures 87, so the
// next starts at 18 + 87 + 18 = 123, while the right group is placed back from 494.
TEST(HelpBarLayout, GroupsKeysAndLabels) {
  HelpBar bar;
  bar.left.push_back({{{PadIcon::Cross, "20"}, {PadIcon::Cross, "30"}}, "mover"});  // 20 + 2 + 30 + 10 + 25
  bar.left.push_back({{{PadIcon::Cross, "20"}}, ""});                               // no label: no gap
  bar.right.push_back({{}, "ayuda"});                                                // only a label
  const HelpBarLayout layout = layoutOf(bar);
  ASSERT_EQ(layout.items.size(), 5u);
  EXPECT_FLOAT_EQ(layout.items[1].x, 18 + 20 + 2);
  EXPECT_TRUE(layout.items[2].isLabel);
  EXPECT_FLOAT_EQ(layout.items[2].x, 18 + 52 + 10);
  EXPECT_FLOAT_EQ(layout.items[3].x, 18 + 87 + 18);
  EXPECT_TRUE(layout.items[4].isLabel);
  EXPECT_FLOAT_EQ(layout.items[4].x, 494 - 25);
  EXPECT_FLOAT_EQ(layout.items[4].height, 15);
}

// Start takes its width from the second measure, 10 x 1.1 x 2.6 = 28.6, while L1 just grows by a
// tenth, from 20 to 22.
TEST(HelpBarLayout, KeySizes) {
  EXPECT_FLOAT_EQ(textKeySize(3).width, 540.0f / 29.0f);
  EXPECT_FLOAT_EQ(textKeySize(20).width, 32);
  EXPECT_FLOAT_EQ(textKeySize(20).height, 18);
  EXPECT_FLOAT_EQ(iconKeySize(PadIcon::Circle, 20, 20).width, 20);
  EXPECT_FLOAT_EQ(iconKeySize(PadIcon::L1, 20, 10).width, 22);
  EXPECT_FLOAT_EQ(iconKeySize(PadIcon::Start, 20, 10).width, 10 * 1.1f * 2.6f);
}

// A key's own text wins over the name of its icon, as F8 does here. Without a title the colon goes
// too, and an unknown icon without text has an empty name.
TEST(HelpBarText, SentenceForm) {
  HelpBar bar;
  bar.title = "Modo foto";
  bar.left.push_back({{{PadIcon::Cross, ""}}, "foto"});
  EXPECT_EQ(helpBarText(bar, false), "Modo foto: cruz foto.");
  bar.title.clear();
  bar.right.push_back({{{PadIcon::LeftStick, ""}, {PadIcon::Cross, "F8"}}, "salir"});
  EXPECT_EQ(helpBarText(bar, true), "cross foto, left stick F8 salir.");
  EXPECT_EQ(helpKeyName({PadIcon(40), ""}, false), "");
}

// Mode 3 is hidden by the toggle and differs from 0: the next toggle brings the bar back pinned,
// in mode 2, with no time limit.
TEST(HelpBarVisibilityTest, FadesPinsAndHides) {
  HelpBarVisibility v;
  EXPECT_FLOAT_EQ(helpBarAlpha(v, 1), 0);
  toggleHelpBar(v, 1);  // nothing while hidden
  EXPECT_EQ(v.mode, 0);
  showHelpBar(v, 10, 6);
  EXPECT_FLOAT_EQ(helpBarAlpha(v, 10.075), 0.5f);
  showHelpBar(v, 10.075, 6);  // while half faded in: full at once
  EXPECT_DOUBLE_EQ(v.start, 10.075 - 0.15);
  EXPECT_FLOAT_EQ(helpBarAlpha(v, 10.075), 1);
  toggleHelpBar(v, 11);  // visible: hidden at once
  EXPECT_EQ(v.mode, 3);
  EXPECT_FLOAT_EQ(helpBarAlpha(v, 11), 0);
  toggleHelpBar(v, 12);  // pinned, fading in
  EXPECT_EQ(v.mode, 2);
  EXPECT_FLOAT_EQ(helpBarAlpha(v, 12.075), 0.5f);
  EXPECT_FLOAT_EQ(helpBarAlpha(v, 12.15), 1);
  EXPECT_FLOAT_EQ(helpBarAlpha(v, 100), 1);
  hideHelpBar(v);
  EXPECT_FLOAT_EQ(helpBarAlpha(v, 100), 0);
  HelpBarVisibility timed{1, 0, 6};
  // At 3 the timed bar is still visible, so its start goes back 0.15 seconds and it stays full; at
  // 20 its 6 seconds are over and it fades in anew.
  restartHelpBar(timed, 3);
  EXPECT_DOUBLE_EQ(timed.start, 2.85);
  restartHelpBar(timed, 20);
  EXPECT_DOUBLE_EQ(timed.start, 20);
}

// Until the first field is set, the answer is the opposite of the second argument; afterwards the
// second field decides alone.
TEST(HelpBarVisibilityTest, PreferredDevice) {
  EXPECT_TRUE(preferKeyboardHelp({}, false));
  EXPECT_FALSE(preferKeyboardHelp({}, true));
  EXPECT_FALSE(preferKeyboardHelp({true, false}, false));
  EXPECT_TRUE(preferKeyboardHelp({true, true}, true));
}

}  // namespace
}  // namespace velk
