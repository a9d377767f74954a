// The real vexra program, run as a subprocess with an X display: every way
// to boot the demo disc, the refusals and exit codes of start-up, the folder
// modes, the log file, the placeholder picture and the end of a run. One
// boot plays the whole disc, its opening movie too; the others boot the disc
// without the movie (VEXRA_DEMO_ISO_NO_MOVIE), as none of them looks at it.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/program_folder.h"
#include "app_import/iso_fixture.h"
#include "support/mips_elf.h"

// Last: Xlib defines macros (None, Status, True) that other headers may use as names.
#include "x11/background_run.h"

namespace fs = std::filesystem;

namespace {

using vexra_test::BackgroundRun;

struct Result {
  int code = -1;
  std::string output;  // standard output and standard error together
};

class ProgramTest : public ProgramFolderTest {
 protected:
  ProgramTest() : ProgramFolderTest("vexra-prog-") {}

  // Runs in `dir` with a clean VELK_ environment plus `env` (NAME=value ...).
  // The demo draws until its window is closed: once `readyToClose` holds for
  // the output so far (by default: the demo has started drawing), the test
  // closes the window as its close button would, with WM_DELETE_WINDOW. A
  // run that has not ended after four minutes (scaled; a loaded machine has
  // taken a minute and a half to reach the demo's drawing) counts as hung.
  using Ready = std::function<bool(const std::string& output)>;
  static bool demoDrawing(const std::string& output) {
    return output.find("demo: dibujando hasta que se cierre la ventana") != std::string::npos;
  }
  Result run(const std::string& env, const std::string& command, bool display = true,
             const Ready& readyToClose = demoDrawing) {
    BackgroundRun background(dir,
                             "XDG_DATA_HOME='" + (dir / "xdg-data").string() + "' HOME='" + dir.string() +
                                 "' VEXRA_DIALOGOS=cancelar SDL_AUDIODRIVER=dummy " + env,
                             command, display);
    bool closed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(vexra_test::scaledSeconds(240));
    while (!background.ended() && std::chrono::steady_clock::now() < deadline) {
      if (display && !closed && readyToClose(background.output())) {
        if (Display* x = background.display()) {
          if (const Window window = vexra_test::findTitledWindow(x, DefaultRootWindow(x))) {
            vexra_test::sendDeleteWindow(x, window);
            background.closeDisplay();
            closed = true;
          }
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Result result;
    result.code = background.wait(1);
    result.output = background.output();
    return result;
  }
  void expectDemoBooted(const Result& r) {
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("[arranque] ELF del disco: cdrom0:\\VXRA_000.01;1"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("ELF file loaded successfully. Entry point: 0x"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Game thread returned. PC=0x"), std::string::npos) << r.output;
    // The demo's own lines: translated code, the kernel and the host C library
    // together (1 + 4 + ... + 1000^2 = 1000 * 1001 * 2001 / 6).
    EXPECT_NE(r.output.find("Hola desde Vexra: programa de prueba R5900\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("suma de cuadrados 1..1000 = 333833500\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("hilo 1, memoria 0x2000000\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("demo: dibujando hasta que se cierre la ventana\n"), std::string::npos) << r.output;
    // The IOP: booted at once, two kernel modules by name and two services
    // standing in for their IRX files, and an RPC answered by dbcman.
    EXPECT_NE(r.output.find("demo: IOP listo, 4 modulos, dbcman version 0x310\n"), std::string::npos) << r.output;
    // The pad library brings controller port 1 up as the game does.
    EXPECT_NE(r.output.find("demo: mando 1 listo (analogico, con presiones y vibracion)\n"), std::string::npos)
        << r.output;
  }
};

// The whole disc: the opening movie, two seconds at 25 pictures a second
// (as the build makes it with ffmpeg), plays to its end before the scene.
TEST_F(ProgramTest, DemoDiscAsTheArgument) {
  portable();
  const Result r = run("", "./vexra " VEXRA_DEMO_ISO);
  expectDemoBooted(r);
  EXPECT_NE(r.output.find("[arranque] ISO del argumento: " VEXRA_DEMO_ISO), std::string::npos);
  const bool hasMovie = fs::exists(fs::path(VEXRA_DEMO_DATOS) / "PELICULA.PSS");
  const size_t movie =
      r.output.find(hasMovie ? "demo: pelicula de 50 imagenes\n" : "demo: el disco no trae pelicula\n");
  EXPECT_NE(movie, std::string::npos) << r.output;
  EXPECT_LT(movie, r.output.find("demo: dibujando hasta que se cierre la ventana")) << r.output;
  EXPECT_NE(r.output.find("[arranque] ventana: Vexra demo (bundled, R5900 test program)"), std::string::npos);
  EXPECT_NE(r.output.find("[rutas] modo portable: config=" + (dir / "config").string()), std::string::npos);
}

TEST_F(ProgramTest, DemoDiscThroughVelkIso) {
  const Result r = run("VELK_ISO=" VEXRA_DEMO_ISO_NO_MOVIE " XDG_CONFIG_HOME=" + (dir / "c").string() +
                           " XDG_STATE_HOME=" + (dir / "s").string() + " XDG_CACHE_HOME=" + (dir / "k").string() +
                           " HOME=" + dir.string(),
                       "./vexra");
  expectDemoBooted(r);
  EXPECT_NE(r.output.find("[arranque] ISO de VELK_ISO: " VEXRA_DEMO_ISO_NO_MOVIE), std::string::npos);
  EXPECT_NE(r.output.find("[rutas] modo instalado: config=" + (dir / "c" / "vexra").string()), std::string::npos)
      << r.output;
  EXPECT_TRUE(fs::is_directory(dir / "xdg-data" / "vexra" / "partidas" / "mc0"));
}

TEST_F(ProgramTest, SingleImageBesideTheProgram) {
  portable();
  fs::copy_file(VEXRA_DEMO_ISO_NO_MOVIE, dir / "Juego.ISO");
  const Result r = run("", "./vexra");
  expectDemoBooted(r);
  EXPECT_NE(r.output.find("[arranque] ISO junto al .exe: " + (dir / "Juego.ISO").string()), std::string::npos);
}

TEST_F(ProgramTest, ImageAppendedToTheProgram) {
  portable();
  const uint64_t offset = fs::file_size(dir / "vexra");
  const uint64_t size = fs::file_size(VEXRA_DEMO_ISO_NO_MOVIE);
  {
    std::ofstream out(dir / "vexra", std::ios::binary | std::ios::app);
    std::ifstream in(VEXRA_DEMO_ISO_NO_MOVIE, std::ios::binary);
    out << in.rdbuf();
    char trailer[32] = {'V', 'E', 'X', 'R', 'A', 'I', 'S', 'O'};
    for (int i = 0; i < 8; ++i) trailer[8 + i] = char(offset >> (8 * i));
    for (int i = 0; i < 8; ++i) trailer[16 + i] = char(size >> (8 * i));
    trailer[24] = 1;
    out.write(trailer, 32);
  }
  const Result r = run("", "./vexra");
  expectDemoBooted(r);
  EXPECT_NE(r.output.find("[arranque] ISO pegada al .exe (desplazamiento=" + std::to_string(offset) + ")"),
            std::string::npos);
}

TEST_F(ProgramTest, DatosFolderBoots) {
  portable();
  fs::copy(VEXRA_DEMO_DATOS_NO_MOVIE, dir / "datos", fs::copy_options::recursive);
  const Result r = run("", "./vexra");
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_NE(r.output.find("[arranque] carpeta datos: " + (dir / "datos").string() + " (ELF VXRA_000.01)"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("Game thread returned. PC=0x"), std::string::npos);
}

// A data folder whose manifest lists a file that is not there is no complete
// copy: the boot search passes it over and the first-run import asks for the
// disc (declined here), as the import's own check says.
TEST_F(ProgramTest, IncompleteDatosFolderLeadsToTheImport) {
  portable();
  fs::copy(VEXRA_DEMO_DATOS_NO_MOVIE, dir / "datos", fs::copy_options::recursive);
  const uint64_t cnfSize = fs::file_size(dir / "datos" / "SYSTEM.CNF");
  const uint64_t elfSize = fs::file_size(dir / "datos" / "VXRA_000.01");
  std::ofstream(dir / "datos" / "Vexra-disco.txt", std::ios::binary)
      << "huella = 0123456789abcdef\r\narchivo = " << cnfSize << " SYSTEM.CNF\r\narchivo = " << elfSize
      << " VXRA_000.01\r\narchivo = 4096 DATA/PISTAS.BIN\r\n";
  const Result r = run("", "./vexra");
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_NE(r.output.find("[arranque] carpeta datos incompleta: " + (dir / "datos").string()), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("[disco] primer arranque: no hay datos completos; se pide el disco"), std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("Game thread returned"), std::string::npos) << r.output;

  // With the listed file in place the same folder boots.
  fs::create_directories(dir / "datos" / "DATA");
  std::ofstream(dir / "datos" / "DATA" / "PISTAS.BIN", std::ios::binary) << std::string(4096, 'p');
  const Result complete = run("", "./vexra");
  EXPECT_EQ(complete.code, 0) << complete.output;
  EXPECT_NE(complete.output.find("[arranque] carpeta datos: " + (dir / "datos").string()), std::string::npos)
      << complete.output;
  EXPECT_NE(complete.output.find("Game thread returned. PC=0x"), std::string::npos);
}

// The guest's file devices resolve under the program's folders, whatever
// the current directory: a bare ELF started from another folder writes its
// host0: and mc0: files beside the ELF and reads cdrom0: from there.
TEST_F(ProgramTest, GuestFilesLiveInTheProgramFolders) {
  fs::copy_file(VEXRA_FILES_PROGRAM, dir / "vexra_files");
  for (const char* folder : {"juego/mc0", "otra/mc0"}) fs::create_directories(dir / folder);
  fs::copy_file(VEXRA_FILES_ELF, dir / "juego" / "files.elf");
  std::ofstream(dir / "juego" / "ENTRADA.TXT") << "del disco";
  std::ofstream(dir / "otra" / "ENTRADA.TXT") << "del directorio actual";
  const Result r = run("", "sh -c 'cd otra && exec ../vexra_files ../juego/files.elf'");
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_NE(r.output.find("fio host0: 7\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("fio mc0: 7\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("stdio host0: escrito\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("stdio cdrom0: [del disco]\n"), std::string::npos) << r.output;
  const auto content = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(content(dir / "juego" / "salida-fio.txt"), "por fio");
  EXPECT_EQ(content(dir / "juego" / "salida-stdio.txt"), "por stdio");
  EXPECT_EQ(content(dir / "juego" / "mc0" / "tarjeta.txt"), "tarjeta");
  for (const char* stray : {"salida-fio.txt", "salida-stdio.txt", "mc0/tarjeta.txt"})
    EXPECT_FALSE(fs::exists(dir / "otra" / stray)) << stray;
}

// One kit program on a disc of the release's layout, booted from the image
// and then from the data folder imported from it: stdio and fio read the
// disc's file alike, a name without a device that starts with a separator
// is a CD name (the disc's file, both times), and "host0://" is the host
// folder, the same rule on both paths.
TEST_F(ProgramTest, PathsWithLeadingSeparatorsOpenAlikeFromAnImageAndFromDatos) {
  portable();
  fs::copy_file(VEXRA_FILES_PROGRAM, dir / "vexra_files");
  fs::create_directories(dir / "mc0");
  const fs::path stage = dir / "stage";
  fs::create_directories(stage);
  fs::copy_file(VEXRA_FILES_ELF, stage / "SLES_913.57");
  vexra_test::writeFile(stage / "SYSTEM.CNF", vexra_test::systemCnfText());
  vexra_test::writeFile(stage / "ENTRADA.TXT", "del disco");
  ASSERT_TRUE(vexra_test::makeIsoWithXorriso(stage, dir / "disco.iso", "VEXRA")) << "xorriso";
  fs::remove_all(stage);
  const auto expectFound = [](const Result& r) {
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("stdio cdrom0: [del disco]\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("stdio cdrom0 desde 4: [disco] ftell=9\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("fio cdrom0: [del disco]\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("fio sin dispositivo: [del disco]\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("fio host0:// 6\n"), std::string::npos) << r.output;
  };

  const Result fromImage = run("", "./vexra_files disco.iso");
  expectFound(fromImage);
  const Result imported = run("", "./vexra_files --extraer-iso disco.iso");
  ASSERT_EQ(imported.code, 0) << imported.output;
  ASSERT_TRUE(fs::exists(dir / "datos" / "ENTRADA.TXT")) << imported.output;
  fs::remove(dir / "disco.iso");
  const Result fromData = run("", "./vexra_files");
  EXPECT_NE(fromData.output.find("[arranque] carpeta datos: " + (dir / "datos").string()), std::string::npos)
      << fromData.output;
  expectFound(fromData);
}

// An ELF part named as games name it ("cdrom0:\data\part.elf;1": lower
// case, a version suffix) loads alike from the disc image and from the data
// folder imported from it, whose names keep the image's upper case; a
// replacement in the mods folder wins on both; and a part larger than the
// loader reads (64 MB) is refused with a reason of its own.
TEST_F(ProgramTest, ElfPartsLoadAlikeFromAnImageAndFromDatos) {
  portable();
  fs::copy_file(VEXRA_ELF_PART_PROGRAM, dir / "vexra_partes");
  fs::create_directories(dir / "mc0");
  const auto part = [](uint8_t fill) {
    return test_support::makeMipsElf({{1, 0x0080'0000, 16, 16, fill}}, 0x0080'0000);
  };
  const auto write = [](const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  const fs::path stage = dir / "stage";
  fs::create_directories(stage);
  fs::copy_file(VEXRA_ELF_PART_ELF, stage / "SLES_913.57");
  vexra_test::writeFile(stage / "SYSTEM.CNF", vexra_test::systemCnfText());
  write(stage / "DATA" / "PART.ELF", part(0x5A));
  ASSERT_TRUE(vexra_test::makeIsoWithXorriso(stage, dir / "disco.iso", "VEXRA")) << "xorriso";
  fs::remove_all(stage);
  write(dir / "sustitutos" / "DATA" / "PART.ELF", part(0x6B));
  const std::string mods = "VELK_MODS='" + (dir / "sustitutos").string() + "'";
  const auto expectPart = [](const Result& r, const char* marker) {
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find(std::string("parte: 0 epc=0x800000 marca=") + marker + "\n"), std::string::npos)
        << r.output;
  };

  expectPart(run("", "./vexra_partes disco.iso"), "5a5a5a5a");
  expectPart(run(mods, "./vexra_partes disco.iso"), "6b6b6b6b");
  const Result imported = run("", "./vexra_partes --extraer-iso disco.iso");
  ASSERT_EQ(imported.code, 0) << imported.output;
  ASSERT_TRUE(fs::exists(dir / "datos" / "DATA" / "PART.ELF")) << imported.output;
  fs::remove(dir / "disco.iso");
  // A part past the bound, added to the folder (sparse: nothing is written).
  write(dir / "datos" / "DATA" / "GRANDE.ELF", part(0x7C));
  fs::resize_file(dir / "datos" / "DATA" / "GRANDE.ELF", (64u << 20) + 1);

  const Result fromData = run("", "./vexra_partes");
  EXPECT_NE(fromData.output.find("[arranque] carpeta datos: " + (dir / "datos").string()), std::string::npos)
      << fromData.output;
  expectPart(fromData, "5a5a5a5a");
  EXPECT_NE(fromData.output.find("grande: -1\n"), std::string::npos) << fromData.output;
  EXPECT_NE(fromData.output.find("[SifLoadElfPart] failed path=\"cdrom0:\\data\\grande.elf;1\" host=\"" +
                                 (dir / "datos" / "DATA" / "GRANDE.ELF").string() +
                                 "\" reason=ELF file too large (more than 67108864 bytes)\n"),
            std::string::npos)
      << fromData.output;
  expectPart(run(mods, "./vexra_partes"), "6b6b6b6b");
}

// Nothing to boot: the first-run import asks for the disc; declining it
// (the scripted answer of every run here) ends the process with 0.
// The demo keeps the frames of all its sessions on memory card 1: a second
// run reads what the first wrote through the card library.
TEST_F(ProgramTest, DemoSaveOnMemoryCardOneOutlivesTheRun) {
  portable();
  const fs::path saved = dir / "partidas" / "mc0" / "VEXRA-DEMO" / "frames.dat";
  const auto whenSaved = [&](const std::string& output) { return demoDrawing(output) && fs::exists(saved); };
  const Result first = run("", "./vexra " VEXRA_DEMO_ISO_NO_MOVIE, true, whenSaved);
  expectDemoBooted(first);
  EXPECT_NE(first.output.find("demo: tarjeta 1: 0 fotogramas en las sesiones anteriores\n"), std::string::npos)
      << first.output;
  std::ifstream save(saved, std::ios::binary);
  ASSERT_TRUE(save) << first.output;
  unsigned char bytes[8] = {};
  save.read(reinterpret_cast<char*>(bytes), 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "VXD1");
  const uint32_t frames = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | uint32_t(bytes[7]) << 24;
  EXPECT_GT(frames, 0u);
  const Result second = run("", "./vexra " VEXRA_DEMO_ISO_NO_MOVIE);
  expectDemoBooted(second);
  EXPECT_NE(second.output.find("demo: tarjeta 1: " + std::to_string(frames) + " fotogramas en las sesiones anteriores\n"),
            std::string::npos)
      << second.output;
}

TEST_F(ProgramTest, NothingToBoot) {
  portable();
  const Result r = run("", "./vexra");
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.output.find("[disco] sin los datos del juego: no se arranca"), std::string::npos) << r.output;
}

TEST_F(ProgramTest, BadElf) {
  std::ofstream(dir / "bad.elf") << "not an elf at all";
  const Result r = run("", "./vexra bad.elf");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.output.find("Failed to load ELF file: bad.elf"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Using argv boot path"), std::string::npos);
  EXPECT_NE(r.output.find("[arranque] ventana: Tessaro | bad.elf"), std::string::npos);
}

// A mistyped path, or the folder of an extracted disc where a program or an
// image was expected: one line says so before the failure's own message.
TEST_F(ProgramTest, PathsThatCannotBootSayWhy) {
  fs::create_directories(dir / "disco extraido");
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"nada.iso",
       {"[arranque] no existe nada.iso (mira la ruta)", "[main] fatal exception: Not an ISO 9660 image: nada.iso"}},
      {"'disco extraido'",
       {"[arranque] disco extraido es una carpeta, no un programa: un disco extraido se copia con --extraer-iso",
        "Failed to load ELF file: disco extraido"}},
      {"nada.elf", {"[arranque] no existe nada.elf (mira la ruta)", "Failed to load ELF file: nada.elf"}},
  };
  for (const auto& [argument, lines] : cases) {
    const Result r = run("", "./vexra " + argument);
    EXPECT_EQ(r.code, 1) << argument;
    for (const std::string& line : lines) EXPECT_NE(r.output.find(line), std::string::npos) << line << r.output;
  }
}

TEST_F(ProgramTest, RuntimeThatCannotStart) {
  const Result r = run("SDL_VIDEODRIVER=nonexistent", "./vexra " VEXRA_SPIN_ELF);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.output.find("Failed to initialize PS2 runtime"), std::string::npos) << r.output;
}

TEST_F(ProgramTest, FatalExceptionsOfTheDiscLoader) {
  fs::create_directories(dir / "tree");
  std::ofstream(dir / "tree" / "SYSTEM.CNF") << "VMODE = PAL\r\n";
  const std::string make = std::string(VEXRA_XORRISO) + " -as mkisofs -quiet -o " + (dir / "nob.iso").string() + " " +
                           (dir / "tree").string() + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  std::ofstream(dir / "junk.iso") << std::string(40000, 'j');
  const std::pair<const char*, std::string> cases[] = {
      {"nob.iso", "[main] fatal exception: SYSTEM.CNF has no BOOT2 line"},
      {"junk.iso", "[main] fatal exception: Not an ISO 9660 image: junk.iso"},
  };
  for (const auto& [image, message] : cases) {
    const Result r = run("", std::string("./vexra ") + image);
    EXPECT_EQ(r.code, 1) << image;
    EXPECT_NE(r.output.find(message), std::string::npos) << r.output;
  }
}

TEST_F(ProgramTest, InvalidNetworkArgumentsPrintTheUsage) {
  const Result r = run("", "./vexra " VEXRA_DEMO_ISO_NO_MOVIE " --puerto 5");
  EXPECT_EQ(r.code, 1);
  const char* lines[] = {
      "[red] argumentos no validos: --puerto, --escuchar, --red-publicas, --clave, --imagen-* y --sonido-* van con "
      "--anfitrion o --invitado\n",
      "[red]   --anfitrion                 juega como anfitrion de un invitado en red (jugador 2)\n",
      "[red]   --invitado [direccion]      se une a un anfitrion (direccion, direccion:puerto o [IPv6]:puerto)\n",
      // The password is better kept out of the process list.
      "[red]   --clave TEXTO               contrasena (anfitrion 8 a 256 caracteres, invitado 4 a 256); mejor en\n",
      "[red]                               VELK_RED_CLAVE o en el formulario del invitado: los argumentos se ven\n",
      "[red]   --imagen-codec NOMBRE       anfitrion: auto, h264_nvenc, h264_amf, h264_qsv, h264_mf, h264_vaapi,\n",
      "[red]                               libx264, mjpeg o no\n",
      "[red]   --sonido-codec NOMBRE       anfitrion: auto, opus, pcm o no\n",
  };
  for (const char* line : lines) EXPECT_NE(r.output.find(line), std::string::npos) << line << r.output;
}

TEST_F(ProgramTest, MigrationLinesInPortableMode) {
  portable();
  fs::create_directories(dir / "mc0");
  std::ofstream(dir / "mc0" / "save") << "s";
  const Result r = run("", "./vexra " VEXRA_DEMO_ISO_NO_MOVIE);
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.output.find("[rutas] migrado " + (dir / "mc0").string() + " -> " + (dir / "partidas" / "mc0").string() +
                          " (movido)"),
            std::string::npos)
      << r.output;
  EXPECT_TRUE(fs::exists(dir / "partidas" / "mc0" / "save"));
}

TEST_F(ProgramTest, LogFileOnATerminalRotates) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "script(1) not installed";
  portable();
  // The demo's lines go to the log, where the test waits for them.
  const auto logDrawing = [&](const std::string&) {
    std::ifstream log(dir / "registros" / "vexra.log");
    return demoDrawing(std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()));
  };
  for (int i = 0; i < 2; ++i) {
    const Result r = run("", "script -qec './vexra " VEXRA_DEMO_ISO_NO_MOVIE "' /dev/null", true, logDrawing);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("[registro] " + (dir / "registros" / "vexra.log").string()), std::string::npos);
  }
  std::ifstream log(dir / "registros" / "vexra.log");
  std::string first;
  std::getline(log, first);
  EXPECT_EQ(first.rfind("[registro] ", 0), 0u);
  EXPECT_NE(first.find(dir.string() + "/vexra"), std::string::npos) << first;
  EXPECT_TRUE(fs::exists(dir / "registros" / "vexra.anterior.log"));
  const Result off = run("VELK_LOG=0", "script -qec './vexra " VEXRA_DEMO_ISO_NO_MOVIE "' /dev/null");
  EXPECT_EQ(off.output.find("[registro] "), std::string::npos);
}

// A guest that never returns: the window shows the magenta placeholder
// (photographed through a capture request), and the window manager's close
// request (WM_DELETE_WINDOW, sent to the real window) ends the run with 0.
TEST_F(ProgramTest, PlaceholderPictureAndClosingTheWindow) {
  // The memory cards, beside the ELF in the build folder by default, go in the test's folder.
  const std::string kQuietEnv = "HOME='" + dir.string() + "' VELK_TARJETAS='" + (dir / "tarjetas").string() +
                                "' VEXRA_DIALOGOS=cancelar SDL_AUDIODRIVER=dummy";
  fs::copy_file(VEXRA_SPIN_PROGRAM, dir / "vexra_spin");
  std::ofstream(dir / "peticion") << "foto.png\n";
  const std::string title = "Tessaro | app_spin_program.elf";
  {
    BackgroundRun run(dir,
                      kQuietEnv + " VELK_CAPTURA_PETICION=" + (dir / "peticion").string() +
                          " VELK_CAPTURA_VENTANA=1 VELK_ASPECTO=16:9",
                      "./vexra_spin " VEXRA_SPIN_ELF);
    Display* display = run.display();
    ASSERT_NE(display, nullptr) << run.output();
    const Window window = vexra_test::waitForWindow(display, title, 30);
    ASSERT_NE(window, 0u) << run.output();
    // The photo is written while the guest spins; then the window is closed.
    for (int i = 0; i < vexra_test::scaledPasses(600) && fs::exists(dir / "peticion"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(dir / "peticion")) << run.output();
    vexra_test::sendDeleteWindow(display, window);
    run.closeDisplay();
    EXPECT_EQ(run.wait(30), 0) << run.output();
    EXPECT_NE(run.output().find("[arranque] ventana: " + title), std::string::npos) << run.output();
    EXPECT_NE(run.output().find("[run] window close requested"), std::string::npos) << run.output();
  }
  int width = 0, height = 0, channels = 0;
  unsigned char* pixels = stbi_load((dir / "capturas" / "foto.png").c_str(), &width, &height, &channels, 4);
  ASSERT_NE(pixels, nullptr);
  // 960x720 window at 16:9: the picture is drawn 960 wide and 540 high from
  // row 90, with black bars of 90 rows above and below.
  EXPECT_EQ(width, 960);
  EXPECT_EQ(height, 720);
  const auto pixel = [&](int x, int y) { return pixels + (size_t(y) * width + x) * 4; };
  EXPECT_EQ(std::memcmp(pixel(480, 360), "\xff\x00\xff", 3), 0);
  EXPECT_EQ(std::memcmp(pixel(2, 92), "\xff\x00\xff", 3), 0);
  EXPECT_EQ(std::memcmp(pixel(957, 627), "\xff\x00\xff", 3), 0);
  EXPECT_EQ(std::memcmp(pixel(480, 87), "\x00\x00\x00", 3), 0);
  EXPECT_EQ(std::memcmp(pixel(480, 632), "\x00\x00\x00", 3), 0);
  stbi_image_free(pixels);

  // A request naming a file outside the captures folder is refused.
  std::ofstream(dir / "peticion-mala") << "../fuera.png\n";
  BackgroundRun bad(dir, kQuietEnv + " VELK_CAPTURA_PETICION=" + (dir / "peticion-mala").string(),
                    "./vexra_spin " VEXRA_SPIN_ELF);
  Display* display = bad.display();
  ASSERT_NE(display, nullptr) << bad.output();
  const Window window = vexra_test::waitForWindow(display, title, 30);
  ASSERT_NE(window, 0u) << bad.output();
  EXPECT_TRUE(bad.waitForOutput("[captura] nombre no valido", 30)) << bad.output();
  vexra_test::sendDeleteWindow(display, window);
  bad.closeDisplay();
  EXPECT_EQ(bad.wait(30), 0) << bad.output();
  EXPECT_FALSE(fs::exists(dir / "fuera.png"));
}

}  // namespace
