// Writes the seed corpora of the fuzz targets at build time: images made by
// xorriso and by the tests' own ISO writer (the shapes no authoring tool
// makes, among them one input for each fault fuzzing has found), the kit's
// ELF files and variants of them, IOP modules (the kit's and hand-made
// ones), program streams, VAG samples, fonts and pictures written by the
// tests' own writers, and small texts.
//
//   make_seeds <corpus folder> <ELF file>... [--irx <IRX file>...]
//
// Every seed is made here from the tree's own sources; nothing is taken
// from elsewhere.
#include "iso_fixture.h"
#include "gs/gpu_backend.h"
#include "iop/irx_image.h"
#include "media/pss_muxer.h"
#include "present/asset_fixtures.h"

#include <vantor/pgs.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using vexra_test::IsoFixture;
using vexra_test::writeFile;

namespace {

fs::path corpus;

void seed(const std::string& target, const std::string& name, const std::string& bytes) {
  writeFile(corpus / target / name, bytes);
}

std::string fileBytes(const fs::path& path) { return vexra_test::readFile(path); }

// A disc of the release with one change; `edit` gets the laid-out fixture.
template <class Edit>
void releaseImage(const std::string& name, const std::string& systemCnf, Edit edit,
                  const std::vector<std::pair<std::string, std::string>>& extra = {}) {
  IsoFixture iso;
  iso.volume = "VEXRA";
  iso.addFile("SYSTEM.CNF", systemCnf);
  iso.addFile("SLES_913.57", std::string(64, 'E'));
  iso.addFile("DATA/CARS.BIN", std::string(300, 'C'));
  for (const auto& [identifier, content] : extra) iso.addRecord(identifier, content);
  iso.layout();
  edit(iso);
  const fs::path file = corpus / "iso" / name;
  iso.writeTo(file);
  fs::create_directories(corpus / "disc_import");
  fs::copy_file(file, corpus / "disc_import" / name, fs::copy_options::overwrite_existing);
}

void images(const std::vector<fs::path>& elfs) {
  const std::string release = "BOOT2 = cdrom0:\\SLES_913.57;1\r\nVMODE = PAL\r\n";
  const auto none = [](IsoFixture&) {};
  releaseImage("release.iso", release, none);
  // What --comprobar-iso once called valid though the boot could not use it.
  releaseImage("volume-smaller-than-directories.iso", release, [](IsoFixture& iso) { iso.patch32(16 * 2048 + 80, 17); });
  releaseImage("block-size-4096.iso", release, [](IsoFixture& iso) { iso.patch(16 * 2048 + 128, {0x00, 0x10}); });
  releaseImage("boot2-other-device.iso", "BOOT2 = host0:\\SLES_913.57;1\r\n", none);
  releaseImage("boot2-junk-before-colon.iso", "BOOT2 = x cdrom0:\\SLES_913.57;1\r\n", none);
  releaseImage("boot2-in-a-folder.iso", "BOOT2 = cdrom0:\\DIR\\SLES_913.57;1\r\n", none);
  // What an import once copied but the next run found incomplete.
  releaseImage("odd-names.iso", release, none,
               {{"DATA/TRAIL ;1", "t"}, {"CR\rIN;1", "r"}, {"LF\nIN;1", "n"}, {"100%.BIN;1", "p"}});
  releaseImage("manifest-name-on-the-disc.iso", release, none, {{"VEXRA-DISCO.TXT;1", "disc file"}});
  releaseImage("file-and-folder-of-one-name.iso", release, none, {{"DATA;1", "a file named like the folder"}});
  // A SYSTEM.CNF whose size field claims 3.75 GiB of a small image.
  releaseImage("huge-system-cnf-claim.iso", release, [](IsoFixture& iso) {
    iso.patch32(iso.recordOffset("SYSTEM.CNF") + 10, 0xF000'0000u);
  });

  // xorriso's images of a release tree, plain and with relaxed names.
  const fs::path tree = corpus / ".tree";
  vexra_test::writeReleaseFolder(tree);
  if (!elfs.empty()) fs::copy_file(elfs.front(), tree / "SLES_913.57", fs::copy_options::overwrite_existing);
  if (vexra_test::makeIsoWithXorriso(tree, corpus / "iso" / "xorriso-release.iso", "VEXRA")) {
    fs::copy_file(corpus / "iso" / "xorriso-release.iso", corpus / "disc_import" / "xorriso-release.iso",
                  fs::copy_options::overwrite_existing);
    // The same image appended to a "program file" with its 32-byte trailer.
    std::string program(4096, '\x7f');
    const std::string image = fileBytes(corpus / "iso" / "xorriso-release.iso");
    const uint64_t offset = program.size(), size = image.size();
    program += image;
    char trailer[32] = {'V', 'E', 'X', 'R', 'A', 'I', 'S', 'O'};
    for (int i = 0; i < 8; ++i) trailer[8 + i] = char(offset >> (8 * i));
    for (int i = 0; i < 8; ++i) trailer[16 + i] = char(size >> (8 * i));
    trailer[24] = 1;
    program.append(trailer, sizeof trailer);
    seed("iso", "appended-to-a-program.bin", program);
  } else {
    std::cerr << "make_seeds: xorriso did not run; only the written images are seeds\n";
  }
  fs::remove_all(tree);
}

uint32_t le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(b[at + i])) << (8 * i);
  return v;
}
void put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (8 * i));
}

// The kit ELF cut down to its header, its first loadable segment's header
// and the first `codeBytes` of that segment (no sections, no symbols): a
// program the translator gets through in a few milliseconds, so that most of
// a run goes to many small programs rather than a few whole ones.
std::string compactElf(const std::string& elf, uint32_t codeBytes) {
  if (elf.size() < 52) return {};
  const uint32_t table = le32(elf, 28);
  const uint32_t entrySize = uint8_t(elf[42]) | uint8_t(elf[43]) << 8;
  const uint32_t count = uint8_t(elf[44]) | uint8_t(elf[45]) << 8;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = size_t(table) + size_t(i) * entrySize;
    if (entrySize < 32 || at + 32 > elf.size() || le32(elf, at) != 1) continue;
    const uint32_t offset = le32(elf, at + 4);
    const uint32_t size = std::min(le32(elf, at + 16), codeBytes);
    if (size_t(offset) + size > elf.size()) return {};
    std::string out = elf.substr(0, 52) + elf.substr(at, 32) + elf.substr(offset, size);
    put32(out, 28, 52);  // the one program header right after the ELF header
    put32(out, 32, 0);   // no section headers
    out[42] = 32, out[43] = 0, out[44] = 1, out[45] = 0;
    out[46] = out[47] = out[48] = out[49] = out[50] = out[51] = 0;
    put32(out, 52 + 4, 84);
    put32(out, 52 + 16, size);
    if (le32(out, 52 + 20) < size) put32(out, 52 + 20, size);
    return out;
  }
  return {};
}

void elfSeeds(const std::vector<fs::path>& elfs) {
  for (const fs::path& elf : elfs) {
    const std::string bytes = fileBytes(elf);
    const std::string name = elf.filename().string();
    seed("elf_loader", name, bytes);
    seed("translator", name, bytes);
    // The kernel's ELF part loader: the first byte picks the section name.
    seed("elf_parts", name, std::string(1, '\0') + bytes);
    const std::string stem = elf.stem().string();
    for (uint32_t code : {0x400u, 0x1000u})
      if (const std::string compact = compactElf(bytes, code); !compact.empty())
        seed("translator", stem + "-first-" + std::to_string(code) + "-bytes.elf", compact);
  }
  if (elfs.empty()) return;
  std::string elf = fileBytes(elfs.front());
  if (elf.size() < 52 + 32 || le32(elf, 28) + 32 > elf.size()) return;
  const size_t header = le32(elf, 28);
  // A loaded segment whose file size is no multiple of 4 and ends inside .text.
  std::string odd = elf;
  const uint32_t filesz = le32(odd, header + 16);
  if (filesz > 0x102) put32(odd, header + 16, 0x102);
  seed("translator", "segment-ends-inside-a-word.elf", odd);
  seed("elf_loader", "segment-ends-inside-a-word.elf", odd);
  // A loaded segment at a scratchpad address (0xF0000100).
  std::string scratchpad = elf;
  put32(scratchpad, header + 8, 0xF000'0100u);
  put32(scratchpad, header + 12, 0xF000'0100u);
  if (le32(scratchpad, header + 20) > 0x3000) put32(scratchpad, header + 20, 0x3000);
  if (le32(scratchpad, header + 16) > 0x3000) put32(scratchpad, header + 16, 0x3000);
  seed("elf_loader", "segment-in-the-scratchpad.elf", scratchpad);
  seed("elf_parts", "segment-in-the-scratchpad.elf", std::string(1, '\1') + scratchpad);
}

// One record of the memory_cards target: the operation, six argument
// selectors (2 is 0, 3 is 1, 16 the name, 17 the data buffer, 18 the
// listing table, 23 "create, read and write") and the name.
std::string cardRecord(int operation, std::array<int, 6> selectors, const std::string& name) {
  std::string record(1, char(operation));
  for (int selector : selectors) record += char(selector);
  return record + char(name.size()) + name;
}

void cardSeeds() {
  const std::string folder = "BESLES-91357";
  std::string save = cardRecord(14, {2, 2, 16, 2, 2, 2}, folder);        // Mkdir
  save += cardRecord(2, {2, 2, 16, 23, 2, 2}, folder + "/DATOS");         // Open, fd 1
  save += cardRecord(6, {3, 17, 40, 2, 2, 2}, "");                        // Write 120 bytes
  save += cardRecord(4, {3, 2, 2, 2, 2, 2}, "");                          // Seek to 0
  save += cardRecord(5, {3, 18, 40, 2, 2, 2}, "");                        // Read them back
  save += cardRecord(3, {3, 2, 2, 2, 2, 2}, "");                          // Close
  save += cardRecord(9, {2, 2, 16, 2, 40, 18}, folder + "/*");            // GetDir
  save += cardRecord(8, {2, 2, 16, 22, 2, 2}, folder);                    // Chdir
  save += cardRecord(10, {2, 2, 16, 18, 9, 2}, "DATOS");                  // SetFileInfo
  save += cardRecord(11, {2, 2, 16, 2, 2, 2}, "DATOS");                   // Delete
  seed("memory_cards", "save.bin", save);
  std::string climbs = cardRecord(14, {2, 2, 16, 2, 2, 2}, "../../fuera");
  climbs += cardRecord(2, {3, 2, 16, 23, 2, 2}, "mc1:/../../../fuera.bin");
  climbs += cardRecord(14, {2, 2, 16, 2, 2, 2}, "\\..\\x");
  climbs += cardRecord(12, {3, 2, 2, 2, 2, 2}, "");                       // Format port 1
  climbs += cardRecord(9, {2, 2, 16, 2, 19, 19}, "*");                    // GetDir into the last word
  seed("memory_cards", "climbs.bin", climbs);
}

void textSeeds() {
  seed("manifest", "manifest.txt",
       "# Vexra: archivos copiados de tu disco. El juego lo usa para comprobar que datos esta\r\n"
       "# completo; no lo cambies (sin el, datos se usa igual, pero sin esa comprobacion).\r\n"
       "disco = SLES_913.57\r\nmodo = PAL\r\nvolumen = VEXRA\r\norigen = iso\r\nhuella = 0123456789abcdef\r\n"
       "archivos = 3\r\nbytes = 367\r\narchivo = 300 DATA/CARS.BIN\r\narchivo = 3 SLES_913.57\r\n"
       "archivo = 64 SYSTEM.CNF\r\n");
  seed("manifest", "encoded-names.txt",
       "huella = 1\narchivo = 1 DATA/TRAIL%20\narchivo = 2 CR%0DIN\narchivo = 3 100%25.BIN\narchivo = 4 ../x\n");
  static const char names[] = "DATA/A FILE.BIN\0 LEAD\0TRAIL \0CR\rIN\0LF\nIN\0%41";
  seed("manifest", "names.bin", std::string(names, sizeof names - 1));
  seed("user_dirs", "user-dirs.dirs",
       "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Escritorio\"\nXDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n"
       "XDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\nXDG_PICTURES_DIR=\"/srv/fotos/../imagenes\"\n");
  seed("capture_request", "name.txt", "foto.png\r\n");
  seed("capture_request", "climbs.txt", "../fuera.png\n");
  seed("capture_request", "path.txt", "carpeta/foto.png \n");
  seed("controls_ini", "controles.ini",
       "volante = auto\nmando = 0\nzona_muerta = 0.15\nvibracion = 1\n"
       "cruz = tecla:X, tecla:ESPACIO, mando:A, volante:Y~\ncuadrado = tecla:Z, mando:X, volante:RZ~\n"
       "l1 = tecla:Q, mando:LB, volante:B6\narriba = tecla:ARRIBA, mando:ARRIBA, volante:POV_ARRIBA\n"
       "stick_izq_izquierda = tecla:IZQUIERDA, mando:LX-, volante:X-\nr2 = tecla:MAYUS_DER, mando:RT\n"
       "[jugador2]\nmando = 1\ncruz = tecla:M, mando:A\nizquierda = tecla:J, tecla:X\n"
       "[volante]\ngrados_volante = 900\ngiro = 200\ndireccion = volante:X+\nacelerador = volante:Y~\n"
       "freno = volante:RZ~\ncruz = volante:B1\nstart = volante:B10\n");
  seed("controls_ini", "odd-values.ini",
       "mando = 99999999999999999999\nzona_muerta = 1e400\numbral_boton = -nan\n"
       "[volante]\ngrados_volante = 1e39\ngiro = -0\ncruz = volante:B0, volante:B129, tecla:\n"
       "[jugador2]\nvolante = ninguno\nmando = -7\n\xEF\xBB\xBF" "cruz = mando:LX+ \r\n");
  seed("options_ini", "opciones.ini",
       std::string(1, '\0') +
           "# Vexra: opciones\r\npantalla = sin_bordes\r\ntamano_ventana = 1280x960\r\naspecto = 16:9\r\n"
           "filtro = fsr\r\nvsync = 0\r\nvolumen = 35\r\ngs = gpu\r\nsupersampling = 4\r\n"
           "latencia_audio = auto\r\ntecla_foto = f12\r\nhud = completo\r\nred_puerto = 50650\r\n"
           "[desconocida]\r\nclave_vieja = 1\r\npantalla_completa = 1\r\n");
  seed("options_ini", "odd-values.ini",
       std::string(1, '\1') +
           "\xEF\xBB\xBFvolumen = 1e400\nvolumen = -0\ntamano_ventana = 99999999999x0\nfov = nan\n"
           "pantalla\n= ventana\nred_puerto = 0x10000\n\tvsync=1 # comentario\n");
  seed("network_ini", "red.ini",
       "# Juego en red: la ultima direccion\ndireccion = 192.168.1.20\npuerto = 50650\n");
  seed("network_ini", "odd-values.ini",
       "\xEF\xBB\xBF" "DIRECCION=[fe80::1]\r\npuerto = 65536\r\ndireccion = fe80::1%eth0\r\npuerto=07000\r\n");
  seed("network_ini", "name-and-port.ini", "direccion = anfitrion.local:50651\npuerto = 0\n");
  // Once read as the name "fe80:1", saved bare and read back as a name and a port.
  seed("network_ini", "one-colon-in-brackets.ini", "direccion = [fe80:1]\r\npuerto = 6000\r\n");
  const char* paths[] = {"host0:salida.txt", "cdrom0:\\DATA\\CARS.BIN;1", "mc0:/BESLES-91357/icon.sys", "rom0:ROMVER",
                         "cdrom:/data/../../x", "host:\\\\servidor\\x", "C:\\Windows\\x", "SYSTEM.CNF;1",
                         "host0:a/./b//c;12", "BOOT2 = cdrom0:\\SLES_913.57;1\r\nVMODE = PAL\r\n"};
  int index = 0;
  for (const char* path : paths) seed("guest_paths", "path-" + std::to_string(index++) + ".txt", path);
}

// A peer's frames as they stand on the wire: type, flags, little-endian
// payload length, the payload (no tag: these are read unkeyed). Each seed
// starts with the target's two mode bytes.
std::string frame(uint8_t type, const std::string& payload) {
  std::string bytes{char(type), 0, char(payload.size() & 0xFF), char(payload.size() >> 8)};
  return bytes + payload;
}

void networkSeeds() {
  const std::string hello = frame(1, std::string("VexraNP\0", 8) + std::string("\3\0\0\0", 4));
  const std::string ping = frame(17, std::string("\1\0\0\0\x10\x27\0\0", 8));
  const std::string bye = frame(19, std::string("\1", 1));
  seed("network_frames", "handshake.bin", std::string("\0\x40", 2) + hello + ping + bye);
  std::string audioConfig(16, '\0');
  audioConfig[0] = 1;
  std::string audioPacket(13 + 32, '\x11');
  seed("network_frames", "sound.bin",
       std::string("\0\x07", 2) + frame(48, audioConfig) + frame(49, audioPacket) + frame(49, audioPacket));
  seed("network_frames", "cut-in-the-middle.bin", std::string("\0\x01", 2) + hello.substr(0, 9));
  seed("network_frames", "keyed.bin", std::string("\1\x33", 2) + ping + std::string(16, '\x5A'));
}

std::string asString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

void irxSeeds(const std::vector<fs::path>& modules) {
  using namespace vexra_test;
  for (const fs::path& module : modules) seed("irx_loader", module.filename().string(), fileBytes(module));
  // The first byte also chooses the arena position the loader starts from.
  seed("irx_loader", "returns-0.irx", asString(returningModule(0).bytes()));
  seed("irx_loader", "not-resident.irx", asString(returningModule(1, 0x1234).bytes()));
  seed("irx_loader", "high-low-pairs.irx",
       asString(relocatedModule(leWords({kJrRa, liV0(0), 0x3C04'0000, 0x2484'8000, 0x0C00'0010, 0x1234}),
                                relEntries({{8, kRHi16}, {12, kRLo16}, {16, kR26}, {20, kR32}, {8, kRHi16, 3}}))
                    .bytes()));
  ElfImage executable;
  executable.type = kElfExecutable;
  executable.entry = 0x10'0000;
  executable.programs.push_back({kPtLoad, 0x10'0000, 0x200, leWords({kJrRa, liV0(2)})});
  executable.programs.push_back({kPtMipsRegInfo, 0, 0, leWords({0, 0, 0, 0, 0, 0x10'8000})});
  seed("irx_loader", "executable-at-1mb.elf", asString(executable.bytes()));
  // Sections only: no program header, one section without an address and a
  // zero-filled one.
  ElfImage sections;
  sections.sections.push_back(nullSection());
  sections.sections.push_back({kShtProgbits, kShfAlloc | 4, 0, 0, 0, 0, 16, 0, leWords({kJrRa, liV0(0)})});
  sections.sections.push_back({kShtNobits, kShfAlloc | 1, 0, 0x400, 0, 0, 64, 0, {}});
  sections.sections.push_back({kShtRel, 0, 0, 0, 0, 1, 4, 8, relEntries({{0, kR32}})});
  seed("irx_loader", "sections-only.irx", asString(sections.bytes()));
}

void mediaSeeds() {
  using namespace pss_muxer;
  Bytes stream;
  auto add = [&](const Bytes& part) { stream.insert(stream.end(), part.begin(), part.end()); };
  add(mpeg2Pack(2));
  add(systemPacket(0xBB, 12));
  add(mpeg2Pes(0xE0, payloadOf(300, 1), 3600, 0));
  add(mpeg2Pes(0xBD, payloadOf(64, 9), 3000, -1));
  add(systemPacket(0xBE, 40));
  add(mpeg1Pack());
  add(mpeg2Pes(0xE0, payloadOf(17, 5), -1, -1, false, 3));
  add(mpeg2Pes(0xC0, payloadOf(40, 3), 9000, -1));
  add(mpeg2Pes(0xE0, payloadOf(50, 7), -1, -1, true));
  putStartCode(stream, 0xB9);
  // The first byte is the size of the pieces the stream arrives in.
  for (uint8_t piece : {uint8_t(255), uint8_t(0), uint8_t(6)})
    seed("pss_demux", "movie-pieces-" + std::to_string(piece + 1) + ".pss", std::string(1, char(piece)) + asString(stream));
  Bytes cut = stream;
  cut.resize(cut.size() / 2);
  seed("pss_demux", "cut-in-a-packet.pss", std::string(1, char(31)) + asString(cut));

  // VAG: big-endian header fields, then PS-ADPCM frames with every filter
  // and shift, a loop and an end marker.
  const auto be32 = [](std::string& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char(v >> (24 - 8 * i));
  };
  std::string vag(48, '\0');
  be32(vag, 0, 0x5641'4770);  // "VAGp"
  be32(vag, 4, 0x20);
  be32(vag, 12, 16 * 8);
  be32(vag, 16, 22'050);
  for (int frame = 0; frame < 8; ++frame) {
    std::string bytes(16, '\0');
    bytes[0] = char(((frame % 5) << 4) | (frame * 3 % 13));
    bytes[1] = char(frame == 6 ? 3 : frame == 7 ? 1 : 0);
    for (int i = 2; i < 16; ++i) bytes[i] = char(i * 37 + frame * 11);
    vag += bytes;
  }
  seed("vag_samples", "tone.vag", vag);
  std::string odd = vag;
  odd.replace(0, 4, "pGAV");
  be32(odd, 12, 0xFFFF'FFF0);  // a size beyond the file
  be32(odd, 16, 0);            // the default rate
  seed("vag_samples", "swapped-magic-long-size.vag", odd);

  // IPU: a count of commands, their words (little-endian), the stream. A
  // flat intra macroblock, by IDEC and by BDEC (which skips its type bit),
  // and RAW8 / RGB32 macroblocks for CSC and PACK.
  const auto ipuInput = [](std::initializer_list<uint32_t> commands, const std::string& stream) {
    std::string bytes(1, char(commands.size()));
    for (uint32_t c : commands)
      for (int i = 0; i < 4; ++i) bytes += char(c >> (8 * i));
    return bytes + stream;
  };
  const std::string flat("\xca\x52\x91\x10\0\0\0\0\0\0\0\0\0\0\0\0", 16);
  seed("ipu_commands", "idec-flat.bin", ipuInput({0x1000'0000u}, flat));
  seed("ipu_commands", "bdec-flat-vdec.bin", ipuInput({0x2C00'0001u, 0x3000'0000u, 0x3400'0000u}, flat));
  std::string pixels(384 + 1024, '\0');
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = char(i * 29 + 7);
  seed("ipu_commands", "csc-pack.bin", ipuInput({0x9000'0040u, 0x7C00'0001u, 0x8C00'0001u}, pixels));
}

void assetSeeds() {
  using namespace velk::fixtures;
  std::vector<uint32_t> grey(16);
  for (uint32_t i = 0; i < 16; ++i) grey[i] = (i * 16) | ((i * 16) << 8) | ((i * 16) << 16) | (0x80u << 24);
  // Fonts (first byte even): glyphs with a nested table and an ignored one.
  std::vector<uint8_t> atlas(128 * 128, 0);
  for (int y = 2; y <= 6; ++y)
    for (int x = 1; x < 5; ++x) atlas[y * 128 + x] = 15;
  const std::vector<GlyphSpec> glyphs = {{'A', 6, 8, 0.0f, 1.0f, 7, 0},
                                         {'b', 6, 8, 8 / 128.0f, 1.0f - 16 / 128.0f, 7, 1, false, true},
                                         {'!', 2, 8, 20 / 128.0f, 1.0f, 3, 0},
                                         {'?', 2, 8, 30 / 128.0f, 1.0f, 3, 0, true}};
  const Bytes bft = font(12, glyphs, 128, 128, atlas, grey);
  seed("game_assets", "font.bft", std::string(1, '\0') + std::string(bft.begin(), bft.end()));
  // Pictures (first byte odd), 4 and 8 bits a texel.
  for (uint32_t bits : {4u, 8u}) {
    const uint32_t width = bits == 4 ? 32 : 64, height = bits == 4 ? 16 : 32;
    std::vector<uint8_t> texels(width * height);
    for (uint32_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t((i * 7 + i / width) % (bits == 4 ? 16 : 256));
    std::vector<uint32_t> palette(bits == 4 ? 16 : 256);
    for (uint32_t i = 0; i < palette.size(); ++i) palette[i] = i | ((255 - i) << 8) | ((i % 3 ? 0x80u : 0) << 24);
    const Bytes pct = picture(width, height, bits, texels, palette);
    seed("game_assets", "picture-" + std::to_string(bits) + ".pct", std::string(1, '\1') + std::string(pct.begin(), pct.end()));
  }
}

// A pipeline cache file as the GPU worker saves it (the first byte even: read
// as it is; odd: its size and checksum refitted to whatever the fuzzer makes
// of the rest).
void pipelineCacheSeeds() {
  PgsDeviceIdentity identity{0x10DE, 0x2484, 0x0215'8000u, {}};
  for (int i = 0; i < 16; ++i) identity.pipelineCacheUUID[i] = uint8_t(0xA0 + i);
  std::vector<uint8_t> payload(200);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i * 37);
  const std::vector<uint8_t> file = buildPipelineCacheFile(identity, payload.data(), payload.size());
  seed("pipeline_cache", "whole.bin", std::string(1, '\0') + std::string(file.begin(), file.end()));
  seed("pipeline_cache", "refitted.bin", std::string(1, '\1') + std::string(file.begin(), file.end()));
  seed("pipeline_cache", "header-only.bin", std::string(1, '\1') + std::string(file.begin(), file.begin() + 64));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: make_seeds <corpus folder> <ELF file>...\n";
    return 2;
  }
  corpus = argv[1];
  std::vector<fs::path> elfs(argv + 2, argv + argc), modules;
  const auto split = std::find(elfs.begin(), elfs.end(), fs::path("--irx"));
  if (split != elfs.end()) {
    modules.assign(split + 1, elfs.end());
    elfs.erase(split, elfs.end());
  }
  images(elfs);
  elfSeeds(elfs);
  textSeeds();
  cardSeeds();
  networkSeeds();
  irxSeeds(modules);
  mediaSeeds();
  assetSeeds();
  pipelineCacheSeeds();
  std::ofstream(corpus / ".made") << "seeds\n";
  return 0;
}
