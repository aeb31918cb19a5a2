// cdn-publish: the operator's tool that writes the hash dictionary, its
// archive and the key file for a folder of game files.

#include <iostream>

#include "tools/cdn-publish/publish.h"

int main(int argc, char** argv) {
  return cdn_publish::RunCdnPublish(argc, argv, std::cout, std::cerr);
}
