// The two event sounds by index: the file names the theme names and the sound player plays
// from the "Sounds" folder beside the program.
//
// Threading: constants only.
#pragma once

namespace core {

inline constexpr int kSoundChatMsg = 0;    // a chat message or invitation in a background chat window
inline constexpr int kSoundInboxItem = 1;  // a new inbox item while the inbox dialog is closed
inline constexpr int kEventSoundCount = 2;
inline constexpr const char* kEventSoundNames[kEventSoundCount] = {"ChatMsg.wav", "InboxItem.wav"};

}  // namespace core
