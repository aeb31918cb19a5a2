// launcher-pack: the operator's tool that appends a game's configuration to
// the launcher program (see pack.h and --help).

#include <iostream>

#include "tools/launcher-pack/pack.h"

int main(int argc, char** argv) {
  return launcher_pack::RunLauncherPack(argc, argv, std::cout, std::cerr);
}
