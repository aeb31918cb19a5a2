// launcher-keygen: makes the key pair that signs published launchers.

#include <iostream>

#include "tools/launcher-sign/sign_tools.h"

int main(int argc, char** argv) {
  return launcher_sign::RunKeygen(argc, argv, std::cout, std::cerr);
}
