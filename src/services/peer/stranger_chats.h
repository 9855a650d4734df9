// The chats strangers may hold at once. A stranger (a sender whose key is not known, whose id
// is only its own claim) that chats opens a chat window on the user's screen; without a
// bound, a few hundred claimed ids open as many windows. So a stranger's chat needs a place
// here first: at most kMaxStrangerChats stranger ids hold one, a message from a further one
// is refused, and a place is given up when the chat window of that id closes (or when no
// window could be opened for it).
//
// Threading: any thread; one lock inside, never held while calling out.
#pragma once

#include <string>

inline constexpr int kMaxStrangerChats = 5;

// True when `sender` holds a place (already, or now given one); false when all are taken.
bool EnterStrangerChat(const std::string& sender);
// Whether `sender` holds a place.
bool InStrangerChat(const std::string& sender);
// Gives the sender's place up (nothing when it holds none).
void LeaveStrangerChat(const std::string& sender);
// Tests: every place given up.
void TEST_ClearStrangerChats();
