// The contact tree's tooltip texts: a contact (display name, user name, status) and a
// contact's album (name, description). Peer-supplied texts are escaped for the tooltip
// markup, so a contact cannot put links or tags into the user's tooltip.
//
// These stand in until the shared item-tooltip texts are in: the pane calls only these two.
//
// Threading: plain functions, any thread.
#pragma once

#include <string>

namespace mainwnd {

std::string ContactTooltipMarkup(const std::string& display_name, const std::string& user_name,
                                 const std::string& status);
std::string AlbumTooltipMarkup(const std::string& name, const std::string& description);

}  // namespace mainwnd
