// Replays the inputs kept from fuzzing (tests/<library>/fuzz-regressions/,
// one folder per fuzz target) through the same checks the fuzz targets run,
// so an input that once failed keeps passing in every normal and sanitizer
// build.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_inputs.h"

namespace {

using Check = std::string (*)(const uint8_t*, size_t);

// One row per replayed fuzz target. `library` and `target` pick the folder under
// FUZZ_REGRESSIONS_ROOT. `check` gets the raw bytes and returns a string; the test treats an empty
// string as a pass and prints any other text as the failure message.
struct tagFuzzTarget {
  const char* library;  // tests/<library>/fuzz-regressions/
  const char* target;   // the fuzz target's name and folder
  Check check;
};

class FuzzRegressionTest : public testing::TestWithParam<tagFuzzTarget> {};

TEST_P(FuzzRegressionTest, EveryKeptInputPasses) {
  // For example, {"fileserver", "session_frames"} gives
  // FUZZ_REGRESSIONS_ROOT/fileserver/fuzz-regressions/session_frames.
  const std::filesystem::path folder = std::filesystem::path(FUZZ_REGRESSIONS_ROOT) /
                                       GetParam().library / "fuzz-regressions" / GetParam().target;
  // ASSERT stops the test here, so a missing or misnamed folder fails instead of replaying
  // nothing.
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  size_t inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // Subfolders and other non-regular entries are skipped and not counted.
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    // Binary mode with istreambuf_iterator keeps every byte as stored, including NULs and line
    // endings.
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The file name is streamed so a failure names the input that caused it.
    EXPECT_EQ(GetParam().check(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "")
        << entry.path().filename();
    ++inputs;
  }
  // An empty folder fails, so a target whose inputs were all removed does not pass unnoticed.
  EXPECT_GT(inputs, 0u) << "no inputs in " << folder;
}

INSTANTIATE_TEST_SUITE_P(
    Targets, FuzzRegressionTest,
    testing::Values(
        tagFuzzTarget{"fileserver", "session_frames", fuzz_inputs::CheckSessionFrames},
        tagFuzzTarget{"fileserver", "hash_dictionary", fuzz_inputs::CheckHashDictionary},
        tagFuzzTarget{"fileserver", "key_file", fuzz_inputs::CheckKeyFile},
        tagFuzzTarget{"fileserver", "websocket_frames", fuzz_inputs::CheckWebSocketFrames},
        tagFuzzTarget{"config", "settings_file", fuzz_inputs::CheckSettingsFile},
        tagFuzzTarget{"config", "zip_archive", fuzz_inputs::CheckZipArchive},
        tagFuzzTarget{"config", "package_finder", fuzz_inputs::CheckPackageFinder},
        tagFuzzTarget{"update", "start_data", fuzz_inputs::CheckStartData},
        tagFuzzTarget{"update", "version_file", fuzz_inputs::CheckVersionFile},
        tagFuzzTarget{"update", "update_key", fuzz_inputs::CheckUpdateKey},
        tagFuzzTarget{"flash", "invoke_from_movie", fuzz_inputs::CheckInvokeFromMovie},
        tagFuzzTarget{"flash", "invoke_to_movie", fuzz_inputs::CheckInvokeToMovie},
        tagFuzzTarget{"gamewindow", "ip_echo", fuzz_inputs::CheckIpEcho}),
    [](const testing::TestParamInfo<tagFuzzTarget>& info) {
      // Each test is named after its target. gtest needs these names to be unique and made of
      // letters, digits and underscores; every target listed here meets that.
      return std::string(info.param.target);
    });

}  // namespace
