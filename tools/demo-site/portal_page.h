#pragma once
// The demo operator's launcher page: what the launcher window's html area
// shows. A game portal in miniature (news, server list, a big "start game"
// link), plain HTML and CSS sized for a 920 x 470 area without scroll bars,
// with nothing fetched from elsewhere. Every address in it is a path on the
// same server, so the page works on any address and port.
//
// The start links lead to the game path with "?server=N": they carry the
// launcher's game marker (the game path), so the launcher takes such an
// address as the game address.

#include <string>
#include <string_view>

namespace demo_site {

inline constexpr char kPortalPath[] = "/portal/";
inline constexpr char kPortalStylePath[] = "/portal/portal.css";
// The server the big start link enters.
inline constexpr int kPortalRecommendedServer = 12;

// The page, its start links on `game_path` (HTML-escaped).
std::string PortalPage(std::string_view game_path);
std::string_view PortalStyle();

}  // namespace demo_site
