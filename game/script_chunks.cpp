// The game's lua_load and its in-memory chunk reader. Page chunks
// ("=velk:<page>") are served from the program, six front-end scripts plus
// the pause menus and the pre-race script are wrapped so that the game's own
// chunk runs before the PC patch, a file under the mods folder replaces the
// chunk of the same path, and VEXRA_LUA_VOLCAR dumps every chunk the game
// loads. Host bytes reach the game 2048 at a time through one guest buffer.
// Game thread only.

#include "game/game_layer.h"

#include "core/ps2_runtime.h"
#include "storage/storage_paths.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>

namespace velk::game {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kLargestChunk = 0x40'0000;

struct PageChunk {
  const char* chunkName;
  const char* text;  // file under game/lua/
  const char* label;
};
constexpr PageChunk kPageChunks[] = {
    {"=velk:ajustes-pc", "ajustes_pc", "pagina AJUSTES PC"},
    {"=velk:graficos-pc", "graficos_pc", "pagina GRAFICOS PC"},
    {"=velk:pantalla-pc", "pantalla_pc", "pagina PANTALLA PC"},
    {"=velk:juego-en-red", "juego_en_red", "pagina JUEGO EN RED PC"},
    {"=velk:opciones-pc", "opciones_pc", "pagina OPCIONES PC"},
};

// Game thread only.
struct ChunkState {
  std::map<std::string, std::vector<uint8_t>> originals;  // normalised name -> the game's chunk
  std::set<std::string> modChunks;                        // chunk names served from mod files
  uint32_t hostData = 0;                                  // the guest data record the host chunk answers
  std::vector<uint8_t> hostBytes;
  size_t hostOffset = 0;
  uint32_t guestBuffer = 0;
  std::map<std::string, std::vector<uint64_t>> dumpedHashes;
  uint32_t unknownReaderLines = 0;
};
ChunkState g_chunks;
ScriptInterception g_interception;

void clearHostChunk() {
  g_chunks.hostData = 0;
  g_chunks.hostBytes.clear();
  g_chunks.hostBytes.shrink_to_fit();
  g_chunks.hostOffset = 0;
}

bool ensureGuestBuffer(PS2Runtime* runtime) {
  if (g_chunks.guestBuffer == 0) g_chunks.guestBuffer = runtime->guestMalloc(kChunkPiece, 64);
  return g_chunks.guestBuffer != 0;
}

void serveHostChunk(R5900Context* ctx, uint32_t data, std::vector<uint8_t> bytes) {
  g_chunks.hostData = data;
  g_chunks.hostBytes = std::move(bytes);
  g_chunks.hostOffset = 0;
  setArgument(ctx, 1, kChunkReader);
}

// A data record {buffer, size} the game's readers take, when it is sane.
bool chunkRecord(const uint8_t* rdram, uint32_t data, uint32_t& buffer, uint32_t& size) {
  buffer = guestRead32(rdram, data);
  size = guestRead32(rdram, data + 4);
  return size >= 1 && size <= kLargestChunk && static_cast<uint64_t>(buffer & kGuestWindowMask) + size <= 0x400'0000;
}

uint64_t fnv1a(const uint8_t* bytes, size_t size) {
  uint64_t h = 0x1465'0FB0'739D'0383ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 0x100'0000'01B3ull;
  return h;
}

void dumpLuaChunk(const uint8_t* rdram, uint32_t reader, uint32_t data, const std::string& name) {
  if (reader != kChunkReader && reader != kSecondChunkReader) {
    if (g_chunks.unknownReaderLines++ < 50)
      std::cout << "[vexra:lua-volcado] " << name << ": lector 0x" << std::hex << reader << std::dec << " sin volcar\n";
    return;
  }
  uint32_t buffer, size;
  if (!chunkRecord(rdram, data, buffer, size)) return;
  const uint8_t* bytes = rdram + (buffer & kGuestWindowMask);
  std::vector<uint64_t>& hashes = g_chunks.dumpedHashes[name];
  const uint64_t h = fnv1a(bytes, size);
  for (uint64_t seen : hashes)
    if (seen == h) return;
  hashes.push_back(h);
  std::string file = sanitizeDumpName(name);
  if (hashes.size() >= 2) file += "~" + std::to_string(hashes.size());
  const fs::path folder = g_interception.dumpFolder;
  std::error_code error;
  fs::create_directories((folder / file).parent_path(), error);
  std::ofstream(folder / file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes), size);
  std::ofstream index(folder / "indice.txt", std::ios::binary | std::ios::app);
  index << name << '\t' << size << '\t' << (bytes[0] == 0x1B ? "bytecode" : "texto") << '\t' << file << '\t';
  for (uint32_t i = 0; i < std::min<uint32_t>(size, 24); ++i)
    index << (bytes[i] >= 32 && bytes[i] <= 126 ? static_cast<char>(bytes[i]) : '.');
  index << '\n';
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::vector<uint8_t> textBytes(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

GuestFunction g_slotLuaLoad = nullptr, g_slotChunkReader = nullptr;

ScriptInterception& scriptInterception() { return g_interception; }
bool isModChunkName(std::string_view chunkName) { return g_chunks.modChunks.count(std::string(chunkName)) != 0; }

void resetScriptChunks() {
  g_chunks = ChunkState{};
  g_interception = ScriptInterception{};
}

size_t scanLuaMods(const std::string& folder) {
  g_interception.mods.clear();
  std::error_code error;
  if (folder.empty() || !fs::is_directory(folder, error)) return 0;
  const fs::path root = fs::weakly_canonical(folder, error);
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    if (lowerCaseText(it->path().extension().string()) != ".lua") continue;
    std::error_code relativeError;
    const fs::path canonical = fs::weakly_canonical(it->path(), relativeError);
    std::string relative;
    if (!relativeError) relative = canonical.lexically_relative(root).generic_string();
    g_interception.mods[normalizeScriptName(relative)] = it->path().string();
  }
  if (!g_interception.mods.empty())
    std::cout << "[mods-lua] " << g_interception.mods.size() << " trozos de Lua en " << folder << '\n';
  return g_interception.mods.size();
}

void installLuaHooks(PS2Runtime* runtime) {
  ScriptInterception& s = g_interception;
  s.loadLog = std::getenv("VEXRA_LUA_MEMORIA") != nullptr;
  if (const char* dump = std::getenv("VEXRA_LUA_VOLCAR"); dump && *dump) {
    s.dumpFolder = dump;
    std::error_code error;
    fs::create_directories(s.dumpFolder, error);
    std::ofstream(fs::path(s.dumpFolder) / "indice.txt", std::ios::binary | std::ios::trunc)
        << "# nombre\ttamano\tformato\tarchivo\tprimeros bytes\n";
    std::cout << "[vexra:lua-volcado] trozos de Lua en " << s.dumpFolder << '\n';
  }
  scanLuaMods(storage::storagePaths().modsFolder.string());
  const char* pages = std::getenv("VEXRA_OPCIONES_JUEGO");
  s.pages = !pages || std::atoi(pages) != 0;
  std::cout << "[opciones-juego] "
            << (s.pages ? "OPTIONS > OPCIONES PC (GRAFICOS PC, PANTALLA PC, AJUSTES PC y JUEGO EN RED PC)"
                        : "desactivadas")
            << '\n';
  if (s.pages) hookGuestFunction(runtime, 0x2A'F258, hookLuaGetenv, g_slotGetenv, "hookLuaGetenv");
  if (s.pages || !s.mods.empty())
    hookGuestFunction(runtime, kChunkReader, luaHostChunkReader, g_slotChunkReader, "luaHostChunkReader");
  if (s.loadLog || !s.dumpFolder.empty() || !s.mods.empty() || s.pages)
    hookGuestFunction(runtime, 0x29'E030, hookLuaChunkLoad, g_slotLuaLoad, "hookLuaChunkLoad");
}

bool provideLuaChunk(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, const std::string& name) {
  const uint32_t reader = argument(ctx, 1), data = argument(ctx, 2);
  std::vector<uint8_t> bytes;
  std::string label;
  const PageChunk* page = nullptr;
  for (const PageChunk& candidate : kPageChunks)
    if (name == candidate.chunkName) page = &candidate;
  if (page) {
    bytes = textBytes(embeddedLuaText(page->text));
    label = page->label;
  } else if (name.starts_with("=velk:")) {
    const auto original = g_chunks.originals.find(normalizeScriptName(name.substr(6)));
    if (original == g_chunks.originals.end()) {
      std::cout << "[opciones-juego] " << name << ": no se guardo el original\n";
      return false;
    }
    bytes = original->second;
    label = "bytecode original";
  } else {
    const std::string normalized = normalizeScriptName(name);
    const std::optional<std::string_view> patch = luaPatchForScript(normalized);
    if (!patch) return false;
    if (reader != kChunkReader && reader != kSecondChunkReader) {
      std::cout << "[opciones-juego] " << name << ": lector 0x" << std::hex << reader << std::dec
                << " desconocido; se carga sin las opciones del PC\n";
      return false;
    }
    uint32_t buffer, size;
    if (!chunkRecord(rdram, data, buffer, size)) return false;
    const uint8_t* original = rdram + (buffer & kGuestWindowMask);
    g_chunks.originals[normalized].assign(original, original + size);
    bytes = textBytes(wrapChunkWithPatch(name, *patch));
    label = "original de " + std::to_string(size) + " bytes y extension";
  }
  if (!ensureGuestBuffer(runtime)) return false;
  std::cout << "[opciones-juego] " << name << ": " << label << " (" << bytes.size() << ")\n";
  serveHostChunk(ctx, data, std::move(bytes));
  return true;
}

void hookLuaChunkLoad(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t L = argument(ctx, 0);
  auto bytesInUse = [&] {
    return guestRead32(rdram, guestRead32(rdram, L + lua::kStateGlobal) + lua::kGlobalBytesInUse);
  };
  const uint32_t before = bytesInUse();
  const std::string name = readGuestString(rdram, argument(ctx, 3), 256);
  if (!g_interception.dumpFolder.empty()) dumpLuaChunk(rdram, argument(ctx, 1), argument(ctx, 2), name);
  clearHostChunk();
  const auto mod =
      g_interception.mods.empty() ? g_interception.mods.end() : g_interception.mods.find(normalizeScriptName(name));
  if (mod == g_interception.mods.end()) {
    if (g_interception.pages) provideLuaChunk(rdram, ctx, runtime, name);
  } else {
    std::vector<uint8_t> bytes;
    const bool read = readWholeFile(mod->second, bytes);
    if (read && !bytes.empty() && ensureGuestBuffer(runtime)) {
      std::cout << "[mods-lua] " << name << " -> " << mod->second << " (" << bytes.size() << ")\n";
      g_chunks.modChunks.insert(name);
      serveHostChunk(ctx, argument(ctx, 2), std::move(bytes));
    } else {
      std::cout << "[mods-lua] " << name << ": no se puede cargar " << mod->second << '\n';
    }
  }
  g_slotLuaLoad(rdram, ctx, runtime);
  if (g_interception.loadLog)
    std::cout << "[vexra:lua-carga] t=" << secondsSinceStart() << ' ' << name << " bytes " << before << " -> "
              << bytesInUse() << '\n';
}

void luaHostChunkReader(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t data = argument(ctx, 1), sizeOut = argument(ctx, 2);
  if (g_chunks.hostData == 0 || data != g_chunks.hostData) {
    g_slotChunkReader(rdram, ctx, runtime);
    return;
  }
  const size_t n = std::min<size_t>(g_chunks.hostBytes.size() - g_chunks.hostOffset, kChunkPiece);
  if (n > 0)
    std::memcpy(guestRamPointer(rdram, g_chunks.guestBuffer), g_chunks.hostBytes.data() + g_chunks.hostOffset, n);
  g_chunks.hostOffset += n;
  guestWrite32(rdram, sizeOut, static_cast<uint32_t>(n));
  ctx->gpr[kRegV0].s64[0] = n > 0 ? static_cast<int32_t>(g_chunks.guestBuffer) : 0;
  if (n == 0) clearHostChunk();
  ctx->pc = returnAddress(ctx);
}

}  // namespace velk::game
