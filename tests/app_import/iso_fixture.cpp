/*
 * Builds ISO 9660 test images in memory and writes them to disk, along with the folders, text and
 * sample discs that import tests read. Files are queued first, then layout() gives every directory
 * and file its sectors and turns directories, file contents and descriptors into byte pieces keyed
 * by image offset. patch() edits those pieces, so it belongs between layout() and writeTo(), which
 * seeks to each piece and leaves the gaps as holes. Record offsets and sectors looked up by path
 * are filled by layout() too. The free functions at the end combine these steps into ready-made
 * discs, or run xorriso instead.
 */
#include "iso_fixture.h"

#include "../support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vexra_test {
namespace {

constexpr uint64_t kSector = 2048;

// Stores the value twice in eight bytes, little-endian and then big-endian, as ISO 9660 does for
// its 32-bit fields: 0x12345678 becomes 78 56 34 12 12 34 56 78. The caller must have sized the
// vector already.
void put32both(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(value >> (8 * i));
  for (int i = 0; i < 4; ++i) out[at + 4 + i] = uint8_t(value >> (8 * (3 - i)));
}

// Builds one directory record: 33 fixed bytes, the identifier, and a zero pad byte when the sum is
// odd. "SYSTEM.CNF;1" has 12 characters, so 45 is padded to 46. The length has to fit the single
// byte at offset 0, which limits an identifier to 221 bytes.
std::vector<uint8_t> record(const std::string& identifier, uint32_t sector, uint32_t length, bool directory) {
  size_t size = 33 + identifier.size();
  if (size % 2) ++size;
  std::vector<uint8_t> out(size, 0);
  out[0] = uint8_t(size);
  put32both(out, 2, sector);
  put32both(out, 10, length);
  out[25] = directory ? 0x02 : 0x00;
  out[28] = 1;  // volume sequence number
  out[32] = uint8_t(identifier.size());
  std::memcpy(out.data() + 33, identifier.data(), identifier.size());
  return out;
}

struct Directory {
  // Two kinds of entry share this list: a directory is '/' plus its full path, and a file is the
  // decimal index of its element in m_files. The index keeps files with equal paths apart.
  std::vector<std::string> children;  // paths of direct children, in insertion order
  uint32_t sector = 0;
  uint32_t length = 0;
};

// A path without a slash has the root, written as the empty string, as its parent.
std::string parentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
std::string leafOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void IsoFixture::addFile(const std::string& path, const std::string& content) {
  m_files.push_back({path, {}, content, content.size(), std::nullopt});
}

void IsoFixture::addSparseFile(const std::string& path, uint64_t size, const std::string& head) {
  m_files.push_back({path, {}, head, size, std::nullopt});
}

// Works in passes, because a directory's records hold the sectors and lengths of its children and
// its parent. The tree comes first, then sizes and sectors, and only then the record bytes.
// Clearing the pieces also drops patches made after an earlier layout.
void IsoFixture::layout() {
  m_pieces.clear();
  std::map<std::string, Directory> directories;
  directories[""];
  std::vector<std::string> directoryOrder{""};
  for (size_t i = 0; i < m_files.size(); ++i) {
    std::string parent = parentOf(m_files[i].path);
    // Make every ancestor directory.
    std::string walk;
    size_t start = 0;
    // Goes from the outermost ancestor inwards: for parent "A/B" it visits "A" and then "A/B".
    // Each directory is therefore entered in its parent's list after that parent exists, and
    // directoryOrder has parents before children.
    while (start < parent.size() + 1 && !parent.empty()) {
      const size_t slash = parent.find('/', start);
      const std::string next = parent.substr(0, slash);
      if (!directories.count(next)) {
        directories[next];
        directoryOrder.push_back(next);
        directories[parentOf(next)].children.push_back("/" + next);  // '/' marks a directory
      }
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    directories[parent].children.push_back(std::to_string(i));
  }
  // Directory sizes: records, no record straddling a sector.
  auto directoryBytes = [&](const Directory& directory) {
    uint64_t position = 34 + 34;  // "." and ".."
    for (const std::string& child : directory.children) {
      // The zero sector and length are placeholders, since a record's size depends on its
      // identifier alone. The identifier must be chosen exactly as in the writing loop below, or
      // the buffer sized here would not match what is copied into it.
      const size_t length = child[0] == '/'
                                ? record(leafOf(child.substr(1)), 0, 0, true).size()
                                : record(m_files[std::stoul(child)].identifier.empty()
                                             ? leafOf(m_files[std::stoul(child)].path) + ";1"
                                             : m_files[std::stoul(child)].identifier,
                                         0, 0, false)
                                      .size();
      // A record that would cross a sector boundary starts the next sector instead: at position
      // 2030 a 46-byte record moves to 2048. One that ends exactly on the boundary stays.
      if (position % kSector + length > kSector) position = (position / kSector + 1) * kSector;
      position += length;
    }
    return position;
  };
  // Sectors 16 and 17 hold the two volume descriptors, so directories start right behind them.
  uint32_t next = 18;
  for (const std::string& name : directoryOrder) {
    Directory& directory = directories[name];
    directory.sector = next;
    // Rounded up to whole sectors; even an empty directory has 68 bytes of records and so takes
    // 2048.
    directory.length = uint32_t((directoryBytes(directory) + kSector - 1) / kSector * kSector);
    next += directory.length / kSector;
    m_sectors[name] = directory.sector;
  }
  std::vector<uint32_t> fileSectors(m_files.size());
  for (size_t i = 0; i < m_files.size(); ++i) {
    // A fixed sector is used as given and does not advance the counter, so nothing is reserved for
    // it and several records can point at the same extent.
    if (m_files[i].sector) {
      fileSectors[i] = *m_files[i].sector;
    } else {
      fileSectors[i] = next;
      // 3000 bytes take two sectors. An empty file takes none, so it shares its start sector with
      // whatever is placed next.
      next += uint32_t((m_files[i].size + kSector - 1) / kSector);
    }
    // With duplicate paths the last file's sector is kept here, whereas m_recordOffsets keeps the
    // first file's record.
    m_sectors[m_files[i].path] = fileSectors[i];
    if (!m_files[i].content.empty())
      m_pieces[uint64_t(fileSectors[i]) * kSector] = std::vector<uint8_t>(m_files[i].content.begin(), m_files[i].content.end());
  }
  // The image ends with the last extent's last byte, as a cut copy would.
  m_imageSize = uint64_t(directories[directoryOrder.back()].sector + directories[directoryOrder.back()].length / kSector) * kSector;
  // File ends are not rounded up to a sector. In the default release image CARS.BIN starts at
  // sector 23 with 5000 bytes, which makes the image 23 * 2048 + 5000 = 52104 bytes long.
  for (size_t i = 0; i < m_files.size(); ++i)
    m_imageSize = std::max(m_imageSize, uint64_t(fileSectors[i]) * kSector + m_files[i].size);

  // Directory extents.
  for (const std::string& name : directoryOrder) {
    const Directory& directory = directories[name];
    std::vector<uint8_t> bytes(directory.length, 0);
    // The root is its own parent, so its ".." record points back at itself.
    const Directory& parent = directories[name.empty() ? "" : parentOf(name)];
    // The one-byte identifiers 0 and 1 stand for "." and "..". Each gives a record of exactly 34
    // bytes, hence the copy at offset 34 and the first child at 68.
    auto self = record(std::string(1, '\0'), directory.sector, directory.length, true);
    auto up = record(std::string(1, '\1'), parent.sector, parent.length, true);
    std::memcpy(bytes.data(), self.data(), self.size());
    std::memcpy(bytes.data() + 34, up.data(), up.size());
    uint64_t position = 68;
    for (const std::string& child : directory.children) {
      std::vector<uint8_t> entry;
      std::string key;
      if (child[0] == '/') {
        key = child.substr(1);
        const Directory& sub = directories[key];
        entry = record(leafOf(key), sub.sector, sub.length, true);
      } else {
        const size_t i = std::stoul(child);
        key = m_files[i].path;
        const std::string identifier = m_files[i].identifier.empty() ? leafOf(key) + ";1" : m_files[i].identifier;
        entry = record(identifier, fileSectors[i], uint32_t(m_files[i].size), false);
        // The record's length field has 32 bits, so 0xFFFF'FFFF is the largest size that gets
        // through.
        if (m_files[i].size > 0xFFFF'FFFFull) throw std::runtime_error("file too large for one extent");
      }
      // Must stay the same rule as in directoryBytes, which sized this buffer.
      if (position % kSector + entry.size() > kSector) position = (position / kSector + 1) * kSector;
      std::memcpy(bytes.data() + position, entry.data(), entry.size());
      if (!m_recordOffsets.count(key)) m_recordOffsets[key] = uint64_t(directory.sector) * kSector + position;
      position += entry.size();
    }
    m_pieces[uint64_t(directory.sector) * kSector] = std::move(bytes);
  }

  // Primary volume descriptor and terminator.
  std::vector<uint8_t> pvd(kSector, 0);
  pvd[0] = 1;
  std::memcpy(pvd.data() + 1, "CD001", 5);
  pvd[6] = 1;
  // Both identifier fields are padded with spaces rather than zeros; the volume name is then laid
  // over the second and cut at 32 characters.
  std::memset(pvd.data() + 8, ' ', 32);
  std::memset(pvd.data() + 40, ' ', 32);
  std::memcpy(pvd.data() + 40, volume.data(), std::min<size_t>(volume.size(), 32));
  // Rounded up, unlike the file length: 52104 bytes count as 26 sectors.
  put32both(pvd, 80, uint32_t((m_imageSize + kSector - 1) / kSector));  // the volume holds every extent
  pvd[120] = 1;
  pvd[124] = 1;
  pvd[128] = 0x00;
  pvd[129] = 0x08;  // logical block size 2048, little-endian half
  pvd[130] = 0x08;
  pvd[131] = 0x00;
  const Directory& root = directories[""];
  auto rootRecord = record(std::string(1, '\0'), root.sector, root.length, true);
  // The descriptor has room for exactly 34 bytes here, which is what a one-byte identifier gives.
  std::memcpy(pvd.data() + 156, rootRecord.data(), 34);
  m_recordOffsets[""] = 16 * kSector + 156;
  m_pieces[16 * kSector] = std::move(pvd);
  std::vector<uint8_t> terminator(kSector, 0);
  // Type 255 ends the list of volume descriptors.
  terminator[0] = 255;
  std::memcpy(terminator.data() + 1, "CD001", 5);
  terminator[6] = 1;
  m_pieces[17 * kSector] = std::move(terminator);
}

// The path used for lookups stops at the first ';', while the identifier keeps everything after
// the last slash. As the identifier is not empty, layout() uses it verbatim and appends no ";1".
void IsoFixture::addRecord(const std::string& pathAndIdentifier, const std::string& content) {
  const size_t slash = pathAndIdentifier.rfind('/');
  const std::string identifier = slash == std::string::npos ? pathAndIdentifier : pathAndIdentifier.substr(slash + 1);
  addRaw({pathAndIdentifier.substr(0, pathAndIdentifier.find(';')), identifier, content, content.size(), std::nullopt});
}

// Bytes lying wholly inside one piece are changed in place; otherwise they become a piece of their
// own, which is how a hole gets data. Keep a patch within one piece or clear of them all, because
// pieces are written in offset order and a later one overwrites what it overlaps.
void IsoFixture::patch(uint64_t offset, const std::vector<uint8_t>& bytes) {
  for (auto& [start, piece] : m_pieces) {
    if (offset >= start && offset + bytes.size() <= start + piece.size()) {
      std::memcpy(piece.data() + (offset - start), bytes.data(), bytes.size());
      return;
    }
  }
  m_pieces[offset] = bytes;
}

// Little-endian only, so on a field stored in both byte orders this changes just the first half.
void IsoFixture::patch32(uint64_t offset, uint32_t value) {
  patch(offset, {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)});
}

void IsoFixture::writeTo(const fs::path& file, std::optional<uint64_t> size) const {
  fs::create_directories(file.parent_path());
  {
    // The inner scope closes the stream before resize_file runs, so no buffered bytes can reach
    // the file after its length is set.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (const auto& [offset, piece] : m_pieces) {
      out.seekp(std::streamoff(offset));
      out.write(reinterpret_cast<const char*>(piece.data()), std::streamsize(piece.size()));
    }
    if (!out) throw std::runtime_error("cannot write " + file.string());
  }
  // Cuts off pieces beyond the wanted length, or extends the file with a hole that reads as zeros.
  fs::resize_file(file, size.value_or(m_imageSize));
}

void writeFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), std::streamsize(content.size()));
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reusing a name deletes what an earlier call left there, so folders needed at the same time need
// different names.
fs::path freshFolder(const std::string& name) {
  // One folder for the whole test process, removed when it exits.
  static const test_support::TempFolder base("vexra-import-");
  if (base.path().empty()) throw std::runtime_error("no temporary folder for the test");
  const fs::path folder = base.path() / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// The returned pointer refers to one static string and is valid only until the next call. The
// callers here turn it into a std::string at once.
const char* systemCnfText(const std::string& boot, const std::string& vmode) {
  static std::string text;
  // An empty vmode leaves the VMODE line out altogether.
  text = "BOOT2 = cdrom0:\\" + boot + ";1\r\nVER = 1.00\r\n" + (vmode.empty() ? "" : "VMODE = " + vmode + "\r\n");
  return text.c_str();
}

void writeReleaseFolder(const fs::path& folder, const std::string& vmode) {
  writeFile(folder / "SYSTEM.CNF", systemCnfText("SLES_913.57", vmode));
  writeFile(folder / "SLES_913.57", std::string(3000, 'E'));
  writeFile(folder / "DATA" / "CARS.BIN", std::string(5000, 'C'));
}

fs::path writeReleaseImage(const fs::path& file, const std::string& boot) {
  IsoFixture iso;
  iso.addFile("SYSTEM.CNF", systemCnfText(boot));
  iso.addFile(boot, std::string(3000, 'E'));
  iso.addFile("DATA/CARS.BIN", std::string(5000, 'C'));
  iso.layout();
  iso.writeTo(file);
  return file;
}

fs::path writeHugeSparseImage(const fs::path& file) {
  // 4 GiB less 4 KiB: a whole number of sectors that still fits the record's 32-bit length.
  constexpr uint64_t kExtentBytes = 0xFFFF'F000ull;
  IsoFixture probe;  // where the shared extent lands
  probe.addFile("SYSTEM.CNF", systemCnfText());
  probe.addFile("SLES_913.57", "e");
  probe.addSparseFile("BIG/F.BIN", kExtentBytes);
  probe.layout();
  const uint32_t shared = probe.sectorOf("BIG/F.BIN");
  IsoFixture iso;
  iso.addFile("SYSTEM.CNF", systemCnfText());
  iso.addFile("SLES_913.57", "e");
  // The 64 records claim almost 256 GiB between them, yet the file is only about 4 GiB long. Their
  // content is empty, so no piece is written for them.
  for (int i = 0; i < 64; ++i) iso.addRaw({"BIG/F" + std::to_string(i) + ".BIN", {}, {}, kExtentBytes, shared});
  iso.layout();
  iso.writeTo(file, uint64_t(shared) * 2048 + kExtentBytes);
  return file;
}

bool makeIsoWithXorriso(const fs::path& folder, const fs::path& image, const std::string& volume) {
  const std::string xorriso = VEXRA_XORRISO;
  if (xorriso.empty()) return false;
  const pid_t child = ::fork();
  // execl returns only on failure. _exit then ends the child without running the test process's
  // exit handlers, which would otherwise remove the shared folder of freshFolder in the child.
  if (child == 0) {
    ::execl(xorriso.c_str(), "xorriso", "-as", "mkisofs", "-quiet", "-V", volume.c_str(), "-o",
            image.c_str(), folder.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Death by a signal counts as failure, and so does the 127 of a program that could not be
  // started.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vexra_test
