// The texts of the read-only viewers: shipped documents, the page for one that cannot be
// reached, and the acknowledgements of the works this build links (the libraries named in the build's
// dependency files, and the ones they bring in that carry their own notices), one line each.
// A library added to or removed from the build changes this list too.
//
// Threading: any thread (immutable). Ownership: static.
#pragma once

#include <string>
#include <vector>

namespace dialogs {

// "Tarvo is a trademark of Qarn." and the sentence that leads the list.
const char* AcknowledgementTrademarkLine();
const char* AcknowledgementIntro();
const std::vector<std::string>& AcknowledgementLines();

// The text of a document shipped with the program: the page `page_id` compiled into it when
// there is one, else the file `file_name` in the program's folder; "" when neither can be read.
std::string LoadShippedDocument(int page_id, const std::string& file_name);

// The page a viewer shows in place of a web page that could not be loaded (the web engine's
// own error page would show the raw resolver message): what was asked for, its address and
// the cause, each escaped.
std::string UnreachablePageHtml(const std::string& title, const std::string& url, const std::string& cause);

}  // namespace dialogs
