// A translated kit program deletes an MPEG handle while another thread waits
// in sceMpegGetPicture on it: the wait ends and the picture call answers
// -425, and the program runs to its end.

#include "e2e_support.h"

#include <velkRuntime/media/mpeg_library.h>
#include <velkRuntime/media/video.h>

namespace {

TEST(MpegDeleteProgram, DeletingAHandleReleasesAWaitingGetPictureWithMinus425) {
  velk::media::installVideoHandlers();
  velk::media::mpegResetAll();
  const E2eRun run = runE2eProgram(TRANSLATED_ELF, 64, [](PS2Runtime&) {});
  const auto& r = run.results;
  ASSERT_GE(r.size(), 9u);
  EXPECT_EQ(r[0], 1) << "sceMpegCreate";
  EXPECT_EQ(r[4], 1) << "the waiter ran before main went on";
  EXPECT_EQ(r[5], 0) << "and was waiting in sceMpegGetPicture";
  EXPECT_EQ(r[6], 0) << "sceMpegDelete";
  EXPECT_EQ(r[7], 1) << "the wait ended";
  EXPECT_EQ(r[2], -425) << "the picture call's answer";
  EXPECT_EQ(r[8], 1) << "main ran to its end";
}

}  // namespace
