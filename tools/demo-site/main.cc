// demo-site: the game site, content-delivery server and update server of
// the demo, on one loopback port.

#include <iostream>

#include "tools/demo-site/demo_site.h"

int main(int argc, char** argv) {
  return demo_site::RunDemoSite(argc, argv, std::cout, std::cerr);
}
