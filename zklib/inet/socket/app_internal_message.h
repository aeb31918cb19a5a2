#pragma once
// tagAppInternalMessage: a message posted to a work socket and handled on
// its data thread in the next work pass.

#include <cstdint>

namespace zklib::inet::socket {

struct tagAppInternalMessage {
  uint32_t number = 0;
  uint32_t reserved = 0;  // not passed on
  uint32_t params[8] = {};
};

}  // namespace zklib::inet::socket
