#pragma once
// cdn-publish: prepares a folder of game files for the content-delivery
// server. It writes, into the folder,
//  - the dictionary file: one record per game file (names relative, "/"
//    separated) with the check value the launcher computes for it;
//  - the dictionary archive: a zip holding the dictionary file, deflated,
//    under the dictionary file's name;
//  - the key file: "<check value of the game frame movie> <check value of
//    the dictionary file>".
// Check values come from the launcher's own code, so a folder published
// with the launcher's "suffix" setting is served from the cache once cached.

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "fileserver/check_value.h"
#include "fileserver/key_file.h"

namespace cdn_publish {

struct PublishOptions {
  std::string folder;
  std::string swf = "GameFrame.swf";
  std::string dictionary = "hashdict.txt";
  std::string archive = "hashdict.zip";
  std::string key = "hashkey.txt";
  std::string suffix{fileserver::kDefaultSuffixList};
};

struct PublishResult {
  size_t files = 0;                  // records in the dictionary
  fileserver::KeyFileValues key;     // what the key file holds
  std::vector<std::string> skipped;  // files left out, with the reason
};

// Publishes `options.folder`. False with `error` set on failure; outputs
// are replaced atomically, so a failed run leaves earlier ones intact.
bool Publish(const PublishOptions& options, PublishResult& result, std::string& error);

// The command line: cdn-publish FOLDER [--swf NAME] [--dict NAME]
// [--zip NAME] [--key NAME] [--suffix LIST]. Returns the exit status
// (0 done, 1 failed, 2 usage error).
int RunCdnPublish(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace cdn_publish
