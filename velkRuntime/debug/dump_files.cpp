// The debugger's text dumps under "ps2_debug_dumps": the GS state with its
// history ("Dump GS TXT") and the runtime log ("Dump logs TXT").
#include "diagnostics.h"

#include "core/ps2_memory.h"
#include "core/runtime_log.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace velk::debug {
namespace {

// Shared by both kinds of dump; main thread only (the buttons' thread).
uint32_t dumpCounter = 0;

// Gives sixteen lowercase digits, zero-padded and without a prefix, so the callers write the "0x"
// themselves: 0x47 becomes 0000000000000047. The 20-byte buffer holds the digits and the
// terminator.
std::string hex16(uint64_t value) {
  char text[20];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

// The next path is numbered 0001 again, because debugDumpPath increments before it prints. A name
// and frame used before can then give the same path, and both dump writers truncate the file they
// find there.
void resetDumpNumbering() { dumpCounter = 0; }

// Builds the path and makes the folder, but does not create the file. On failure it returns an
// empty path and fills error; on success error is left as the caller passed it. The counter
// advances only once the folder is there, so a failed call uses up no number.
std::filesystem::path debugDumpPath(const char* name, uint32_t frame, std::string& error) {
  std::error_code code;
  const std::filesystem::path folder = std::filesystem::current_path(code) / "ps2_debug_dumps";
  if (code) {
    error = code.message();
    return {};
  }
  // A folder that already exists is no error but makes the call return false, so the error code is
  // tested and not the result.
  std::filesystem::create_directories(folder, code);
  if (code) {
    error = "create_directories: " + code.message();
    return {};
  }
  char file[128];
  // With name "gs", frame 26 and the first number this gives gs_frame_0000001A_0001.txt. Four
  // digits are a minimum width: number 10000 prints with five.
  std::snprintf(file, sizeof file, "%s_frame_%08X_%04u.txt", name, frame, ++dumpCounter);
  return folder / file;
}

// Only composes the path in the working directory, without looking for the file. An unreadable
// working directory gives an empty string, not an error.
std::string debugLogPath() {
  std::error_code code;
  const std::filesystem::path folder = std::filesystem::current_path(code);
  return code ? std::string() : (folder / "ps2_log.txt").string();
}

// Takes a plain copy that can be formatted without touching the atomics again. Each register is
// loaded on its own with relaxed order, so a single value is whole, but the set need not belong to
// one instant if another thread writes meanwhile.
GsPrivilegedCopy copyGsPrivileged(const GsPrivilegedRegisters& r) {
  auto slot = [&](uint32_t index) { return r.slots[index].load(std::memory_order_relaxed); };
  GsPrivilegedCopy c;
  c.pmode = slot(kGsSlotPmode);
  c.smode2 = slot(kGsSlotSmode2);
  c.dispfb1 = slot(kGsSlotDispfb1);
  c.display1 = slot(kGsSlotDisplay1);
  c.dispfb2 = slot(kGsSlotDispfb2);
  c.display2 = slot(kGsSlotDisplay2);
  c.bgcolor = slot(kGsSlotBgcolor);
  c.csr = slot(kGsSlotCsr);
  c.imr = slot(kGsSlotImr);
  c.busdir = slot(kGsSlotBusdir);
  c.siglblid = slot(kGsSlotSiglblid);
  return c;
}

// Appends to out and does not clear it, so two contexts can be gathered in one string. The local
// stream keeps the switches between hex and decimal away from the caller's stream.
void formatGsContext(std::string& out, const char* title, const GSContext& c) {
  std::ostringstream s;
  s << title << "\n" << std::dec;
  // The unsigned casts make a byte-sized field print as a number; a stream would otherwise print
  // it as a character. std::hex stays in force until std::dec, so each hex field has to switch
  // back before the next decimal one.
  s << "  FRAME  fbp=" << c.frame.fbp << " fbw=" << c.frame.fbw << " psm=0x" << std::hex << unsigned(c.frame.psm)
    << " fbmsk=0x" << c.frame.fbmsk << std::dec << "\n";
  s << "  ZBUF   zbp=" << c.zbuf.zbp << " psm=0x" << std::hex << unsigned(c.zbuf.zpsm) << std::dec
    << " zmask=" << (c.zbuf.zmsk ? 1 : 0) << "\n";
  s << "  SCISSOR x=" << c.scissor.scax0 << ".." << c.scissor.scax1 << " y=" << c.scissor.scay0 << ".."
    << c.scissor.scay1 << "\n";
  // tw and th are exponents of two: tw=8 and th=7 print as 256x128.
  s << "  TEX0   tbp0=" << c.tex0.tbp0 << " tbw=" << unsigned(c.tex0.tbw) << " psm=0x" << std::hex
    << unsigned(c.tex0.psm) << std::dec << " size=" << (1u << c.tex0.tw) << "x" << (1u << c.tex0.th)
    << " tcc=" << unsigned(c.tex0.tcc) << " tfx=" << unsigned(c.tex0.tfx) << " cbp=" << c.tex0.cbp << " cpsm=0x"
    << std::hex << unsigned(c.tex0.cpsm) << std::dec << " csm=" << unsigned(c.tex0.csm)
    << " csa=" << unsigned(c.tex0.csa) << " cld=" << unsigned(c.tex0.cld) << "\n";
  s << "  XYOFFSET ofx=" << c.xyoffset.ofx << " ofy=" << c.xyoffset.ofy << "\n";
  const uint64_t t = c.test;
  // Splits the word into its bit fields beside the raw value. For 0x5000D: bit 0 gives ATE=1, bits
  // 1 to 3 give ATST=6, AREF and AFAIL are 0, bit 16 gives ZTE=1 and bits 17 and 18 give ZTST=2.
  s << "  TEST   0x" << hex16(t) << " ATE=" << (t & 1) << " ATST=" << ((t >> 1) & 7) << " AREF=0x" << std::hex
    << ((t >> 4) & 0xFF) << std::dec << " AFAIL=" << ((t >> 12) & 3) << " DATE=" << ((t >> 14) & 1)
    << " DATM=" << ((t >> 15) & 1) << " ZTE=" << ((t >> 16) & 1) << " ZTST=" << ((t >> 17) & 3) << "\n";
  s << "  ALPHA  0x" << hex16(c.alpha) << "\n";
  s << "  TEX1   0x" << hex16(c.tex1) << "\n";
  s << "  CLAMP  0x" << hex16(c.clamp) << "\n";
  s << "  FBA    0x" << hex16(c.fba) << "\n";
  out += s.str();
}

// Relies on the history being ordered oldest first, so that the last entry carries the latest
// frame. An empty history gives 0, which cannot be told from a real frame 0.
uint32_t latestHistoryFrame(const std::vector<GsDebugHistoryEntry>& history) {
  return history.empty() ? 0 : history.back().frame;
}

// Returns the matching rows newest first; with both filters on, an entry must pass both. The rows
// point into the caller's vector, so they hold only while it lives and is not changed.
std::vector<const GsDebugHistoryEntry*> filteredHistory(const std::vector<GsDebugHistoryEntry>& history,
                                                        bool currentFrameOnly, bool drawsOnly) {
  const uint32_t latest = latestHistoryFrame(history);
  std::vector<const GsDebugHistoryEntry*> rows;
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    // Skips instead of stopping, so the entries of the latest frame need not lie next to each
    // other.
    if (currentFrameOnly && it->frame != latest) continue;
    if (drawsOnly && it->kind != GsHistoryKind::Draw) continue;
    // Dereferencing the reverse iterator first gives the element itself, and its address is what
    // the row keeps.
    rows.push_back(&*it);
  }
  return rows;
}

// Formats the whole dump in memory and writes it in one go at the end. Failures come back as false
// with a text in error, including exceptions thrown on the way, such as a failed allocation.
// latestFrame is only printed in the header; filteredHistory takes the frame it filters by from
// the history's last entry.
bool dumpGsState(const std::filesystem::path& path, const GsPrivilegedCopy& p, const GsDebugSnapshot& g,
                 const std::vector<GsDebugHistoryEntry>& history, bool currentFrameOnly, bool drawsOnly,
                 uint32_t latestFrame, std::string& error) {
  try {
    // A bare file name has no parent, and create_directories would be handed an empty path, so
    // that case goes straight to opening the file.
    if (path.has_parent_path()) {
      std::error_code code;
      std::filesystem::create_directories(path.parent_path(), code);
      if (code) {
        error = "create_directories: " + code.message() + " [" + path.parent_path().string() + "]";
        return false;
      }
    }
    // Opened before the formatting starts, so a bad path is reported early. From here on the old
    // contents are gone, even if a later step fails.
    std::ofstream file(path, std::ios::trunc);
    if (!file) {
      error = "failed to open output file";
      return false;
    }
    std::ostringstream s;
    s << "PS2 Runtime GS debug dump\n";
    s << "path: " << path.string() << "\n";
    s << "latestFrame: " << latestFrame << "\n";
    s << "filters: currentFrameOnly=" << (currentFrameOnly ? 1 : 0) << " drawsOnly=" << (drawsOnly ? 1 : 0)
      << "\n\n";
    s << "[GS private registers]\n";
    // The labels are padded to one width and end in "0x", because hex16 gives bare digits.
    const std::pair<const char*, uint64_t> registers[] = {
        {"PMODE    0x", p.pmode},   {"SMODE2   0x", p.smode2}, {"DISPFB1  0x", p.dispfb1},
        {"DISPLAY1 0x", p.display1}, {"DISPFB2  0x", p.dispfb2}, {"DISPLAY2 0x", p.display2},
        {"BGCOLOR  0x", p.bgcolor}, {"CSR      0x", p.csr},     {"IMR      0x", p.imr},
        {"BUSDIR   0x", p.busdir},  {"SIGLBLID 0x", p.siglblid}};
    for (const auto& [label, value] : registers) s << label << hex16(value) << "\n";
    s << "\n[GS draw state]\n";
    // Comparing with 0 makes each flag print as 0 or 1, whatever nonzero value the snapshot holds.
    s << "PRIM type=" << gsPrimitiveName(g.prim) << " iip=" << unsigned(g.iip != 0) << " tme=" << unsigned(g.tme != 0)
      << " fge=" << unsigned(g.fge != 0) << " abe=" << unsigned(g.abe != 0) << " aa1=" << unsigned(g.aa1 != 0)
      << " fst=" << unsigned(g.fst != 0) << " ctxt=" << unsigned(g.ctxt != 0) << " fix=" << unsigned(g.fix != 0)
      << "\n";
    s << "TEXA ta0=0x" << std::hex << unsigned(g.ta0) << std::dec << " aem=" << unsigned(g.aem != 0) << " ta1=0x"
      << std::hex << unsigned(g.ta1) << std::dec << " TEXCLUT cbw=" << unsigned(g.texclut.cbw)
      << " cou=" << unsigned(g.texclut.cou) << " cov=" << g.texclut.cov << "\n";
    const GsTransferSetup& t = g.transfer;
    s << "BITBLT sbp=" << t.sbp << " sbw=" << unsigned(t.sbw) << " spsm=0x" << std::hex << unsigned(t.spsm) << std::dec
      << " dbp=" << t.dbp << " dbw=" << unsigned(t.dbw) << " dpsm=0x" << std::hex << unsigned(t.dpsm) << std::dec
      << "\n";
    s << "TRXPOS ss=(" << t.ssax << "," << t.ssay << ") ds=(" << t.dsax << "," << t.dsay << ") dir=" << unsigned(t.dir)
      << " TRXREG=" << t.rrw << "x" << t.rrh << " TRXDIR=" << g.transferXdir << " copied=" << g.transferPixelsDone
      << "/" << g.transferTotalPixels << " at=(" << g.transferX << "," << g.transferY << ")\n";
    s << "Host presentation has=" << unsigned(g.presentedHasFrame != 0) << " size=" << g.presentedWidth << "x"
      << g.presentedHeight << " displayFbp=" << g.presentedDisplayFbp << " sourceFbp=" << g.presentedSourceFbp
      << " preferred=" << unsigned(g.presentedPreferred != 0) << " lastDisplayBaseBytes=0x" << std::hex
      << g.lastDisplayBaseBytes << std::dec << " localToHostPending=" << g.localToHostPending << "\n";
    s << "Preferred source has=" << unsigned(g.preferredValid != 0) << " frame fbp=" << g.preferredTbp0
      << " fbw=" << g.preferredTbw << " psm=0x" << std::hex << unsigned(g.preferredPsm) << std::dec
      << " destFbp=" << g.preferredDestFbp << "\n\n";
    // formatGsContext appends to a string and not to a stream, so both contexts are collected here
    // and inserted as one block.
    std::string contexts;
    formatGsContext(contexts, "Context 0", g.contexts[0]);
    formatGsContext(contexts, "Context 1", g.contexts[1]);
    s << "[GS context state]\n" << contexts << "\n";
    s << "[GS history]\n";
    // Sixteen tab-separated columns; each row below has to write the same fifteen tabs, or its
    // later values slide under the wrong heading. "frame" appears twice: first the frame number,
    // then the FRAME register's fields.
    s << "seq\tframe\ttick\tkind\tprim\tctx\tframe\tzbuf\ttest\talpha\ttex0\txy\tz\ta\tdetail\tpresent\n";
    for (const GsDebugHistoryEntry* e : filteredHistory(history, currentFrameOnly, drawsOnly)) {
      // The filters use the caller's latest frame, which is the history's.
      s << e->sequence << "\t" << e->frame << "\t" << e->vsync << "\t" << gsTransferKindName(uint8_t(e->kind)) << "\t"
        << gsPrimitiveName(e->prim) << "\t" << unsigned(e->ctxt != 0) << "\t";
      s << "fbp=" << e->frameRegister.fbp << "/fbw=" << e->frameRegister.fbw << "/psm=0x" << std::hex
        << unsigned(e->frameRegister.psm) << std::dec << "\t";
      s << "zbp=" << e->zbuf.zbp << "/psm=0x" << std::hex << unsigned(e->zbuf.zpsm) << std::dec
        << "/m=" << unsigned(e->zbuf.zmsk != 0) << "\t";
      s << "0x" << std::hex << e->test << "\t0x" << e->alpha << std::dec << "\t";
      s << "tbp=" << e->tex0.tbp0 << "/psm=0x" << std::hex << unsigned(e->tex0.psm) << std::dec
        << "/size=" << (1u << e->tex0.tw) << "x" << (1u << e->tex0.th) << "/cbp=" << e->tex0.cbp << "\t";
      // Extents are written for draws only. The three dashes stand for xy, z and a, and keep the
      // other kinds in step with the columns.
      if (e->kind == GsHistoryKind::Draw) {
        s << e->xMin << ".." << e->xMax << "/" << e->yMin << ".." << e->yMax << "\t" << e->zMin << ".." << e->zMax
          << "\t" << unsigned(e->aMin) << ".." << unsigned(e->aMax) << "\t";
      } else {
        s << "-\t-\t-\t";
      }
      // Fills the detail column. Draws and presents reach the default and get a dash, since their
      // values stand in the columns before and after it.
      switch (e->kind) {
        case GsHistoryKind::GifTag:
          s << gifPathModeName(e->flg) << " nloop=" << e->nloop << " nreg=" << unsigned(e->nreg)
            << " size=" << e->bytes;
          break;
        case GsHistoryKind::RegisterWrite:
          // One std::hex serves both the address and the value, giving for example
          // TEST_1(0x47)=0x5000d, and std::dec restores the stream for the next row.
          s << gsRegisterName(e->reg) << "(0x" << std::hex << unsigned(e->reg) << ")=0x" << e->value << std::dec;
          break;
        case GsHistoryKind::Transfer:
          s << "TRXDIR=" << e->transferXdir << " " << e->transfer.rrw << "x" << e->transfer.rrh
            << " pix=" << e->transferTotalPixels << " sbp=" << e->transfer.sbp << " dbp=" << e->transfer.dbp;
          break;
        default:
          s << "-";
      }
      s << "\t";
      if (e->kind == GsHistoryKind::Present)
        s << e->width << "x" << e->height << " display=" << e->displayFbp << " source=" << e->sourceFbp
          << " pref=" << unsigned(e->preferred != 0);
      else
        s << "-";
      s << "\n";
    }
    file << s.str();
    // The stream buffers, so a full disk may show only when close flushes. Testing the stream
    // after the close catches that as well as an earlier failed write; the file may then be left
    // incomplete.
    file.close();
    if (!file) {
      error = "failed to write output file";
      return false;
    }
    return true;
  } catch (const std::exception& failure) {
    error = failure.what();
    return false;
  }
}

// Keeps the entries in their given order, or reverses them after filtering when latestFirst is
// set. The pointers refer to the caller's entries, which must outlive the result unchanged.
std::vector<const RuntimeLogEntry*> filteredLog(const std::vector<RuntimeLogEntry>& entries, const TextFilter& filter,
                                                bool latestFirst) {
  std::vector<const RuntimeLogEntry*> rows;
  for (const RuntimeLogEntry& entry : entries)
    if (filter.passes(entry.text)) rows.push_back(&entry);
  if (latestFirst) std::reverse(rows.begin(), rows.end());
  return rows;
}

// Writes one "sequence, tab, text" record per row, in the order of the rows it is given.
std::string logCopyText(const std::vector<const RuntimeLogEntry*>& rows) {
  std::string text;
  for (const RuntimeLogEntry* entry : rows) {
    text += std::to_string(entry->sequence);
    text += '\t';
    text += entry->text;
    // Ends each record with a newline without doubling one the text already has: "abc" and "abc\n"
    // come out alike. The empty test must come first, because back() on an empty string is
    // undefined.
    if (entry->text.empty() || entry->text.back() != '\n') text += '\n';
  }
  return text;
}

// Unlike dumpGsState it makes no folders, so the path's folder must exist already; debugDumpPath
// creates it while composing a path.
bool dumpRuntimeLog(const std::filesystem::path& path, const std::vector<RuntimeLogEntry>& entries,
                    const TextFilter& filter, std::string& error) {
  try {
    std::ofstream file(path, std::ios::trunc);
    if (!file) {
      error = "failed to open dump path";
      return false;
    }
    file << "PS2 runtime log dump\n";
    // Counts the entries before filtering, so with an active filter it can exceed the number of
    // rows below.
    file << "entries=" << entries.size() << "\n";
    file << "filter=" << (filter.isActive() ? filter.text() : std::string("<none>")) << "\n";
    file << "ps2_log_txt=" << debugLogPath() << "\n\n";
    file << "seq\ttext\n";
    // Passing false keeps the order of entries, whatever order the caller shows on screen. The row
    // pointers stay valid because entries outlives this expression.
    file << logCopyText(filteredLog(entries, filter, false));
    file.close();
    if (!file) {
      error = "failed to write dump path";
      return false;
    }
    return true;
  } catch (const std::exception& failure) {
    error = failure.what();
    return false;
  }
}

}  // namespace velk::debug
