// launcher-sign: the detached signature of a launcher build.

#include <iostream>

#include "tools/launcher-sign/sign_tools.h"

int main(int argc, char** argv) {
  return launcher_sign::RunSign(argc, argv, std::cout, std::cerr);
}
