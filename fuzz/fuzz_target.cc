// libFuzzer entry of one check of fuzz_inputs.h, chosen at build time
// (FUZZ_CHECK, FUZZ_NAME): see fuzz/CMakeLists.txt.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string fault = fuzz_inputs::FUZZ_CHECK(data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "fuzz_%s: %s\n", FUZZ_NAME, fault.c_str());
    std::abort();
  }
  return 0;
}
