#include "flash/movie_loading.h"

#include <cstdio>

#include "app/package_loaders.h"
#include "flash/shockwave_flash.h"
#include "platform/messages.h"

namespace flash {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The whole file as raw bytes; false when it cannot be opened, is empty,
// cannot be read whole or does not fit a stream.
bool ReadMovieFile(const std::string& path, std::vector<uint8_t>& bytes) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return false;
  const long length = std::ftell(file.get());
  if (length <= 0 || static_cast<unsigned long>(length) > FlashMemoryStream::kMaxMovieSize) {
    return false;
  }
  if (std::fseek(file.get(), 0, SEEK_SET) != 0) return false;
  bytes.resize(static_cast<size_t>(length));
  return std::fread(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
}

}  // namespace

bool LoadGameMovie(CShockwaveFlash* control, const std::string& path) {
  std::vector<uint8_t> movie;
  if (!ReadMovieFile(path, movie)) return false;
  FlashMemoryStream stream(movie.data(), static_cast<uint32_t>(movie.size()));

  IPersistStreamInit* persist = control ? control->GetPersistStreamInit() : nullptr;
  if (!persist) return false;
  persist->InitNew();
  persist->Load(&stream);  // a movie the player refuses leaves the control empty
  control->Play();
  control->ShowWindow(platform::kSwShow);
  control->DisableLocalSecurity();
  return true;
}

bool OpenMovieEntry(const LauncherConfig& config, const std::string& name,
                    std::vector<uint8_t>& buffer, std::unique_ptr<FlashMemoryStream>& stream) {
  std::optional<std::vector<uint8_t>> entry = app::ReadEntryOrReport(config, name);
  if (!entry) return false;
  // Zip entries here are far below 4 GiB; one that is not is not a movie.
  if (entry->size() > FlashMemoryStream::kMaxMovieSize) return false;
  buffer = std::move(*entry);
  stream = std::make_unique<FlashMemoryStream>(buffer.data(), static_cast<uint32_t>(buffer.size()));
  return true;
}

bool LoadMovieFromPackage(const LauncherConfig& config, CShockwaveFlash* control,
                          const char* entry_name) {
  if (!control || !entry_name || !*entry_name) return false;
  IPersistStreamInit* persist = control->GetPersistStreamInit();
  if (!persist) return false;
  std::vector<uint8_t> buffer;
  std::unique_ptr<FlashMemoryStream> stream;
  if (!OpenMovieEntry(config, entry_name, buffer, stream)) return false;
  persist->InitNew();
  persist->Load(stream.get());
  control->Play();
  control->ShowWindow(platform::kSwShow);
  return true;
}

}  // namespace flash
