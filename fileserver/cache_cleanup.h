#pragma once
// Removes the temporary files that writers killed mid-write (kill -9, a
// crash, a power cut) left in the resource cache.
//
// Two writers leave temporaries: the HTTP client's cache writer
// (".NAME.PID-SEQ.tmp", next to any resource) and WriteFileAtomically
// ("NAME.tmp.PID.SEQ", the dictionary and the game frame movie). A
// temporary is removed when the process that wrote it is gone, or when it
// is older than kStaleTempAge; another launcher that shares the cache and
// is writing right now keeps its own. The age rule covers a process id
// that has since been given to an unrelated process: no write takes
// minutes.

#include <chrono>
#include <string>

namespace fileserver {

inline constexpr std::chrono::minutes kStaleTempAge{10};

// Walks `directory` and its subdirectories (links are not followed) and
// removes the leftover temporaries (WriteFileAtomically's only in
// `directory` itself); returns how many. Thread: any.
int RemoveLeftoverTempFiles(const std::string& directory);

// True when `file_name` has the form of one of the two writers'
// temporaries; *pid is the writer's process id.
bool IsLeftoverTempName(const std::string& file_name, long* pid);

}  // namespace fileserver
