// A disc dropped onto the running game: the verdict for every kind of drop
// (nothing is written on a refusal), the prompt's answers (on the pad too), the copy and the
// restart plans after the run, with scripted dialogs and a restart that
// records instead of replacing the process.
#include "disc_switch.h"
#include "import_dialogs.h"
#include "input/input_types.h"
#include "iso_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <sstream>

namespace fs = std::filesystem;
using namespace velk::disc;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every file below a folder with its bytes: what a refusal must leave alone.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().lexically_relative(folder).string();
    files[name] = entry.is_regular_file() ? vexra_test::readFile(entry.path()) : std::string("<carpeta>");
  }
  return files;
}

struct Folders {
  fs::path dir;
  fs::path program;  // the one data-folder candidate
  std::vector<fs::path> candidates() const { return {program}; }
};

Folders folders(const std::string& name) {
  Folders f{vexra_test::freshFolder(name), {}};
  f.program = f.dir / "programa";
  fs::create_directories(f.program);
  return f;
}

// A copied "datos" holding the release disc made from `source`.
void importInto(const fs::path& base, const fs::path& source) {
  const DiscInfo disc = inspectDisc(source);
  ASSERT_EQ(disc.status, DiscCheckStatus::ok);
  ASSERT_EQ(copyDiscToData(disc, base, {}).code, DiscCopyCode::copied);
}

}  // namespace

// Drops that are refused, each with the disc check's own reason in the
// player's language and the promise that nothing changed; the folders are
// byte for byte as they were.
TEST(DiscSwitch, DropsThatAreNotTheReleaseAreRefusedAndChangeNothing) {
  const Folders f = folders("switch-refused");
  vexra_test::writeFile(f.dir / "juego.elf", std::string("\177ELF\1\1\1") + std::string(4000, '\0'));
  vexra_test::writeFile(f.dir / "notas; rm -rf ~.txt", "hola");
  vexra_test::writeReleaseImage(f.dir / "otro juego $(touch x).iso", "SLUS_123.45");
  vexra_test::writeReleaseFolder(f.dir / "ntsc", "NTSC");
  fs::create_directories(f.dir / "vacia");
  ASSERT_EQ(::mkfifo((f.dir / "tuberia.iso").c_str(), 0600), 0);  // would hold a reader forever

  struct Case {
    std::string name;
    std::string reason;  // in the text shown (English)
  };
  const std::vector<Case> cases = {
      {"juego.elf", "juego.elf is not an ISO disc image"},
      {"notas; rm -rf ~.txt", "notas; rm -rf ~.txt is not an ISO disc image"},
      {"otro juego $(touch x).iso", "This disc is another game (SLUS_123.45)"},
      {"ntsc", "This disc is not the PAL version (VMODE = NTSC)"},
      {"vacia", "vacia is not a PS2 disc"},
      {"tuberia.iso", "Cannot open " + (f.dir / "tuberia.iso").string()},
      {"no-existe.iso", "Cannot open " + (f.dir / "no-existe.iso").string()},
  };
  const auto before = snapshot(f.dir);
  for (const Case& c : cases) {
    std::ostringstream out;
    const DroppedDisc verdict = judgeDroppedDisc(f.dir / c.name, {}, f.candidates(), false, out);
    EXPECT_EQ(verdict.verdict, DropVerdict::refused) << c.name;
    EXPECT_EQ(verdict.title, "This is not a Vexra disc") << c.name;
    EXPECT_TRUE(has(verdict.text, c.reason)) << c.name << ": " << verdict.text;
    EXPECT_TRUE(has(verdict.text, "\n\nNothing was copied or changed: the game goes on.")) << c.name;
    EXPECT_TRUE(has(out.str(), "[disco] soltado sobre el juego " + (f.dir / c.name).string() + ": ")) << out.str();
    EXPECT_TRUE(has(out.str(), "[disco] no vale: ")) << out.str();
  }
  EXPECT_EQ(snapshot(f.dir), before);
}

// A good disc asks; one that is already the running one, or that cannot be
// copied now (no writable folder, no room), is said so without asking.
TEST(DiscSwitch, ReleaseDiscVerdictsFollowWhatRunsAndWhereItWouldGo) {
  const Folders f = folders("switch-release");
  const fs::path image = vexra_test::writeReleaseImage(f.dir / "mi disco 'x' $(id).iso");
  const fs::path copyOfImage = f.dir / "copia.iso";
  fs::copy_file(image, copyOfImage);

  std::ostringstream out;
  DroppedDisc asked = judgeDroppedDisc(image, {}, f.candidates(), true, out);
  EXPECT_EQ(asked.verdict, DropVerdict::confirm);
  EXPECT_EQ(asked.target, f.program);
  EXPECT_EQ(asked.title, "¿Cambiar de disco?");
  EXPECT_EQ(asked.text.rfind("mi disco 'x' $(id).iso es tu copia de Vexra", 0), 0u) << asked.text;
  EXPECT_TRUE(has(asked.text, "el disco se copia en la carpeta datos")) << asked.text;
  EXPECT_TRUE(has(out.str(), "[disco] se pregunta si cambiar al disco " + image.string() + "\n")) << out.str();
  EXPECT_FALSE(fs::exists(f.program / "datos"));

  // The running image, by its path or as another file of the same disc.
  for (const fs::path& running : {image, copyOfImage}) {
    const DroppedDisc same = judgeDroppedDisc(image, {running, 0, {}}, f.candidates(), false, out);
    EXPECT_EQ(same.verdict, DropVerdict::sameDisc) << running;
    EXPECT_EQ(same.title, "You are already playing this disc");
  }
  // An image appended to the program is not compared.
  EXPECT_EQ(judgeDroppedDisc(image, {copyOfImage, 4096, {}}, f.candidates(), false, out).verdict, DropVerdict::confirm);

  // No room: refused with the space figures, nothing copied.
  const auto noRoom = [](const fs::path&) { return std::optional<uint64_t>(1u << 20); };
  const DroppedDisc full = judgeDroppedDisc(image, {}, f.candidates(), false, out, noRoom);
  EXPECT_EQ(full.verdict, DropVerdict::refused);
  EXPECT_EQ(full.title, "Cannot switch discs");
  EXPECT_TRUE(has(full.text, "Not enough free disk space")) << full.text;
  EXPECT_FALSE(fs::exists(f.program / "datos"));

  // Once "datos" holds the disc, booting from it is the same disc; booting
  // from elsewhere asks, with no copy to make (and no room needed).
  importInto(f.program, image);
  EXPECT_EQ(judgeDroppedDisc(image, {{}, 0, f.program / "datos"}, f.candidates(), false, out).verdict,
            DropVerdict::sameDisc);
  const DroppedDisc kept = judgeDroppedDisc(image, {}, f.candidates(), false, out, noRoom);
  EXPECT_EQ(kept.verdict, DropVerdict::confirm);
  EXPECT_TRUE(has(kept.text, "is already in the datos folder")) << kept.text;

  // No folder can be written.
  if (::geteuid() != 0) {
    const Folders locked = folders("switch-locked");
    fs::permissions(locked.program, fs::perms::owner_read | fs::perms::owner_exec);
    const DroppedDisc refused = judgeDroppedDisc(image, {}, locked.candidates(), false, out);
    fs::permissions(locked.program, fs::perms::owner_all);
    EXPECT_EQ(refused.verdict, DropVerdict::refused);
    EXPECT_TRUE(has(refused.text, "The datos folder cannot be written next to the game (" + locked.program.string()))
        << refused.text;
  }
}

// The prompt's answers: keep playing forgets the disc, a refusal only closes,
// a confirmation is kept for after the run; a new drop replaces what is shown
// and only the first file of a drop counts.
TEST(DiscSwitch, AnswersOfThePrompt) {
  const Folders f = folders("switch-answers");
  const fs::path image = vexra_test::writeReleaseImage(f.dir / "vexra.iso");
  vexra_test::writeFile(f.dir / "foto.png", "png");
  std::ostringstream out;
  DiscSwitch prompt({}, f.candidates(), true, out);

  prompt.offer({(f.dir / "foto.png").string()});
  ASSERT_TRUE(prompt.promptShown());
  EXPECT_EQ(prompt.shown()->verdict, DropVerdict::refused);
  prompt.confirmSwitch();  // a refusal cannot be confirmed
  EXPECT_FALSE(prompt.confirmed());
  prompt.offer({image.string(), (f.dir / "foto.png").string()});
  EXPECT_EQ(prompt.shown()->verdict, DropVerdict::confirm);
  EXPECT_TRUE(has(out.str(), "[disco] se han soltado 2 archivos: se mira solo el primero\n"));
  prompt.focus = 1;
  prompt.keepPlaying();
  EXPECT_FALSE(prompt.promptShown());
  EXPECT_FALSE(prompt.confirmed());
  EXPECT_TRUE(has(out.str(), "[disco] seguir jugando: no se cambia de disco\n"));

  prompt.offer({image.string()});
  EXPECT_EQ(prompt.focus, 0);  // each prompt starts on "keep playing"
  prompt.confirmSwitch();
  EXPECT_FALSE(prompt.promptShown());
  ASSERT_TRUE(prompt.confirmed());
  EXPECT_EQ(prompt.confirmed()->disc.source, image);
  EXPECT_TRUE(has(out.str(), "[disco] cambio de disco a " + image.string() + ": el juego se cierra\n"));
  prompt.offer({(f.dir / "foto.png").string()});  // the game is closing: nothing more is asked
  EXPECT_FALSE(prompt.promptShown());
  EXPECT_FALSE(fs::exists(f.program / "datos"));
}

// The prompt on the pad, as the options window takes it: left and right (or
// the left stick) move between the buttons, cross presses the highlighted
// one, circle or triangle keep playing or close a refusal. Only presses
// count: a held button acts once, and what is held when the prompt appears
// waits until it is let go.
TEST(DiscSwitch, ThePadAnswersThePrompt) {
  using namespace velk::input;
  const Folders f = folders("switch-pad");
  const fs::path image = vexra_test::writeReleaseImage(f.dir / "vexra.iso");
  vexra_test::writeFile(f.dir / "foto.png", "png");
  struct Pass {
    uint16_t buttons;
    float stickX = 0;
  };
  enum class Outcome { shown, kept, switched, closed };
  struct Case {
    const char* what;
    bool refusal;
    std::vector<Pass> passes;
    Outcome outcome;
  };
  const Case cases[] = {
      {"cross on the first button keeps playing", false, {{0}, {kPadCross}}, Outcome::kept},
      {"right, then cross switches", false, {{0}, {kPadRight}, {0}, {kPadCross}}, Outcome::switched},
      {"left moves as right does", false, {{0}, {kPadLeft}, {kPadCross}}, Outcome::switched},
      {"right and left come back", false, {{0}, {kPadRight}, {kPadLeft}, {kPadCross}}, Outcome::kept},
      {"a held right moves once", false, {{0}, {kPadRight}, {kPadRight}, {kPadRight | kPadCross}}, Outcome::switched},
      {"the stick sideways moves, once per push", false, {{0}, {0, 0.9f}, {0, 0.7f}, {kPadCross, 0.7f}},
       Outcome::switched},
      {"the stick pushed twice comes back", false, {{0}, {0, -0.9f}, {0, 0}, {0, -0.9f}, {kPadCross}}, Outcome::kept},
      {"the stick short of half way does not move", false, {{0}, {0, 0.4f}, {kPadCross, 0.4f}}, Outcome::kept},
      {"circle keeps playing, also on the switch button", false, {{0}, {kPadRight}, {kPadCircle}}, Outcome::kept},
      {"triangle keeps playing", false, {{0}, {kPadTriangle}}, Outcome::kept},
      {"a cross held as the prompt appears does nothing", false, {{kPadCross}, {kPadCross}, {kPadCross}},
       Outcome::shown},
      {"until it is let go and pressed again", false, {{kPadCross}, {0}, {kPadCross}}, Outcome::kept},
      {"a right held as the prompt appears does not move", false, {{kPadRight}, {kPadRight | kPadCross}},
       Outcome::kept},
      {"other buttons do nothing", false, {{0}, {kPadSquare | kPadStart | kPadSelect | kPadL1 | kPadR1 | kPadUp}},
       Outcome::shown},
      {"cross closes a refusal", true, {{0}, {kPadCross}}, Outcome::closed},
      {"circle closes a refusal", true, {{0}, {kPadCircle}}, Outcome::closed},
      {"right does not close a refusal", true, {{0}, {kPadRight}}, Outcome::shown},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    DiscSwitch prompt({}, f.candidates(), true, out);
    prompt.offer({(c.refusal ? f.dir / "foto.png" : image).string()});
    ASSERT_TRUE(prompt.promptShown()) << c.what;
    for (const Pass& pass : c.passes) prompt.answer(prompt.padPresses(pass.buttons, pass.stickX));
    const Outcome outcome = prompt.confirmed()                                ? Outcome::switched
                            : prompt.promptShown()                            ? Outcome::shown
                            : has(out.str(), "[disco] seguir jugando")        ? Outcome::kept
                            : has(out.str(), "[disco] aviso cerrado: el juego sigue") ? Outcome::closed
                                                                              : Outcome::shown;
    EXPECT_EQ(int(outcome), int(c.outcome)) << c.what << "\n" << out.str();
  }

  // A new drop starts over: the cross still held from the last prompt waits.
  std::ostringstream out;
  DiscSwitch prompt({}, f.candidates(), true, out);
  prompt.offer({image.string()});
  prompt.answer(prompt.padPresses(0, 0));
  prompt.offer({image.string()});
  prompt.answer(prompt.padPresses(kPadCross, 0));
  EXPECT_TRUE(prompt.promptShown());
  prompt.answer(prompt.padPresses(kPadRight | kPadCross, 0));
  prompt.answer(prompt.padPresses(0, 0));
  prompt.answer(prompt.padPresses(kPadCross, 0));
  ASSERT_TRUE(prompt.confirmed()) << out.str();
}

// After the run: the copy, then the program again on the new disc; a
// cancelled copy (not retried) starts it as it was started; a restart that
// fails tells the player how to start.
TEST(DiscSwitch, AfterTheRunTheDiscIsCopiedAndTheProgramStartsAgain) {
  const Folders f = folders("switch-finish");
  const fs::path image = vexra_test::writeReleaseImage(f.dir / "vexra.iso");
  std::ostringstream judged;
  const DroppedDisc disc = judgeDroppedDisc(image, {}, f.candidates(), false, judged);
  ASSERT_EQ(disc.verdict, DropVerdict::confirm);
  const RestartPlan onNewDisc{f.program / "vexra", {"--anfitrion"}, {"A=1"}};
  const RestartPlan asStarted{f.program / "vexra", {"viejo.iso", "--anfitrion"}, {"A=1", "VELK_ISO=viejo.iso"}};

  std::vector<RestartPlan> restarts;
  const ProgramRestart record = [&](const RestartPlan& plan) {
    restarts.push_back(plan);
    return std::string("sin exec en la prueba");
  };

  // Cancelled once, retried, copied: the new disc.
  {
    ScriptedImportDialogs dialogs({"cancelar-copia", "reintentar", "aceptar"});
    std::ostringstream out;
    EXPECT_EQ(finishDiscSwitch(disc, f.candidates(), dialogs, false, onNewDisc, asStarted, out, record), 1);
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_EQ(restarts[0].arguments, onNewDisc.arguments);
    EXPECT_EQ(restarts[0].environment, onNewDisc.environment);
    EXPECT_TRUE(has(out.str(), "[disco] copia en " + (f.program / "datos").string() + ": lista\n")) << out.str();
    EXPECT_TRUE(has(out.str(), "[disco] se arranca otra vez con el disco nuevo: ")) << out.str();
    EXPECT_TRUE(has(out.str(), "[disco] no se puede arrancar otra vez (sin exec en la prueba)")) << out.str();
    std::string shown;
    for (const std::string& line : dialogs.transcript()) shown += line + "\n";
    EXPECT_TRUE(has(shown, "Copy cancelled: nothing was changed.\n\nTry again?")) << shown;
    EXPECT_TRUE(has(shown,
                    "Vexra could not start again (sin exec en la prueba). Open it again: it will start with "
                    "the new disc"))
        << shown;
    EXPECT_EQ(dataFolderCopyState(f.program / "datos"), DataFolderState::usableCopy);
  }

  // Another folder: the copy cancelled and not retried leaves nothing and
  // starts the old disc.
  const Folders other = folders("switch-finish-cancel");
  ScriptedImportDialogs dialogs({"cancelar-copia", "cancelar"});
  std::ostringstream out;
  finishDiscSwitch(disc, other.candidates(), dialogs, true, onNewDisc, asStarted, out, record);
  ASSERT_EQ(restarts.size(), 2u);
  EXPECT_EQ(restarts[1].arguments, asStarted.arguments);
  EXPECT_EQ(restarts[1].environment, asStarted.environment);
  EXPECT_TRUE(has(out.str(), "[disco] el disco no se ha copiado: se arranca otra vez con el de antes: ")) << out.str();
  EXPECT_FALSE(fs::exists(other.program / "datos"));
  EXPECT_FALSE(fs::exists(other.program / "datos.extrayendo"));
}

// The boot path leaves the arguments, whatever network options surround it
// and even when an option's value spells the same text.
TEST(DiscSwitch, RestartArgumentsLoseOnlyTheBootPath) {
  struct Case {
    std::vector<std::string> arguments;
    std::string boot;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{"viejo.iso"}, "viejo.iso", {}},
      {{}, "", {}},
      {{"--anfitrion"}, "", {"--anfitrion"}},
      {{"--anfitrion", "viejo.iso", "--puerto", "5000"}, "viejo.iso", {"--anfitrion", "--puerto", "5000"}},
      {{"--anfitrion", "--clave", "viejo.iso", "viejo.iso"}, "viejo.iso", {"--anfitrion", "--clave", "viejo.iso"}},
      {{"juego; rm -rf ~.elf"}, "juego; rm -rf ~.elf", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(argumentsWithoutBootPath(c.arguments, c.boot, "clave-de-prueba"), c.expected) << c.boot;
  // Without the host's password no network option can be told apart: the
  // arguments stay as they were (the start-up stops on them anyway).
  EXPECT_EQ(argumentsWithoutBootPath({"viejo.iso", "--anfitrion"}, "viejo.iso", nullptr),
            (std::vector<std::string>{"viejo.iso", "--anfitrion"}));

  const std::vector<std::string> environment = {"VELK_ISO=viejo.iso", "VELK_ISO_X=1", "HOME=/h"};
  EXPECT_EQ(environmentWithout(environment, "VELK_ISO"), (std::vector<std::string>{"VELK_ISO_X=1", "HOME=/h"}));
}
