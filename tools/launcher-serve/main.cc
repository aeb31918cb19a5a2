// launcher-serve: the launcher's local file server as a stand-alone
// program.

#include <iostream>

#include "tools/launcher-serve/serve.h"

int main(int argc, char** argv) {
  return launcher_serve::RunLauncherServe(argc, argv, std::cout, std::cerr);
}
