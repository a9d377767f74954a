// Choosing and loading the GPU bridge: the environment's choice, the refusals
// with their reasons, the one fallback line, and a bridge that works.
#include "gpu_fixture.h"

#include <unistd.h>

#include <filesystem>

namespace {

// Walks the choice of a GS backend from the environment down to the library.
// createGsBackendFromEnvironment reads VELK_GS and answers null when the software GS is to draw;
// findGpuGsBridgePath gives the library's path, and createGpuGsBackend opens it or puts its reason
// in `error`. gpuBackendInUse is state of the whole process, so it is checked after refusals as
// well as after a start. The fallback line is also kept to one per process, so the test that
// captures it must be the first to provoke it.
TEST(GpuLoader, OnlyGpuInAnyCaseChoosesTheBridge) {
  const std::string missing = testing::TempDir() + "/no-such-bridge.so";
  for (const char* value : std::initializer_list<const char*>{"cpu", "gpu2", "", nullptr}) {
    ScopedEnvironment env{{"VELK_GS", value}, {"VELK_GS_GPU_DLL", missing.c_str()}};
    testing::internal::CaptureStderr();
    EXPECT_EQ(createGsBackendFromEnvironment(), nullptr);
    // The missing library is named in these cases too, so an attempt to load it would leave this
    // text.
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("no se puede usar"), std::string::npos)
        << (value ? value : "unset");
  }
  // "GPU" asks for the bridge: it is missing, so one line says so, once per process.
  ScopedEnvironment env{{"VELK_GS", "GPU"}, {"VELK_GS_GPU_DLL", missing.c_str()}};
  testing::internal::CaptureStderr();
  EXPECT_EQ(createGsBackendFromEnvironment(), nullptr);
  EXPECT_EQ(createGsBackendFromEnvironment(), nullptr);
  const std::string lines = testing::internal::GetCapturedStderr();
  const std::string expected = "[gs:gpu] no se puede usar el GS por GPU: no se puede cargar " + missing + " (error ";
  // Position 0 means the capture begins with the line; the search from 1 below would then find
  // only a second copy.
  EXPECT_EQ(lines.find(expected), 0u) << lines;
  EXPECT_NE(lines.find("; se usa el GS de CPU\n"), std::string::npos) << lines;
  EXPECT_EQ(lines.find(expected, 1), std::string::npos) << "the line comes once";
  EXPECT_FALSE(gpuBackendInUse());
}

TEST(GpuLoader, RefusesABridgeOfAnotherInterface) {
  for (const char* fake : {FAKE_BRIDGE_V4, FAKE_BRIDGE_WITHOUT_STATS}) {
    std::string error;
    EXPECT_EQ(createGpuGsBackend(fake, error), nullptr);
    // Both fakes must give this same text, whichever part of the interface they lack.
    EXPECT_EQ(error, std::string(fake) + " no tiene la API esperada (version 5)");
    EXPECT_FALSE(gpuBackendInUse());
  }
}

TEST(GpuLoader, TheBridgeIsLookedForBesideTheProgram) {
  ScopedEnvironment env{{"VELK_GS_GPU_DLL", nullptr}};
  const std::string path = findGpuGsBridgePath();
  EXPECT_EQ(path, std::string(TEST_PROGRAM_FOLDER) + "/libvantor.so");
  ScopedEnvironment chosen{{"VELK_GS_GPU_DLL", "/elsewhere/bridge.so"}};
  // The path is only handed back here; nothing opens it, so it needs no file behind it.
  EXPECT_EQ(findGpuGsBridgePath(), "/elsewhere/bridge.so");
}

// Without the program's folder (its link unreadable, or a target too long
// for the buffer) nothing is loaded from the working folder, not even a
// library planted there; the software GS draws.
TEST(GpuLoader, WithoutTheProgramFolderNothingIsLoadedFromTheWorkingFolder) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(testing::TempDir()) / ("gpu-loader-planted-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // The planted file is a loadable fake: had it been opened, the error would be the one about
  // version 5, not the one expected below.
  fs::copy_file(FAKE_BRIDGE_V4, folder / "libvantor.so", fs::copy_options::overwrite_existing);
  const fs::path longLink = folder / "long-link";
  // create_symlink fails on a name already taken, and a link may be left by an earlier run with
  // the same process id.
  fs::remove(longLink);
  // The target is 1 + 4094 = 4095 characters, the longest a Linux link can hold.
  fs::create_symlink("/" + std::string(4094, 'x'), longLink);
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  ScopedEnvironment env{{"VELK_GS_GPU_DLL", nullptr}};
  for (const fs::path& link : {folder / "no-such-link", longLink}) {
    const std::string path = findGpuGsBridgePath(link.c_str());
    EXPECT_EQ(path, "") << link;
    std::string error;
    EXPECT_EQ(createGpuGsBackend(path, error), nullptr);
    EXPECT_EQ(error,
              "no se conoce la carpeta del programa y libvantor.so no se carga de una ruta relativa "
              "(VELK_GS_GPU_DLL da su ruta)")
        << "the planted library must not be opened";
    EXPECT_FALSE(gpuBackendInUse());
  }
  // The working folder belongs to the whole process: it must be put back before the planted one is
  // deleted, or later tests would run in a folder that is gone.
  fs::current_path(before);
  fs::remove_all(folder);
}

TEST(GpuLoader, ARealBridgeStartsAndIsPublished) {
  ScopedEnvironment env{{"VELK_GS", "gpu"}, {"VELK_GS_GPU_DLL", VANTOR_LIBRARY}, {"VELK_GS_GPU_CACHE", "0"}};
  testing::internal::CaptureStderr();
  std::unique_ptr<GSGpuBackend> backend = createGsBackendFromEnvironment();
  const std::string lines = testing::internal::GetCapturedStderr();
  // A machine where the bridge cannot start skips the test, with the captured reason as its
  // message.
  if (!backend) GTEST_SKIP() << lines;
  EXPECT_TRUE(gpuBackendInUse());
  EXPECT_NE(
      lines.find("[gs:gpu] GS por GPU: vantor en " + backend->deviceName() +
                 " (" VANTOR_LIBRARY "); supersampling x1 (pedido x1), alta_resolucion=0, texturas_supersampling=0\n"),
      std::string::npos)
      << lines;
  // Destroying the backend must by itself clear the flag.
  backend.reset();
  EXPECT_FALSE(gpuBackendInUse());
}

}  // namespace
