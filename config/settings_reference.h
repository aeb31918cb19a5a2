#pragma once
// The settings reference (docs/settings.md), generated from the launcher's
// own settings reader so it is never written twice: every key LoadConfig()
// reads, in its reading order, with the type, field width and default the
// reader itself shows when probed, and the key's meaning from one table
// beside it. `launcher-pack --settings-reference` prints it; the build
// target settings_reference writes docs/settings.md, and a test fails when
// the committed file differs.

#include <string>

namespace config {

// The reference as Markdown. Keys the reader has but the meaning table
// lacks are listed as "(undocumented)", which the test refuses.
std::string SettingsReference();

}  // namespace config
