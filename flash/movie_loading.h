#pragma once
// Loading a movie into a movie control from memory: the game movie from a
// file, the launcher movie from the configuration package. Both go through
// the control's persistence face with a FlashMemoryStream; the control keeps
// its own copy, so the bytes are freed as soon as Load has returned.
//
// Thread: user-interface thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/launcher_config.h"
#include "flash/flash_memory_stream.h"

namespace flash {

class CShockwaveFlash;

// Reads the movie file at `path` whole, loads it into `control`, starts it,
// shows the control and disables its local security. False, silently, when
// the file cannot be opened, is empty, cannot be read whole or is too big
// for the stream, or when the control has no persistence face (not
// created).
bool LoadGameMovie(CShockwaveFlash* control, const std::string& path);

// Extracts the package entry `name` into `buffer` and makes `stream` a
// FlashMemoryStream over it (`buffer` must outlive the stream). An absent
// entry is reported ("读取图片失败" / "启动失败") and gives false.
bool OpenMovieEntry(const LauncherConfig& config, const std::string& name,
                    std::vector<uint8_t>& buffer, std::unique_ptr<FlashMemoryStream>& stream);

// Loads the package entry `entry_name` ("config/launcher.swf") into
// `control`, starts it and shows the control. False without a control, a
// name or a created control (silent), or when the entry is absent
// (reported by OpenMovieEntry).
bool LoadMovieFromPackage(const LauncherConfig& config, CShockwaveFlash* control,
                          const char* entry_name);

}  // namespace flash
