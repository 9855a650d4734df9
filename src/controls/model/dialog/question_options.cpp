/*
 * Turns the answer to a question and the state of its box into a list of settings to store. The
 * early returns hand back an empty list, so a caller can write whatever it gets without checking
 * the answer itself.
 */
#include "controls/model/dialog/question_options.h"

namespace controls {

std::vector<OptionWrite> QuestionOptionWrites(int answer, bool checked, const char* confirm_option,
                                              const char* answer_option) {
    std::vector<OptionWrite> out;
    if (!confirm_option || !*confirm_option) return out;
    if (answer != kAnswerYes && answer != kAnswerNo) return out;
    const bool remember_answer = answer_option && *answer_option;
    if (!checked) {
        out.push_back({confirm_option, 1});
        return out;
    }
    if (remember_answer) {
        out.push_back({confirm_option, 0});
        out.push_back({answer_option, answer == kAnswerYes ? 1u : 0u});
        return out;
    }
    // With no answer to remember, a No must leave the question on, or later callers would go ahead
    // unasked.
    out.push_back({confirm_option, answer == kAnswerYes ? 0u : 1u});
    return out;
}

}  // namespace controls
