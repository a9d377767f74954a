// red.ini of any text, read as the connection form reads it and written back
// as it saves it: the settings read from the written file are the ones
// written (the form opens again on the host it last connected to), and a
// second save gives the same bytes.
#include "fuzz_support.h"
#include "netplay/guest.h"

using namespace velk::netplay;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const NetplayIniSettings read = parseNetplayIniText(text);
  FUZZ_CHECK(read.port != 0, "a port of 0 is never taken");
  const std::string written = formatNetplayIni(read);
  const NetplayIniSettings again = parseNetplayIniText(written);
  FUZZ_CHECK(again.address == read.address && again.port == read.port,
             "read [" + read.address + "]:" + std::to_string(read.port) + ", read back [" + again.address +
                 "]:" + std::to_string(again.port) + "\n" + written);
  FUZZ_CHECK(formatNetplayIni(again) == written, written);
  return 0;
}
