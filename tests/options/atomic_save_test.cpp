#include "options_fixture.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velk {
namespace {

using test::readFile;
using test::TempFolder;
using test::writeFile;

TEST(SaveFileAtomically, ReplacesTheFileAndLeavesNoTemporary) {
  TempFolder folder;
  const auto path = folder.path() / "nuevo" / "opciones.ini";
  std::string error = "viejo";
  ASSERT_TRUE(saveFileAtomically(path, "a = 1\n", error));
  EXPECT_TRUE(error.empty());
  ASSERT_TRUE(saveFileAtomically(path, "b = 2\n", error));
  EXPECT_EQ(readFile(path), "b = 2\n");
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
}

TEST(SaveFileAtomically, FailuresLeaveTheTargetUntouchedAndSayWhatFailed) {
  TempFolder folder;
  // The temporary file cannot be created: its folder is a file.
  writeFile(folder.path() / "archivo", "x");
  const auto blocked = folder.path() / "archivo" / "opciones.ini";
  std::string error;
  EXPECT_FALSE(saveFileAtomically(blocked, "a = 1\n", error));
  EXPECT_EQ(error, "no se pudo escribir " + blocked.string() + ".tmp");
  EXPECT_EQ(readFile(folder.path() / "archivo"), "x");

  // The rename fails: the target is a folder with something in it.
  const auto target = folder.path() / "carpeta";
  std::filesystem::create_directories(target / "dentro");
  EXPECT_FALSE(saveFileAtomically(target, "a = 1\n", error));
  EXPECT_EQ(error.rfind("no se pudo sustituir " + target.string() + ": ", 0), 0u) << error;
  EXPECT_GT(error.size(), ("no se pudo sustituir " + target.string() + ": ").size());
  EXPECT_TRUE(std::filesystem::is_directory(target / "dentro"));
  EXPECT_FALSE(std::filesystem::exists(target.string() + ".tmp"));
}

// A link planted at "<file>.tmp" is not followed: its target keeps its
// text, and the saved file is a file of its own. A stale temporary is
// replaced. The file keeps its mode across saves; a new file is 0644 less
// the umask.
TEST(SaveFileAtomically, APlantedLinkIsNotFollowedAndTheModeIsKept) {
  TempFolder folder;
  const auto path = folder.path() / "opciones.ini";
  const auto victim = folder.path() / "victima";
  writeFile(victim, "no tocar\n");
  std::filesystem::create_symlink(victim, path.string() + ".tmp");
  std::string error;
  ASSERT_TRUE(saveFileAtomically(path, "a = 1\n", error)) << error;
  EXPECT_EQ(readFile(victim), "no tocar\n") << "the link's target";
  EXPECT_EQ(readFile(path), "a = 1\n");
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0644 & ~mask));

  writeFile(path.string() + ".tmp", "a stale temporary of a killed save");
  std::filesystem::permissions(path, std::filesystem::perms(0600));
  ASSERT_TRUE(saveFileAtomically(path, "b = 2\n", error)) << error;
  EXPECT_EQ(readFile(path), "b = 2\n");
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0600))
      << "the file's own mode survives the save";
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
}

// A link planted under the file's own name is replaced by the saved file:
// its target keeps its text and lends the new file nothing of its mode (not
// its write bits for others, not its set-user-id bit).
TEST(SaveFileAtomically, ALinkUnderTheFilesOwnNameIsReplacedAndLendsNoMode) {
  TempFolder folder;
  const auto path = folder.path() / "captura.raw";
  const auto victim = folder.path() / "victima";
  writeFile(victim, "no tocar\n");
  std::filesystem::permissions(victim, std::filesystem::perms(04777));
  std::filesystem::create_symlink(victim, path);
  std::string error;
  ASSERT_TRUE(saveFileAtomically(path, "nuevo", error)) << error;
  EXPECT_EQ(readFile(victim), "no tocar\n") << "the link's target";
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_EQ(readFile(path), "nuevo");
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat saved {};
  ASSERT_EQ(::lstat(path.c_str(), &saved), 0);
  EXPECT_EQ(saved.st_mode & 07777, 0644 & ~mask);
}

// A writer killed at any moment leaves the old text or the new one, whole.
// The child saves two large texts in turn for ever; the parent reads the file
// as it goes (every read must be one of the two) and kills the child at
// several points of its loop.
TEST(SaveFileAtomically, AKilledWriterNeverLeavesATornFile) {
  TempFolder folder;
  const auto path = folder.path() / "opciones.ini";
  const std::string first(256 * 1024, 'a'), second = std::string(300 * 1024, 'b') + "\n";
  std::string error;
  ASSERT_TRUE(saveFileAtomically(path, first, error));

  for (int round = 0; round < 4; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::string childError;
      for (uint64_t i = 0;; ++i) saveFileAtomically(path, (i & 1) ? first : second, childError);
    }
    // Wait (bounded) until the child has replaced the file at least 2 + round times.
    int changes = 0;
    std::string last = readFile(path);
    for (int reads = 0; reads < 200000 && changes < 2 + round; ++reads) {
      const std::string now = readFile(path);
      ASSERT_TRUE(now == first || now == second) << "torn read of " << now.size() << " bytes";
      if (now != last) ++changes;
      last = now;
    }
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    const std::string after = readFile(path);
    EXPECT_TRUE(after == first || after == second) << "torn file of " << after.size() << " bytes";
  }
}

// Keeping what is there (a photo never replaces another): a file, or a link
// under the name, stays as it was, the save fails and leaves no temporary; a
// free name is written. Without making folders, a missing folder fails the
// save and is not made.
TEST(SaveFileAtomically, KeepingLeavesWhatIsThereAndAMissingFolderCanBeRefused) {
  TempFolder folder;
  const AtomicSaveOptions keep{.existing = ExistingFile::Keep};
  const auto taken = folder.path() / "foto.png";
  writeFile(taken, "la primera");
  const auto linked = folder.path() / "enlace.png";
  const auto victim = folder.path() / "victima";
  writeFile(victim, "no tocar\n");
  std::filesystem::create_symlink(victim, linked);
  std::string error;
  for (const auto& path : {taken, linked}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(saveFileAtomically(path, "la segunda", error, keep));
    EXPECT_EQ(error.rfind("no se pudo sustituir " + path.string() + ": ", 0), 0u) << error;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path.string() + ".tmp")));
  }
  EXPECT_EQ(readFile(taken), "la primera");
  EXPECT_TRUE(std::filesystem::is_symlink(linked));
  EXPECT_EQ(readFile(victim), "no tocar\n");
  const auto free = folder.path() / "otra.png";
  ASSERT_TRUE(saveFileAtomically(free, "la segunda", error, keep)) << error;
  EXPECT_EQ(readFile(free), "la segunda");

  const auto missing = folder.path() / "nada" / "foto.png";
  EXPECT_FALSE(saveFileAtomically(missing, "x", error, {.makeFolders = false}));
  EXPECT_EQ(error, "no se pudo escribir " + missing.string() + ".tmp");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "nada"));
}

}  // namespace
}  // namespace velk
