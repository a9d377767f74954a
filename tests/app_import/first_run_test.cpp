// The first-run set-up driven by scripted dialogs through every outcome, and
// the bounded search for a disc near the program.
#include "disc_import.h"
#include "import_dialogs.h"
#include "iso_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace fs = std::filesystem;
using namespace velk::disc;
using vexra_test::IsoFixture;

namespace {

// The default boot name is the PAL release the import accepts: SLES_913.57 on the disc is
// SLES-91357 in the dialogs' text. Passing another one, such as SLUS_200.01, gives a disc that can
// be read but is refused as another game.
fs::path releaseImage(const fs::path& file, const std::string& boot = "SLES_913.57") {
  return vexra_test::writeReleaseImage(file, boot);
}

// Where a test puts its image decides the path taken. One in downloads or desktop is found by the
// search and proposed; one directly in dir is outside the searched folders, so the explanation and
// the chooser come first.
struct FirstRunFolders {
  fs::path dir;
  fs::path program;
  fs::path downloads;
  fs::path desktop;
};

FirstRunFolders freshFolders(const std::string& name) {
  FirstRunFolders setup;
  setup.dir = vexra_test::freshFolder(name);
  setup.program = setup.dir / "program";
  setup.downloads = setup.dir / "Downloads";
  setup.desktop = setup.dir / "Desktop";
  for (const fs::path& folder : {setup.program, setup.downloads, setup.desktop}) fs::create_directories(folder);
  return setup;
}

// What is left of a run once its dialogs are gone: runWith owns them, so the transcript is kept
// here by value.
struct Outcome {
  SetupOutcome outcome;
  std::string out;
  std::vector<std::string> transcript;
  // The script's unused answers. Zero shows that the run went through as many questions as the
  // test planned, because a run that ends early leaves some over.
  size_t answersLeft;
};

// Each call starts a new script but works on the folders as they are, so a second call with the
// same setup sees what the first left on disk. The flag changes the language of the boxes; the log
// lines stay Spanish either way.
Outcome runWith(const FirstRunFolders& setup, std::vector<std::string> answers, bool spanish = true) {
  ScriptedImportDialogs dialogs(std::move(answers));
  FirstRunEnvironment environment{spanish, &dialogs, setup.downloads, setup.desktop};
  std::ostringstream out;
  const SetupOutcome outcome = runFirstRunSetup(setup.program, {}, out, environment);
  return {outcome, out.str(), dialogs.transcript(), dialogs.answersLeft()};
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// rfind with position 0 tries the start of the line and nowhere else, so this is a starts-with
// test whose bool adds 0 or 1. The colon in a prefix such as "caja 1:" keeps a box 10 from being
// counted as box 1.
size_t countPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  size_t count = 0;
  for (const std::string& line : lines) count += line.rfind(prefix, 0) == 0;
  return count;
}

// Shared by box 0, which adds the found copy after it, and box 1, which may put a warning before
// it. Tests compare it letter by letter, so a change of the dialog's wording has to be made here
// too.
const std::string kIntroEs =
    "Para jugar hace falta tu copia de Vexra de PS2 (versión europea PAL, SLES-91357).\n\nSolo se lee una vez: sus "
    "archivos se copian en la carpeta datos (unos 4,2 GB) y después el juego arranca directamente.";

}  // namespace

TEST(FirstRun, ProposedImageAcceptedIsReady) {
  const FirstRunFolders setup = freshFolders("fr-proposal-yes");
  const fs::path image = releaseImage(setup.downloads / "vexra.iso");
  // One answer is enough: it accepts box 0, and neither the explanation nor the chooser opens
  // after that.
  const Outcome run = runWith(setup, {"si"});
  EXPECT_EQ(run.outcome, SetupOutcome::Ready);
  EXPECT_TRUE(has(run.out, "[disco] primer arranque: no hay datos; se pide el disco\n"));
  EXPECT_TRUE(has(run.out, "[disco] buscado " + image.string() + ": Vexra PAL\n"));
  EXPECT_TRUE(has(run.out, "[disco] copia en " + (setup.program / "datos").string() + ": lista\n"));
  // This stops the test on an empty transcript, where reading element 0 or back() would be
  // undefined.
  ASSERT_FALSE(run.transcript.empty());
  EXPECT_EQ(run.transcript[0], "caja 0: " + kIntroEs + "\n\nSe ha encontrado tu copia:\n\n" + image.string() +
                                   "\n\n¿Usarla?\nSí: usar esta.   No: elegir otra.   Cancelar: salir.");
  EXPECT_EQ(countPrefix(run.transcript, "caja 1:"), 0u);  // no explanation box
  EXPECT_EQ(countPrefix(run.transcript, "progreso abierto"), 1u);
  // The progress window closing is the last event, so a successful run ends without a further box
  // to dismiss.
  EXPECT_EQ(run.transcript.back(), "progreso cerrado");
  EXPECT_EQ(dataFolderCopyState(setup.program / "datos"), DataFolderState::usableCopy);
}

// The image lies on the desktop, which shows that this folder is searched as well, while the
// chooser still starts in Downloads. "no" answers the proposal and the "elegir=" entry answers the
// chooser.
TEST(FirstRun, ProposalAnsweredNoOpensTheChooserDirectly) {
  const FirstRunFolders setup = freshFolders("fr-proposal-no");
  releaseImage(setup.desktop / "found.iso");
  const fs::path other = releaseImage(setup.dir / "elsewhere.iso");
  const Outcome run = runWith(setup, {"no", "elegir=" + other.string()});
  EXPECT_EQ(run.outcome, SetupOutcome::Ready);
  EXPECT_EQ(countPrefix(run.transcript, "caja 1:"), 0u);
  EXPECT_EQ(countPrefix(run.transcript, "elegir " + setup.downloads.string()), 1u);
  EXPECT_TRUE(has(run.out, "[disco] elegido " + other.string() + ": 3 archivos, BOOT2 SLES_913.57, huella "));
}

// Ways for the player to leave without a disc. Each has to end as Declined, not Failed, and leave
// no datos folder behind.
TEST(FirstRun, DeclinedPaths) {
  struct Case {
    const char* name;
    bool withImage;
    std::vector<std::string> answers;
    // Text the log must contain; when empty, the log is not checked for that case.
    std::string line;
  };
  // In the third case "aceptar" passes the explanation and "elegir=" returns an empty path from
  // the chooser. In the last two the explanation box gets no answer, or one it has no button for,
  // and counts as closed.
  const std::vector<Case> cases = {
      {"proposal cancelled", true, {"cancelar"}, ""},
      {"explanation cancelled", false, {"cancelar"}, ""},
      {"nothing picked", false, {"aceptar", "elegir="}, "[disco] no se eligio ningun disco\n"},
      {"script ran out", false, {}, ""},
      {"wrong answer closes the box", false, {"si"}, ""},
  };
  for (const Case& c : cases) {
    // The cases share one folder name, so it has to start empty each time: the v.iso of the first
    // case would otherwise bring up the proposal in the later ones.
    const FirstRunFolders setup = freshFolders("fr-declined");
    if (c.withImage) releaseImage(setup.downloads / "v.iso");
    const Outcome run = runWith(setup, c.answers);
    EXPECT_EQ(run.outcome, SetupOutcome::Declined) << c.name;
    if (!c.line.empty()) {
      EXPECT_TRUE(has(run.out, c.line)) << c.name << run.out;
    }
    EXPECT_FALSE(fs::exists(setup.program / "datos")) << c.name;
  }
}

TEST(FirstRun, NoImageShowsTheExplanationThenTheChooserInDownloads) {
  const FirstRunFolders setup = freshFolders("fr-explanation");
  const fs::path image = releaseImage(setup.dir / "mine.iso");
  const Outcome run = runWith(setup, {"aceptar", "elegir=" + image.string()}, false);
  EXPECT_EQ(run.outcome, SetupOutcome::Ready);
  // Both entries read below must exist: the explanation at 0 and the chooser at 1.
  ASSERT_GE(run.transcript.size(), 2u);
  EXPECT_EQ(run.transcript[0].rfind("caja 1: To play you need your copy of Vexra for PS2", 0), 0u);
  EXPECT_TRUE(has(run.transcript[0], "Already have the disc extracted to a folder? Choose its SYSTEM.CNF."));
  EXPECT_EQ(run.transcript[1], "elegir " + setup.downloads.string());
}

TEST(FirstRun, IncompleteDataFolderIsSaid) {
  const FirstRunFolders setup = freshFolders("fr-incomplete");
  // SYSTEM.CNF alone makes a datos folder that exists but lacks the rest of the disc's files,
  // which is reported differently from having no folder.
  vexra_test::writeFile(setup.program / "datos" / "SYSTEM.CNF", vexra_test::systemCnfText());
  const Outcome run = runWith(setup, {"cancelar"});
  EXPECT_EQ(run.outcome, SetupOutcome::Declined);
  EXPECT_TRUE(has(run.out, "[disco] primer arranque: no hay datos completos; se pide el disco\n"));
  ASSERT_FALSE(run.transcript.empty());
  // The warning goes before the usual introduction and does not replace it. Only the start is
  // compared, as the box's text may go on.
  EXPECT_EQ(run.transcript[0].rfind("caja 1: La carpeta datos está incompleta.\n\n" + kIntroEs, 0), 0u);
}

// The answers in order: "aceptar" closes the explanation, the first pick is refused in box 2,
// "reintentar" goes straight back to the chooser, and the second pick is copied.
TEST(FirstRun, UnusableDiscRetryThenAnother) {
  const FirstRunFolders setup = freshFolders("fr-unusable");
  const fs::path wrong = releaseImage(setup.dir / "wrong.iso", "SLUS_200.01");
  const fs::path right = releaseImage(setup.dir / "right.iso");
  const Outcome run =
      runWith(setup, {"aceptar", "elegir=" + wrong.string(), "reintentar", "elegir=" + right.string()}, false);
  EXPECT_EQ(run.outcome, SetupOutcome::Ready);
  // The log gives the reason in Spanish although this run's boxes are in English, so the two texts
  // are checked separately.
  EXPECT_TRUE(has(run.out, "[disco] no vale: Este disco es de otro juego (SLUS_200.01)."));
  EXPECT_EQ(countPrefix(run.transcript, "caja 2: This disc is another game (SLUS_200.01)."), 1u);
  // Entry 0 is the explanation, 1 the chooser and 2 the refusal.
  EXPECT_TRUE(has(run.transcript[2], "\n\nChoose another file?"));
  EXPECT_EQ(countPrefix(run.transcript, "elegir "), 2u);
  EXPECT_EQ(countPrefix(run.transcript, "caja 1:"), 1u);  // the explanation only once

  // A different folder name leaves the first folder on disk, because wrong.iso in it is picked
  // again here.
  const FirstRunFolders again = freshFolders("fr-unusable-cancel");
  EXPECT_EQ(runWith(again, {"aceptar", "elegir=" + wrong.string(), "cancelar"}).outcome, SetupOutcome::Declined);
}

TEST(FirstRun, CancelledCopyThenRetryProposesTheSameDisc) {
  const FirstRunFolders setup = freshFolders("fr-cancel");
  const fs::path image = releaseImage(setup.dir / "mine.iso");
  // "cancelar-copia" is used up by the progress window and not by a box; the "cancelar" after it
  // answers box 5, which offers another try.
  const Outcome cancelled = runWith(setup, {"aceptar", "elegir=" + image.string(), "cancelar-copia", "cancelar"});
  EXPECT_EQ(cancelled.outcome, SetupOutcome::Declined);
  EXPECT_EQ(countPrefix(cancelled.transcript,
                        "caja 5: Copia cancelada. No se ha guardado nada: el juego volverá a pedir el disco.\n\n¿Probar "
                        "otra vez?"),
            1u);
  // Neither the working folder nor the final one may remain, or the next start would not be a
  // plain first run.
  EXPECT_FALSE(fs::exists(setup.program / "datos.extrayendo"));
  EXPECT_FALSE(fs::exists(setup.program / "datos"));

  // Here the copy stops at its second progress update. "reintentar" answers box 5, and box 0 then
  // proposes the image picked before, although the search alone would not find it in this place;
  // "si" accepts it.
  const Outcome retried =
      runWith(setup, {"aceptar", "elegir=" + image.string(), "cancelar-copia=2", "reintentar", "si"});
  EXPECT_EQ(retried.outcome, SetupOutcome::Ready);
  EXPECT_EQ(countPrefix(retried.transcript, "caja 0: " + kIntroEs + "\n\nSe ha encontrado tu copia:\n\n" + image.string()),
            1u);
  // Five answers went in. A script that runs out just closes boxes, so the outcome alone would not
  // show that each was asked for.
  EXPECT_EQ(retried.answersLeft, 0u);
}

TEST(FirstRun, NotWritableFails) {
  // The program folder lies below a plain file: nothing can be created there.
  FirstRunFolders setup = freshFolders("fr-readonly");
  const fs::path image = releaseImage(setup.dir / "mine.iso");
  vexra_test::writeFile(setup.dir / "blocker", "file");
  // A plain file as parent stops even root, whom permission bits would not. The path is set after
  // freshFolders, whose create_directories would fail on it.
  setup.program = setup.dir / "blocker" / "program";
  const Outcome run = runWith(setup, {"aceptar", "elegir=" + image.string(), "aceptar"}, false);
  EXPECT_EQ(run.outcome, SetupOutcome::Failed);
  EXPECT_TRUE(has(run.out, "[disco] no se puede escribir en " + setup.program.string() + "\n"));
  // Box 3 is the last entry: its "aceptar" ends the run, with no offer to try again.
  EXPECT_EQ(run.transcript.back(), "caja 3: The datos folder cannot be written next to the game (" +
                                       setup.program.string() +
                                       "). Move the game to one of your folders or run it once as administrator.");
}

// "cancelar" in box 4 ends as Failed, whereas the same answer after a copy the player cancelled
// ends as Declined.
TEST(FirstRun, FailedCopyFails) {
  // A sparse image whose files add up to far more than the free space.
  const FirstRunFolders setup = freshFolders("fr-nospace");
  vexra_test::writeHugeSparseImage(setup.dir / "huge.iso");
  const Outcome run = runWith(setup, {"aceptar", "elegir=" + (setup.dir / "huge.iso").string(), "cancelar"});
  EXPECT_EQ(run.outcome, SetupOutcome::Failed);
  EXPECT_EQ(countPrefix(run.transcript, "caja 4: No hay espacio suficiente en el disco duro"), 1u);
  EXPECT_FALSE(fs::exists(setup.program / "datos.extrayendo"));
}

// An incomplete datos folder does not block a new copy; the log tells the player where the old one
// went.
TEST(FirstRun, ReplacedCopyIsNamed) {
  const FirstRunFolders setup = freshFolders("fr-previous");
  vexra_test::writeFile(setup.program / "datos" / "SYSTEM.CNF", vexra_test::systemCnfText());
  const fs::path image = releaseImage(setup.dir / "mine.iso");
  const Outcome run = runWith(setup, {"aceptar", "elegir=" + image.string()});
  EXPECT_EQ(run.outcome, SetupOutcome::Ready);
  EXPECT_TRUE(has(run.out, "[disco] la carpeta datos anterior queda en " + (setup.program / "datos.anterior").string()));
}

TEST(FindDiscNearProgram, DepthAndCandidateBounds) {
  const fs::path dir = vexra_test::freshFolder("search");
  // Two folders below the root: never found.
  releaseImage(dir / "root" / "a" / "b" / "deep.iso");
  std::ostringstream out;
  EXPECT_FALSE(findDiscNearProgram({dir / "root"}, out));
  // The empty log shows that the deep image was not even inspected, since each inspected file gets
  // a line.
  EXPECT_EQ(out.str(), "");
  // One folder below: found; ".ISO" counts, a file named just ".iso" does not.
  releaseImage(dir / "root" / "a" / "GAME.ISO");
  // std::filesystem takes a leading dot as part of the name, so path(".iso") has an empty
  // extension. The exact log below shows that this file was passed over.
  vexra_test::writeFile(dir / "root" / ".iso", "x");
  std::ostringstream found;
  const auto disc = findDiscNearProgram({dir / "root"}, found);
  ASSERT_TRUE(disc);
  EXPECT_EQ(disc->source, dir / "root" / "a" / "GAME.ISO");
  EXPECT_EQ(found.str(), "[disco] buscado " + (dir / "root" / "a" / "GAME.ISO").string() + ": Vexra PAL\n");

  // 30 unusable images: only the first 24 found are inspected.
  for (int i = 0; i < 30; ++i) vexra_test::writeFile(dir / "many" / ("bad" + std::to_string(i) + ".iso"), "no");
  std::ostringstream many;
  EXPECT_FALSE(findDiscNearProgram({dir / "many"}, many));
  std::istringstream lines(many.str());
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    EXPECT_EQ(line.rfind("[disco] buscado ", 0), 0u);
    // ": no vale" has 9 characters. The size is tested first because size() is unsigned: for a
    // line of 5, size() - 9 would wrap to a huge position and compare would throw.
    EXPECT_TRUE(line.size() > 9 && line.compare(line.size() - 9, 9, ": no vale") == 0) << line;
    ++count;
  }
  EXPECT_EQ(count, 24);
}

// A root costs one listing for itself and one for each folder in it, and the roots are taken in
// order, so a wide first root uses up the share of those after it.
TEST(FindDiscNearProgram, ListingBudgetIsShared) {
  const fs::path dir = vexra_test::freshFolder("search-budget");
  // The image lies directly in the second root, so a single remaining listing is enough to find
  // it.
  releaseImage(dir / "second" / "v.iso");
  // 1 + 399 listings of the first root use the whole budget of 400.
  for (int i = 0; i < 450; ++i) fs::create_directories(dir / "wide" / ("d" + std::to_string(i)));
  std::ostringstream exhausted;
  // The 450 folders of wide would need 451 listings, so the search ends inside the first root.
  EXPECT_FALSE(findDiscNearProgram({dir / "wide", dir / "second"}, exhausted));
  // 1 + 398 listings leave the 400th for the second root.
  for (int i = 0; i < 398; ++i) fs::create_directories(dir / "narrow" / ("d" + std::to_string(i)));
  std::ostringstream left;
  EXPECT_TRUE(findDiscNearProgram({dir / "narrow", dir / "second"}, left));
  // And with one more folder the second root is not reached.
  fs::create_directories(dir / "narrow" / "extra");
  std::ostringstream none;
  // narrow now takes 1 + 399 listings, which is exactly the 400 available.
  EXPECT_FALSE(findDiscNearProgram({dir / "narrow", dir / "second"}, none));
}

TEST(ScriptedDialogs, AnswersFromTheEnvironmentAndAFile) {
  ::setenv("VEXRA_DIALOGOS", " si ; elegir=/a;b ; cancelar-copia=3", 1);
  auto inline_ = ScriptedImportDialogs::fromEnvironment();
  ::unsetenv("VEXRA_DIALOGOS");
  ASSERT_TRUE(inline_);
  // The spaces around " si " are dropped before the answer is matched.
  EXPECT_EQ(inline_->showMessage(DialogBox::proposal, "t"), DialogAnswer::yes);
  EXPECT_EQ(inline_->chooseDiscImage(true, "/"), fs::path("/a"));  // ';' separates answers here

  const fs::path dir = vexra_test::freshFolder("scripted");
  // In a file each line is one answer, so a path may contain ';', and the line starting with # is
  // skipped.
  vexra_test::writeFile(dir / "answers.txt", "# comment\nelegir=/a;b.iso\ncancelar-copia=2\nreintentar\n");
  ::setenv("VEXRA_DIALOGOS_ARCHIVO", (dir / "answers.txt").c_str(), 1);
  auto file = ScriptedImportDialogs::fromEnvironment();
  ::unsetenv("VEXRA_DIALOGOS_ARCHIVO");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->chooseDiscImage(true, "/"), fs::path("/a;b.iso"));
  file->showCopyProgress(true);
  EXPECT_TRUE(file->updateCopyProgress(1, 3, "A"));
  // With "cancelar-copia=2" the first update returns true and the second false, which asks the
  // copy to stop.
  EXPECT_FALSE(file->updateCopyProgress(2, 3, "A"));
  file->closeCopyProgress();
  EXPECT_EQ(file->showMessage(DialogBox::copyFailed, "x"), DialogAnswer::retry);
  EXPECT_EQ(file->showMessage(DialogBox::notWritable, "x"), DialogAnswer::ok);  // ran out: the close answer
  // Both variables have been unset by now, and without either there is no script to return.
  EXPECT_FALSE(ScriptedImportDialogs::fromEnvironment());
}

TEST(ScriptedDialogs, LanguageOfTheInterface) {
  struct Case {
    const char* language;
    const char* lcAll;
    const char* lang;
    bool spanish;
  };
  // LANGUAGE wins over LANG, and LC_ALL wins over LANG. The language part decides, not the
  // country, so ca_ES is not Spanish; it must match whole, so "est" is not either.
  const Case cases[] = {
      {nullptr, nullptr, "es_MX.UTF-8", true}, {nullptr, nullptr, "es_ES", true},
      {nullptr, nullptr, "ca_ES.UTF-8", false}, {nullptr, nullptr, "pt_BR", false},
      {"es:en", nullptr, "en_US", true},        {nullptr, "en_GB", "es_ES", false},
      {nullptr, nullptr, nullptr, false},        {nullptr, nullptr, "est", false},
  };
  for (const Case& c : cases) {
    // LC_MESSAGES is cleared too, although no case sets it: a value from the machine or from the
    // case before would change the result.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(name);
    if (c.language) ::setenv("LANGUAGE", c.language, 1);
    if (c.lcAll) ::setenv("LC_ALL", c.lcAll, 1);
    if (c.lang) ::setenv("LANG", c.lang, 1);
    EXPECT_EQ(isSpanishUi(), c.spanish) << (c.lang ? c.lang : "-");
  }
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(name);
}

TEST(WindowCommandUi, ProgressClosesAtTheEndAndOnCancel) {
  ScriptedImportDialogs dialogs({"cancelar-copia=2"});
  const DiscCommandUi ui = dialogDiscCommandUi(dialogs, true);
  // Nothing has called showCopyProgress: the first progress call opens the window itself.
  EXPECT_TRUE(ui.progress(1, 4, "A"));
  EXPECT_TRUE(dialogs.copyProgressShown());
  EXPECT_FALSE(ui.progress(2, 4, "A"));
  EXPECT_FALSE(dialogs.copyProgressShown());
  EXPECT_TRUE(ui.progress(4, 4, "B"));  // a new window, closed at 100 %
  EXPECT_FALSE(dialogs.copyProgressShown());
  // This leaves a window open at 1 of 4, so that the message has one to close before its own box
  // appears.
  ui.progress(1, 4, "C");
  ui.message("problema");
  EXPECT_FALSE(dialogs.copyProgressShown());
  EXPECT_EQ(dialogs.transcript().back(), "caja 6: problema");
}

// The entry main calls: language, dialogs and folders from the process. Each
// test runs in a process of its own, so the process-wide dialogs are made
// here from the script below.
TEST(FirstRunEntry, UsesTheScriptAndTheUsersFolders) {
  FirstRunFolders setup = freshFolders("fr-entry");
  const fs::path image = releaseImage(setup.downloads / "vexra.iso");
  ::setenv("HOME", setup.dir.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (setup.dir / "config").c_str(), 1);
  ::setenv("LANG", "es_ES.UTF-8", 1);
  ::unsetenv("LANGUAGE");
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  ::setenv("VEXRA_DIALOGOS", "si", 1);
  std::ostringstream out;
  // No environment is passed, so the variables set above stand in for it: HOME is the test's
  // folder, which makes its Downloads the one searched, and the script's "si" accepts the
  // proposal.
  EXPECT_EQ(runFirstRunSetup(setup.program, {}, out), SetupOutcome::Ready);
  EXPECT_TRUE(has(out.str(), "[disco] buscado " + image.string() + ": Vexra PAL\n")) << out.str();
  EXPECT_EQ(dataFolderCopyState(setup.program / "datos"), DataFolderState::usableCopy);
  ::unsetenv("VEXRA_DIALOGOS");
}
