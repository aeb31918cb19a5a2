// libFuzzer entry: see fuzz_inputs.h.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string fault = fuzz_inputs::CheckWebSocketFrames(data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "fuzz_websocket_frames: %s\n", fault.c_str());
    // Aborting makes libFuzzer save this input as a crash, and the printed line names the property
    // that broke.
    std::abort();
  }
  return 0;
}
