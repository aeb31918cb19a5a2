// Micro-benchmarks of the file server's hot paths: check values against
// plain zlib and libdeflate crc32, loading and querying a dictionary of 100 000 names, and
// frame parsing.

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fileserver/check_value.h"
#include "fileserver/hash_dictionary.h"
#include "fileserver/session_codec.h"
#include "tests/fileserver/session_test_client.h"
#include "zklib/inet/socket/recv_buffer.h"
#include "zklib/inet/socket/send_packet_pool.h"
#include "zklib/scramble.h"

namespace {

// The load benchmark treats any other dictionary size as a failed load.
constexpr int kDictionaryNames = 100000;

// A scratch folder for the files the benchmarks read, removed at exit.
const std::filesystem::path& ScratchFolder() {
  // This local static is built on first use and destroyed at program exit, which removes the
  // folder. The process id in the name keeps concurrent runs apart.
  static const struct Scratch {
    std::filesystem::path path;
    Scratch() {
      path = std::filesystem::temp_directory_path() /
             ("fileserver_microbench." + std::to_string(::getpid()));
      std::filesystem::create_directories(path);
    }
    ~Scratch() {
      // The error_code overload keeps a failed removal from throwing out of a destructor.
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } scratch;
  return scratch.path;
}

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  // A fixed-seed linear congruential sequence gives every run and every benchmark the same bytes.
  // Each byte is taken from bits 16 to 23, whose period is longer than that of the low bits.
  uint32_t x = 12345;
  for (auto& b : bytes) {
    x = x * 1103515245 + 12345;
    b = static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}

void WriteFile(const std::filesystem::path& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::string DictionaryName(int i) {
  char name[64];
  // i % 500 spreads the names over 500 folders; i = 1234 gives
  // "assets/part234/resource_001234.swf".
  std::snprintf(name, sizeof name, "assets/part%03d/resource_%06d.swf", i % 500, i);
  return name;
}

// A dictionary file of 100 000 names, written once.
const std::string& DictionaryFile() {
  // The lambda runs once, on first call, so every benchmark that uses the dictionary shares the
  // same file.
  static const std::string path = [] {
    std::string records;
    for (int i = 0; i < kDictionaryNames; ++i)
      fileserver::HashDictionary::AppendRecord(records, DictionaryName(i), i * 7919);
    const std::filesystem::path file = ScratchFolder() / "hashdict.txt";
    WriteFile(file, records.data(), records.size());
    return file.string();
  }();
  return path;
}

void BM_ZlibCrc32(benchmark::State& state) {
  const std::vector<uint8_t> bytes = Pattern(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(crc32_z(0, bytes.data(), bytes.size()));
  // Bytes per iteration times iterations lets the framework report throughput.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
// The sizes are 4 KiB, 64 KiB and 1 MiB, matching the two library baselines above.
BENCHMARK(BM_ZlibCrc32)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);

void BM_LibdeflateCrc32(benchmark::State& state) {
  const std::vector<uint8_t> bytes = Pattern(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(libdeflate_crc32(0, bytes.data(), bytes.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_LibdeflateCrc32)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);

void BM_CheckValueOfBuffer(benchmark::State& state) {
  const std::vector<uint8_t> bytes = Pattern(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        fileserver::CheckValueOfBuffer(fileserver::CheckKind::kCrc, bytes.data(), bytes.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CheckValueOfBuffer)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);

// A cached (scrambled) file, streamed from the page cache.
void BM_CheckValueOfCachedFile(benchmark::State& state) {
  std::vector<uint8_t> bytes = Pattern(static_cast<size_t>(state.range(0)));
  // At most kScrambledPrefix leading bytes are scrambled, giving the file the form of a cached
  // one. It is written once before timing, so each iteration reads it from the page cache.
  zklib::ScrambleBuffer(bytes.data(), std::min(bytes.size(), zklib::kScrambledPrefix));
  const std::filesystem::path file =
      ScratchFolder() / ("cached" + std::to_string(state.range(0)) + ".swf");
  WriteFile(file, bytes.data(), bytes.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        fileserver::ComputeFileCheckValue(file.string(), fileserver::CheckKind::kCrc, true));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CheckValueOfCachedFile)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);

void BM_LoadDictionary100k(benchmark::State& state) {
  const std::string& path = DictionaryFile();
  for (auto _ : state) {
    fileserver::HashDictionary dictionary;
    // A failed or short load stops the benchmark with an error instead of timing a partial load.
    if (!dictionary.LoadFile(path) || dictionary.Size() != kDictionaryNames) {
      state.SkipWithError("dictionary did not load");
      break;
    }
    benchmark::DoNotOptimize(dictionary.Size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kDictionaryNames);
}
BENCHMARK(BM_LoadDictionary100k)->Unit(benchmark::kMillisecond);

void BM_DictionaryLookup(benchmark::State& state) {
  fileserver::HashDictionary dictionary;
  dictionary.LoadFile(DictionaryFile());
  std::vector<std::string> names;
  // i * 97 for i below 1024 reaches at most 99231, so the 1024 names are distinct and spread
  // across the whole dictionary.
  for (int i = 0; i < 1024; ++i) names.push_back(DictionaryName(i * 97 % kDictionaryNames));
  size_t i = 0;
  // Masking with 1023 cycles through the 1024 names without a division, which works because 1024
  // is a power of two.
  for (auto _ : state) benchmark::DoNotOptimize(dictionary.Find(names[i++ & 1023]));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DictionaryLookup);

// Frames arriving in 4 KB reads, as from a pipelining client, through the
// session codec; every field of command 2 is read, as the file server does,
// without replying.
void BM_ParseGetFileFrames(benchmark::State& state) {
  constexpr int kFrames = 1000;
  std::string batch;
  for (int i = 0; i < kFrames; ++i)
    batch += fileserver::EncodeGetFile(i, 2, 3, "tag", DictionaryName(i));
  size_t frames = 0;
  zklib::inet::socket::CSendPacketPool pool;
  fileserver::SessionCodec codec(pool, nullptr,
                                 {&fileserver::IsConnectionMagic, [] {},
                                  [&frames](uint8_t, fileserver::PacketReader& reader) {
                                    // The fields are read in order, three 32-bit values and then
                                    // two strings into 128-byte buffers, and summed so the reads
                                    // are not optimized away.
                                    uint32_t sum =
                                        reader.ReadU32() + reader.ReadU32() + reader.ReadU32();
                                    char tag[128];
                                    char name[128];
                                    sum += reader.ReadString(tag, sizeof tag);
                                    sum += reader.ReadString(name, sizeof name);
                                    benchmark::DoNotOptimize(sum);
                                    ++frames;
                                  }});
  zklib::inet::socket::tagRecvBuffer input;
  // The connection magic is decoded once before timing, so the timed loop sees only command
  // frames.
  input.Append("QZQK", 4, 8192);
  codec.Decode(input);
  input.Compact();
  constexpr size_t kRead = 4096;
  for (auto _ : state) {
    // With 4096-byte chunks, frames straddle chunk edges, so a frame cut at one edge must be
    // completed by the next Decode.
    for (size_t at = 0; at < batch.size(); at += kRead) {
      const std::string_view chunk = std::string_view(batch).substr(at, kRead);
      input.Append(chunk.data(), static_cast<int32_t>(chunk.size()), 8192);
      codec.Decode(input);
      input.Compact();
    }
  }
  // Every iteration must deliver exactly 1000 frames; a dropped or unfinished frame flags the run.
  if (frames != static_cast<size_t>(state.iterations()) * kFrames)
    state.SkipWithError("frames were lost");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames);
  // Bytes are counted per iteration as the full batch size.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * batch.size()));
}
BENCHMARK(BM_ParseGetFileFrames);

}  // namespace

// Google Benchmark's macro supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
