/*
 * Stands in for a real raster backend: nothing is drawn, and calls leave their operation name in
 * one ordered list, some with their arguments in a typed list beside it. Answers come from values
 * a test sets beforehand, such as the next frame or the VRAM image. One mutex covers both sides,
 * so a worker thread may record while a test asks for the names or the primitive count. The
 * fixture builds a GS over this backend and empties the lists once initialization is done, so a
 * test sees just what it caused.
 */
#pragma once
// A GSRasterBackend that records every call, for the GS device tests.

#include "gs/gs.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class RecordingBackend final : public GSRasterBackend {
public:
  // One entry of the ordered list. Synchronize alone fills kind, and ClearFramebuffer alone fills
  // colour and context; elsewhere they keep their defaults.
  struct Call {
    Call() = default;
    // Left implicit so that push_back({"Flush"}) can build an entry from a bare name.
    Call(const char* name) : op(name) {}
    std::string op;
    int32_t kind = 0;
    uint32_t colour = 0;
    GSContext context;
  };

  void Initialize(uint8_t* vram, uint32_t bytes) override {
    std::lock_guard<std::mutex> l(m);
    initializedVram = vram;
    initializedBytes = bytes;
    calls.push_back({"Initialize"});
  }
  void Reset() override { log("Reset"); }
  void DrawPrimitive(const GsPrimitive& p) override {
    std::lock_guard<std::mutex> l(m);
    primitives.push_back(p);
    calls.push_back({"DrawPrimitive"});
  }
  void LoadClut(const GsTex0& tex0, const GsTexClut& clut) override {
    std::lock_guard<std::mutex> l(m);
    cluts.push_back({tex0, clut});
    calls.push_back({"LoadClut"});
  }
  void BeginTransfer(const GsTransferSetup& s) override {
    std::lock_guard<std::mutex> l(m);
    transfers.push_back(s);
    calls.push_back({"BeginTransfer"});
  }
  void WriteTransferData(const uint8_t* data, uint32_t bytes) override {
    std::lock_guard<std::mutex> l(m);
    // Copies the bytes, so the record outlives the caller's buffer.
    transferData.emplace_back(data, data + bytes);
    calls.push_back({"WriteTransferData"});
  }
  void Flush() override { log("Flush"); }
  void TextureFlush() override { log("TextureFlush"); }
  void Synchronize(int32_t kind) override {
    std::lock_guard<std::mutex> l(m);
    Call c{"Synchronize"};
    c.kind = kind;
    calls.push_back(c);
  }
  GsDisplayFrame* ScanOutFrame(GsDisplayFrame* out, const GsDisplayRequest& request) override {
    std::lock_guard<std::mutex> l(m);
    requests.push_back(request);
    calls.push_back({"ScanOutFrame"});
    *out = nextFrame;
    return out;
  }
  bool ClearFramebuffer(const GSContext& context, uint32_t colour) override {
    std::lock_guard<std::mutex> l(m);
    Call c{"ClearFramebuffer"};
    c.colour = colour;
    c.context = context;
    calls.push_back(c);
    return true;
  }
  // Leaves no entry in calls, as does GetTransferState, so ops() shows neither.
  uint32_t ConsumeLocalToHostBytes(uint8_t*, uint32_t) override { return 0; }
  // Returns how many primitives were drawn so far: a read that sees queued
  // drawing returns the full count.
  uint32_t ReadVram(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {
    std::lock_guard<std::mutex> l(m);
    calls.push_back({"ReadVram"});
    return static_cast<uint32_t>(primitives.size());
  }
  void WriteVram(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { log("WriteVram"); }
  void CopyVram(std::vector<uint8_t>& out) override {
    std::lock_guard<std::mutex> l(m);
    out = vramImage;
    calls.push_back({"CopyVram"});
  }
  GsTransferState* GetTransferState(GsTransferState* out) override {
    *out = GsTransferState{};
    return out;
  }

  std::vector<std::string> ops() {
    std::lock_guard<std::mutex> l(m);
    std::vector<std::string> r;
    for (auto& c : calls) r.push_back(c.op);
    return r;
  }
  size_t primitiveCount() {
    std::lock_guard<std::mutex> l(m);
    return primitives.size();
  }
  // Empties the recorded lists only: nextFrame, vramImage and the initialized values stay.
  // ReadVram counts from 0 again afterwards.
  void clear() {
    std::lock_guard<std::mutex> l(m);
    calls.clear();
    primitives.clear();
    cluts.clear();
    transfers.clear();
    transferData.clear();
    requests.clear();
  }

  // Not recursive: a method that already holds it must push to calls itself, since log() would
  // lock it again. Reading the public lists directly takes no lock, so do that only while no other
  // thread calls the backend.
  std::mutex m;
  std::vector<Call> calls;
  std::vector<GsPrimitive> primitives;
  std::vector<std::pair<GsTex0, GsTexClut>> cluts;
  std::vector<GsTransferSetup> transfers;
  std::vector<std::vector<uint8_t>> transferData;
  std::vector<GsDisplayRequest> requests;
  GsDisplayFrame nextFrame;
  std::vector<uint8_t> vramImage;
  uint8_t* initializedVram = nullptr;
  uint32_t initializedBytes = 0;

private:
  void log(const char* op) {
    std::lock_guard<std::mutex> l(m);
    calls.push_back({op});
  }
};

// A GS bound to a recording backend and a synthetic privileged block, with
// GIF packets parsed on the caller's thread unless a test says otherwise.
struct GsFixture {
  GsFixture() {
    auto backend = std::make_unique<RecordingBackend>();
    // Taken before the move, as the GS owns the backend from then on; the pointer is valid only
    // while the GS keeps that backend.
    recorder = backend.get();
    gs = std::make_unique<GS>(std::move(backend));
    gs->setGifMode(GsGifMode::Synchronous);
    vram.assign(kGsVramBytes, 0);
    gs->initialize(vram.data(), kGsVramBytes, privileged);
    recorder->clear();
  }
  uint64_t privileged[kGsPrivSlotCount] = {};
  std::vector<uint8_t> vram;
  RecordingBackend* recorder = nullptr;
  // Declared last so it is destroyed first, while the vram and privileged block it was given still
  // exist.
  std::unique_ptr<GS> gs;
};
