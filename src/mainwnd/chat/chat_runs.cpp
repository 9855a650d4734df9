/*
 * Maps each token of a chat text to one run, in order, behind whatever `runs` already holds.
 */
#include "mainwnd/chat/chat_runs.h"

#include "controls/markup/rich_edit.h"
#include "mainwnd/model/chat/chat_tokens.h"

namespace mainwnd {

void AddChatTextRuns(std::string_view text, int max_rich, const std::function<const wxImage*(int bitmap)>& picture,
                     std::vector<RichEditRun>* runs) {
    for (ChatToken& token : TokenizeChatText(text, max_rich)) {
        RichEditRun run;
        if (token.kind == ChatToken::kLink) run.kind = RichEditRun::kLink;
        if (token.kind == ChatToken::kEmoticon) {
            run.kind = RichEditRun::kPicture;
            run.picture = picture(token.bitmap);
        }
        // An emoticon's run keeps its code as text beside the picture. A token of neither special
        // kind keeps the default run kind.
        run.text = std::move(token.text);
        runs->push_back(std::move(run));
    }
}

}  // namespace mainwnd
