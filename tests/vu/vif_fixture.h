#pragma once
// A VIF1 under test: guest memory with a GIF packet queue whose sink records
// every packet that reaches it.

#include "hardware_test_support.h"
#include "vif_test_support.h"

#include <velkRuntime/core/gif_packet_queue.h>
#include <velkRuntime/core/neighbour_services.h>
#include <velkRuntime/core/ps2_memory.h>
#include <velkRuntime/vu/vif_process_state.h>

#include <gtest/gtest.h>

class VifFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    abExperimentMode.store(0);
    resetVifProcessState();  // log budgets and the interrupt history count per process
    vif1StallReset();
    ASSERT_TRUE(memory.initialize());
    attachRecorder();
  }
  void TearDown() override { abExperimentMode.store(0); }
  void attachRecorder() {
    recorder.packets.clear();
    queue.setSink(recorder.sink());
    memory.setGifPacketQueue(&queue);
  }
  PS2Memory memory;
  GifPacketQueue queue;
  hwtest::RecordingSink recorder;
};
