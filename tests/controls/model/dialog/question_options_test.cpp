/*
 * Checks which option values a question box stores for a given answer and tick of its box. Each
 * table row feeds one call of QuestionOptionWrites and lists the exact writes expected, with an
 * empty list meaning that nothing is stored.
 */
#include "controls/model/dialog/question_options.h"

#include <gtest/gtest.h>

namespace {

using controls::OptionWrite;
using W = std::vector<OptionWrite>;

TEST(QuestionOptions, WritesPerAnswer) {
    // The answer is 6 for yes, 7 for no and 2 for cancel. A null answer_option means the question
    // has no second option in which to remember the choice.
    struct Case {
        const char* name;
        int answer;
        bool checked;
        const char* option;
        const char* answer_option;
        W writes;
    };
    const Case cases[] = {
        {"no option name, no box", 6, true, nullptr, nullptr, {}},
        {"empty option name", 7, true, "", nullptr, {}},
        {"unchecked yes keeps asking", 6, false, "AlbumDeleteConfirm", nullptr, {{"AlbumDeleteConfirm", 1}}},
        {"unchecked no keeps asking", 7, false, "AlbumDeleteConfirm", nullptr, {{"AlbumDeleteConfirm", 1}}},
        {"checked yes stops asking", 6, true, "FileDeleteConfirm", nullptr, {{"FileDeleteConfirm", 0}}},
        // Callers read 0 as "go ahead without asking": a No must not store it.
        {"checked no keeps asking",
         7,
         true,
         "ShutdownWhileOnlineConfirm",
         nullptr,
         {{"ShutdownWhileOnlineConfirm", 1}}},
        {"cancel stores nothing", 2, true, "FileDeleteConfirm", nullptr, {}},
        {"copy: checked yes",
         6,
         true,
         "ConfirmImageCopy",
         "DoImageCopy",
         {{"ConfirmImageCopy", 0}, {"DoImageCopy", 1}}},
        {"copy: checked no",
         7,
         true,
         "ConfirmImageCopy",
         "DoImageCopy",
         {{"ConfirmImageCopy", 0}, {"DoImageCopy", 0}}},
        {"copy: unchecked keeps the choice",
         7,
         false,
         "ConfirmImageCopy",
         "DoImageCopy",
         {{"ConfirmImageCopy", 1}}},
        {"copy: cancel, checked", 2, true, "ConfirmImageCopy", "DoImageCopy", {}},
    };
    for (const auto& c : cases) {
        // Vector equality also compares length and order: a ticked No to the copy question must
        // give ConfirmImageCopy 0 first, then DoImageCopy 0.
        EXPECT_EQ(controls::QuestionOptionWrites(c.answer, c.checked, c.option, c.answer_option), c.writes)
            << c.name;
    }
}

}  // namespace
