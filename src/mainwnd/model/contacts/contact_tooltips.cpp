/*
 * Builds tooltip markup as a bold first line with optional lines below it. Names and descriptions
 * pass through EscapeTooltipText before they are joined, so only the tags written here act as
 * markup.
 */
#include "mainwnd/model/contacts/contact_tooltips.h"

#include "controls/model/markup/html_markup.h"
#include "core/string_table.h"
#include "mainwnd/model/contacts/contact_rules.h"

namespace mainwnd {

std::string ContactTooltipMarkup(const std::string& display_name, const std::string& user_name,
                                 const std::string& status) {
    std::string text = "<b>" + EscapeTooltipText(display_name) + "</b>";
    if (!user_name.empty() && user_name != display_name) text += "<br>" + EscapeTooltipText(user_name);
    // An empty status is looked up as "0000"; a look whose string_id is 0 adds no line.
    const StatusLook look = HeaderStatusLook(status.empty() ? "0000" : status);
    if (look.string_id) text += "<br>" + std::string(LoadTarvoString(look.string_id));
    return text;
}

std::string AlbumTooltipMarkup(const std::string& name, const std::string& description) {
    std::string text = "<b>" + EscapeTooltipText(name) + "</b>";
    if (!description.empty()) text += "<br>" + EscapeTooltipText(description);
    return text;
}

}  // namespace mainwnd
