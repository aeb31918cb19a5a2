#pragma once
// Every setting as one "section.key=value" line, in the order LoadConfig()
// reads them: global keys, then link%d, menu%d, gamePic%d and
// gamebutton%d records. Examples: "global.connectPort=9027",
// "link3.url=_blank", "gamebutton1.color=16777215", "global.tipmsg1=",
// "global.edgeImage1=9". Flags print as 1 or 0, colours as unsigned decimal.
// Used by `launcher-pack --dump`.

#include <string>
#include <vector>

#include "config/config_records.h"

namespace config {

std::vector<std::string> DumpSettings(const ConfigSettings& s);

}  // namespace config
