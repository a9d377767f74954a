#pragma once
// Internal to velk_host: ALSA's own error printing, held back while SDL looks
// for a sound device.

namespace velk::host {

// On a machine without a sound card, ALSA's library prints its own lines
// ("ALSA lib confmisc.c:855:(parse_card) cannot find card '0'", eight of
// them) on standard error while SDL opens the default device, before the
// program can say in one line that there is no sound. While a QuietAlsaErrors
// lives, ALSA's errors go nowhere; the last one to go puts ALSA's own printer
// back, so that what ALSA reports once sound plays is printed as before.
// libasound is reached by dlopen when it is installed (the one SDL loads, by
// the same name); without it this does nothing. The count of live instances
// is process-wide, guarded by the mutex in alsa_errors.cpp (any thread).
class QuietAlsaErrors {
 public:
  QuietAlsaErrors();
  ~QuietAlsaErrors();
  QuietAlsaErrors(const QuietAlsaErrors&) = delete;
  QuietAlsaErrors& operator=(const QuietAlsaErrors&) = delete;
};

}  // namespace velk::host
