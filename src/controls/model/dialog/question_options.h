// What a question dialog with a "Do not ask or warn me again" box writes into the settings
// when it is answered.
//
// Callers read a confirmation option of 0 as "do it without asking", so a checked box stores 0
// only with a Yes: a No keeps the question (1). A question that also remembers its answer
// (the copy question: confirmation "ConfirmImageCopy", answer "DoImageCopy") stores, when the
// box is checked, the confirmation 0 and the answer 1 for Yes or 0 for No; unchecked, only the
// confirmation 1. Cancel stores nothing. Without an option name nothing is ever written.
//
// Threading: pure function; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace controls {

inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;
inline constexpr int kAnswerCancel = 2;

struct OptionWrite {
    std::string name;
    std::uint32_t value;
    bool operator==(const OptionWrite&) const = default;
};

// `confirm_option` null or empty: no box, nothing written. `answer_option` may be null.
std::vector<OptionWrite> QuestionOptionWrites(int answer, bool checked, const char* confirm_option,
                                              const char* answer_option);

}  // namespace controls
