// The GS tab: the privileged registers, the drawing state, both contexts and
// the debug history, with its pause, clear and text dump.
#include "debugger_window.h"

#include "core/ps2_memory.h"
#include "core/ps2_runtime.h"
#include "debug/diagnostics.h"
#include "gs/gs.h"

#include <imgui.h>

namespace velk::debug {
namespace {

// Registers the column names, then draws them as the header row. It has to run between
// beginDebuggerTable and the first TableNextRow, with one name per column.
void headers(std::initializer_list<const char*> names) {
  for (const char* name : names) ImGui::TableSetupColumn(name);
  ImGui::TableHeadersRow();
}

// GS tab settings that outlive a frame (main thread only).
struct GsTabSettings {
  // Both filters act on the history table and on the text dump, so a dump holds the same selection
  // as the table.
  bool currentFrameOnly = false;
  bool drawsOnly = false;
  // A press of the dump button clears the error first and stores the path only on success, so the
  // outcome of the latest attempt replaces the one before.
  std::string lastDumpPath, lastDumpError;
};
GsTabSettings gsTab;

// The title is also the tree node's ID, so the two contexts need different titles to open and
// close independently. A closed node returns before TreePop, which must be called only for an open
// one.
void drawGsContextLines(const char* title, const GSContext& c) {
  if (!ImGui::TreeNode(title)) return;
  ImGui::Text("FRAME fbp=%u fbw=%u psm=0x%02X fbmsk=0x%08X", c.frame.fbp, c.frame.fbw, c.frame.psm, c.frame.fbmsk);
  ImGui::Text("ZBUF  zbp=%u psm=0x%02X zmask=%u", c.zbuf.zbp, c.zbuf.zpsm, unsigned(c.zbuf.zmsk));
  ImGui::Text("SCISSOR x=%u..%u y=%u..%u", c.scissor.scax0, c.scissor.scax1, c.scissor.scay0, c.scissor.scay1);
  // tw and th are shown as the stored exponents here, while the history table expands them to
  // texel sizes.
  ImGui::Text("TEX0 tbp0=%u tbw=%u psm=0x%02X tw=%u th=%u tcc=%u tfx=%u cbp=%u cpsm=0x%02X csm=%u csa=%u cld=%u",
              c.tex0.tbp0, c.tex0.tbw, c.tex0.psm, c.tex0.tw, c.tex0.th, c.tex0.tcc, c.tex0.tfx, c.tex0.cbp,
              c.tex0.cpsm, c.tex0.csm, c.tex0.csa, c.tex0.cld);
  ImGui::Text("XYOFFSET ofx=%u ofy=%u", c.xyoffset.ofx, c.xyoffset.ofy);
  drawHexField64("TEST", c.test);
  ImGui::SameLine();
  const unsigned long long t = c.test;
  // Splits the TEST word into its bit fields. For example 0x5000D gives ATE=1, ATST=6 (0xD >> 1),
  // AREF=0x00, AFAIL, DATE and DATM 0, ZTE=1 (bit 16) and ZTST=2 (bits 17 and 18).
  ImGui::Text("ATE=%llu ATST=%llu AREF=0x%02llX AFAIL=%llu DATE=%llu DATM=%llu ZTE=%llu ZTST=%llu", t & 1,
              (t >> 1) & 7, (t >> 4) & 0xFF, (t >> 12) & 3, (t >> 14) & 1, (t >> 15) & 1, (t >> 16) & 1, (t >> 17) & 3);
  drawHexField64("ALPHA", c.alpha);
  drawHexField64("TEX1", c.tex1);
  drawHexField64("CLAMP", c.clamp);
  drawHexField64("FBA", c.fba);
  ImGui::TreePop();
}

void cell(const char* text) {
  ImGui::TableNextColumn();
  ImGui::TextUnformatted(text);
}

}  // namespace

// The draw state, the privileged registers and the history are separate copies taken one after
// another, so they need not describe the same instant. The widgets work on these copies; only the
// clear and pause controls reach back into the GS.
void drawGsPrivilegedPanel(PS2Runtime& runtime) {
  if (!runtime.gs) return;
  GS& gs = *runtime.gs;
  const GsDebugSnapshot g = gs.getDebugSnapshot();
  const GsPrivilegedCopy p = copyGsPrivileged(runtime.memory.gsPrivilegedRegisters());
  drawSection("GS private registers");
  if (beginDebuggerTable("gspriv", 4)) {
    headers({"Reg", "Hex64", "Dec", "Split"});
    const std::pair<const char*, uint64_t> rows[] = {
        {"PMODE", p.pmode},     {"SMODE2", p.smode2},   {"DISPFB1", p.dispfb1}, {"DISPLAY1", p.display1},
        {"DISPFB2", p.dispfb2}, {"DISPLAY2", p.display2}, {"BGCOLOR", p.bgcolor}, {"CSR", p.csr},
        {"IMR", p.imr},         {"BUSDIR", p.busdir},   {"SIGLBLID", p.siglblid}};
    for (const auto& [name, value] : rows) {
      ImGui::TableNextRow();
      cell(name);
      ImGui::TableNextColumn();
      ImGui::Text("0x%016llX", (unsigned long long)value);
      ImGui::TableNextColumn();
      ImGui::Text("%llu", (unsigned long long)value);
      ImGui::TableNextColumn();
      // The narrowing cast keeps the low 32 bits: 0x0000000200000001 shows lo=0x00000001
      // hi=0x00000002. The split helps with registers such as DISPLAY1, whose fields lie in both
      // halves.
      ImGui::Text("lo=0x%08X hi=0x%08X", uint32_t(value), uint32_t(value >> 32));
    }
    ImGui::EndTable();
  }
  drawSection("GS draw state");
  ImGui::Text("PRIM type=%s iip=%u tme=%u fge=%u abe=%u aa1=%u fst=%u ctxt=%u fix=%u", gsPrimitiveName(g.prim), g.iip,
              g.tme, g.fge, g.abe, g.aa1, g.fst, g.ctxt, g.fix);
  ImGui::Text("TEXA ta0=0x%02X aem=%u ta1=0x%02X | TEXCLUT cbw=%u cou=%u cov=%u", g.ta0, g.aem, g.ta1, g.texclut.cbw,
              g.texclut.cou, g.texclut.cov);
  // Refers into the local snapshot g, so it stays valid and unchanged to the end of the function.
  const GsTransferSetup& t = g.transfer;
  ImGui::Text("BITBLT sbp=%u sbw=%u spsm=0x%02X dbp=%u dbw=%u dpsm=0x%02X", t.sbp, t.sbw, t.spsm, t.dbp, t.dbw, t.dpsm);
  ImGui::Text("TRXPOS ss=(%u,%u) ds=(%u,%u) dir=%u | TRXREG %ux%u TRXDIR=%u copied=%u/%u at=(%u,%u)", t.ssax, t.ssay,
              t.dsax, t.dsay, t.dir, t.rrw, t.rrh, g.transferXdir, g.transferPixelsDone, g.transferTotalPixels,
              g.transferX, g.transferY);
  ImGui::Text(
      "Host presentation: has=%u size=%ux%u displayFbp=%u sourceFbp=%u preferred=%u lastDisplayBaseBytes=0x%08X "
      "localToHostPending=%zu",
      g.presentedHasFrame, g.presentedWidth, g.presentedHeight, g.presentedDisplayFbp, g.presentedSourceFbp,
      g.presentedPreferred, g.lastDisplayBaseBytes, size_t(g.localToHostPending));
  ImGui::Text("Preferred source: has=%u frame fbp=%u fbw=%u psm=0x%02X destFbp=%u", g.preferredValid, g.preferredTbp0,
              g.preferredTbw, g.preferredPsm, g.preferredDestFbp);
  drawGsContextLines("Context 0", g.contexts[0]);
  drawGsContextLines("Context 1", g.contexts[1]);

  drawSection("GS history");
  // The checkbox below needs a bool it can write to, so it edits this local value, and the GS is
  // told through its setter when the box changes.
  bool paused = gs.isDebugHistoryPaused();
  std::vector<GsDebugHistoryEntry> history = gs.getDebugHistory();
  // The 512 is fixed text in the format string, not a value read from the GS; a change of the
  // ring's size has to be repeated here.
  ImGui::Text("Ring entries: %zu / 512%s", history.size(), paused ? " (paused)" : "");
  ImGui::SameLine();
  if (ImGui::Button("Clear GS history")) {
    gs.clearDebugHistory();
    // The local copy is emptied too, otherwise the frame number, the dump and the table below
    // would still use the cleared entries for the rest of this frame.
    history.clear();
  }
  // Has to follow the clear button, so that it is worked out from the list the rest of the panel
  // uses. It goes into the dump's file name and is passed on to the dump and its filters.
  const uint32_t latest = latestHistoryFrame(history);
  ImGui::SameLine();
  if (ImGui::Checkbox("Pause capture", &paused)) gs.setDebugHistoryPaused(paused);
  ImGui::SameLine();
  if (ImGui::Button("Dump GS TXT")) {
    gsTab.lastDumpError.clear();
    // The dump reuses this frame's g and history, the ones on screen, but copies the privileged
    // registers anew at the click. Both helpers receive the error string to fill in; an empty path
    // means that there is nowhere to write.
    const std::filesystem::path path = debugDumpPath("gs_history", latest, gsTab.lastDumpError);
    if (path.empty()) {
      gsTab.lastDumpPath.clear();
    } else if (dumpGsState(path, copyGsPrivileged(runtime.memory.gsPrivilegedRegisters()), g, history,
                           gsTab.currentFrameOnly, gsTab.drawsOnly, latest, gsTab.lastDumpError)) {
      gsTab.lastDumpPath = path.string();
      // The clipboard gets the path of the file, not its contents.
      ImGui::SetClipboardText(gsTab.lastDumpPath.c_str());
    } else {
      gsTab.lastDumpPath.clear();
    }
  }
  // paused already holds the checkbox's new value, so this note reacts in the frame of the click,
  // while the "(paused)" drawn above it follows one frame later.
  if (paused) {
    ImGui::SameLine();
    ImGui::TextDisabled("history capture stopped");
  }
  ImGui::Checkbox("Current frame only", &gsTab.currentFrameOnly);
  ImGui::SameLine();
  ImGui::Checkbox("Draws only", &gsTab.drawsOnly);
  if (!gsTab.lastDumpPath.empty()) ImGui::TextDisabled("Last dump copied to clipboard: %s", gsTab.lastDumpPath.c_str());
  if (!gsTab.lastDumpError.empty())
    ImGui::TextColored(ImVec4(1.0f, 0.35f, 0.35f, 1.0f), "Dump failed: %s", gsTab.lastDumpError.c_str());

  // The table is the last item of the panel, so returning early when it isn't shown skips nothing
  // else.
  if (!beginDebuggerTable("gs_history", 16, 260, true)) return;
  headers({"Seq", "Frame", "Tick", "Kind", "Prim", "Ctx", "FBP/PSM", "ZBP/PSM", "TEST", "ALPHA", "TEX0", "XY", "Z", "A",
           "GIF/REG/XFER", "Present"});
  // One buffer serves the last two columns of each row: it is drawn before it is written again,
  // and snprintf cuts longer text to 159 characters plus the terminator.
  char text[160];
  // The filter returns pointers to entries, so history must not be changed or cleared while this
  // loop runs.
  for (const GsDebugHistoryEntry* e : filteredHistory(history, gsTab.currentFrameOnly, gsTab.drawsOnly)) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::Text("%llu", (unsigned long long)e->sequence);
    ImGui::TableNextColumn();
    ImGui::Text("%u", e->frame);
    ImGui::TableNextColumn();
    ImGui::Text("%llu", (unsigned long long)e->vsync);
    cell(gsTransferKindName(uint8_t(e->kind)));
    cell(gsPrimitiveName(e->prim));
    ImGui::TableNextColumn();
    ImGui::Text("%u", unsigned(e->ctxt != 0));
    ImGui::TableNextColumn();
    ImGui::Text("%u/%u/0x%02X", e->frameRegister.fbp, e->frameRegister.fbw, e->frameRegister.psm);
    ImGui::TableNextColumn();
    ImGui::Text("%u/0x%02X m=%u", e->zbuf.zbp, e->zbuf.zpsm, unsigned(e->zbuf.zmsk));
    cell(testWordFields(e->test).c_str());
    ImGui::TableNextColumn();
    ImGui::Text("0x%016llX", (unsigned long long)e->alpha);
    ImGui::TableNextColumn();
    // The size is two to the power of tw and th: tw=8 and th=7 print as 256x128.
    ImGui::Text("tbp=%u psm=0x%02X %ux%u cbp=%u cpsm=0x%02X", e->tex0.tbp0, e->tex0.psm, 1u << e->tex0.tw,
                1u << e->tex0.th, e->tex0.cbp, e->tex0.cpsm);
    // Both branches fill exactly three columns, XY, Z and A. A branch with fewer would shift the
    // two columns after it to the left.
    if (e->kind == GsHistoryKind::Draw) {
      ImGui::TableNextColumn();
      ImGui::Text("%.1f..%.1f / %.1f..%.1f", e->xMin, e->xMax, e->yMin, e->yMax);
      ImGui::TableNextColumn();
      ImGui::Text("%.0f..%.0f", e->zMin, e->zMax);
      ImGui::TableNextColumn();
      ImGui::Text("%u..%u", e->aMin, e->aMax);
    } else {
      cell("-");
      cell("-");
      cell("-");
    }
    switch (e->kind) {
      case GsHistoryKind::GifTag:
        std::snprintf(text, sizeof text, "%s nloop=%u nreg=%u size=%u", gifPathModeName(e->flg), e->nloop, e->nreg,
                      e->bytes);
        break;
      case GsHistoryKind::RegisterWrite:
        std::snprintf(text, sizeof text, "%s(0x%02X)=0x%016llX", gsRegisterName(e->reg), e->reg,
                      (unsigned long long)e->value);
        break;
      case GsHistoryKind::Transfer:
        std::snprintf(text, sizeof text, "TRXDIR=%u %ux%u pix=%u sbp=%u dbp=%u", e->transferXdir, e->transfer.rrw,
                      e->transfer.rrh, e->transferTotalPixels, e->transfer.sbp, e->transfer.dbp);
        break;
      // Kinds without a case of their own, Draw and Present among them, show a dash here; the
      // details of Present go into the last column.
      default:
        std::snprintf(text, sizeof text, "-");
    }
    cell(text);
    if (e->kind == GsHistoryKind::Present)
      std::snprintf(text, sizeof text, "%ux%u display=%u source=%u pref=%u", e->width, e->height, e->displayFbp,
                    e->sourceFbp, unsigned(e->preferred));
    else
      std::snprintf(text, sizeof text, "-");
    cell(text);
  }
  ImGui::EndTable();
}

}  // namespace velk::debug
