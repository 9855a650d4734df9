// The event sounds: the two by index whose file names the theme names and the sound player
// plays from the "Sounds" folder beside the program, and the freedesktop sound theme's event
// names for every event, so that the desktop's sound settings choose what is heard.
//
// Threading: constants only.
#pragma once

#include <cstring>

namespace core {

inline constexpr int kSoundChatMsg = 0;    // a chat message or invitation in a background chat window
inline constexpr int kSoundInboxItem = 1;  // a new inbox item while the inbox dialog is closed
inline constexpr int kEventSoundCount = 2;
inline constexpr const char* kEventSoundNames[kEventSoundCount] = {"ChatMsg.wav", "InboxItem.wav"};
// The sound theme's names for the same two events, by the same index.
inline constexpr const char* kEventSoundThemeNames[kEventSoundCount] = {"message-new-instant",
                                                                         "message-new-email"};
// Events heard only through the sound theme (no file of their own beside the program).
inline constexpr const char kSoundThemeContactOnline[] = "service-login";
inline constexpr const char kSoundThemeTransferDone[] = "complete-download";

// The sound theme's name for the sound file `file` ("ChatMsg.wav"), or nullptr.
inline const char* EventSoundThemeName(const char* file) {
    for (int i = 0; file && i < kEventSoundCount; ++i)
        if (std::strcmp(kEventSoundNames[i], file) == 0) return kEventSoundThemeNames[i];
    return nullptr;
}

}  // namespace core
