// A probe module on the IOP machine behind a facade over a fake host that
// serves its file from host0:, and the probe's report as its RPC server
// answers it (tests/iop/irx/probe_report.h).
#pragma once

#include "fake_host.h"
#include "host_file.h"

#include "iop/iop_facade.h"
#include "iop/iop_timers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A fake host with files: "host0:<name>" is the file of that name.
struct FileHost : FakeIopHost {
  std::map<std::string, std::vector<uint8_t>> files;
  std::map<uint64_t, const std::vector<uint8_t>*> open;
  std::string resolveHostPath(std::string_view path) override { return std::string(path); }
  uint64_t openFile(std::string_view path) override {
    const auto found = files.find(std::string(path));
    if (found == files.end()) return 0;
    const uint64_t handle = open.size() + 1;
    open[handle] = &found->second;
    return handle;
  }
  bool fileSize(uint64_t handle, uint64_t& size) override {
    size = open.count(handle) ? open[handle]->size() : 0;
    return open.count(handle) != 0;
  }
  bool readFile(uint64_t handle, uint64_t offset, void* destination, uint64_t length, uint64_t& bytesRead) override {
    bytesRead = 0;
    if (!open.count(handle)) return false;
    const auto& bytes = *open[handle];
    if (offset > bytes.size()) return false;
    bytesRead = std::min<uint64_t>(length, bytes.size() - offset);
    std::memcpy(destination, bytes.data() + offset, bytesRead);
    return true;
  }
  void closeFile(uint64_t handle) override { open.erase(handle); }
};

// A probe module loaded from host0:<name>, whose RPC server of `sid` answers
// its report.
struct Probe {
  FileHost host;
  std::unique_ptr<IopFacade> iop;
  uint32_t sid;
  std::vector<uint32_t> report = std::vector<uint32_t>(64, 0);

  Probe(const char* name, const char* file, uint32_t sid) : sid(sid) {
    host.files[std::string("host0:") + name] = readHostFile(file);
    iop = std::make_unique<IopFacade>(host);
  }
  bool ask() {
    velk::iop::IopRpcRequest call;
    call.sid = sid;
    call.receiveAddress = FakeIopHost::kBase;
    call.receiveSize = 256;
    if (!iop->callRpc(call).handled) return false;
    for (int i = 0; i < 64; ++i) report[i] = host.word(FakeIopHost::kBase + 4 * i);
    return true;
  }
  // Advances the IOP an eighth of a frame at a time until the report's first
  // word is `done` (five frames of EE time are far more than a probe needs).
  bool runUntil(uint32_t done) {
    for (int step = 0; step < 5 * 8 && !(ask() && report[0] == done); ++step)
      iop->advance(velk::iop::kIopFrameCycles);
    return report[0] == done;
  }
};
