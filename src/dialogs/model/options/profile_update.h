// Sending the user's own changed identity, profile and picture to the service after the
// options dialog's OK, without windows: the identity request (with a new password when the
// user asked for one), the count of steps and answers, and the error flag.
//
// Each step sent ends in exactly one answer: the service's reply for the identity and the
// profile, the worker's end for the picture. A step the network refuses to send counts as a
// failed answer at once (nothing would ever answer it).
//
// Threading: ProfileUpdateProgress on the UI thread; the network seam's UploadAvatar runs on
// a worker. Ownership: the seam is shared; events are the caller's.
#pragma once

#include <memory>
#include <string>

class CLiveEvent;
class CLiveOption;
class ArgList;

namespace srvmsg {
struct Message;
}

namespace dialogs {

// The UpdateNetworkIdentity request from the settings; `new_password` replaces the stored
// Password in it when not empty.
std::unique_ptr<srvmsg::Message> BuildIdentityUpdate(CLiveOption& store, const std::string& new_password);

// Whether a server answer list (result code, request, reply, context) says the step worked.
bool IsGoodServerAnswer(const ArgList& answer);

class IProfileUpdateNetwork {
  public:
    virtual ~IProfileUpdateNetwork() = default;
    // True when the network took the request; the answer then comes on `event` with
    // `context` as the list's last value.
    virtual bool SendIdentity(std::unique_ptr<srvmsg::Message> request, CLiveEvent* event, std::intptr_t context) = 0;
    virtual bool SendProfile(CLiveEvent* event, std::intptr_t context) = 0;
    // Runs on a worker: true when the picture (or its removal) reached the service.
    virtual bool UploadAvatar() = 0;
};
// The program's: the network core's asynchronous send and the profiles' avatar upload.
std::shared_ptr<IProfileUpdateNetwork> DefaultProfileUpdateNetwork();

class ProfileUpdateProgress {
  public:
    ProfileUpdateProgress(bool identity, bool profile, bool avatar)
        : identity_(identity), profile_(profile), avatar_(avatar),
          steps_(int(identity) + int(profile) + int(avatar)) {}
    bool identity() const { return identity_; }
    bool profile() const { return profile_; }
    bool avatar() const { return avatar_; }
    int steps() const { return steps_; }
    int finished() const { return finished_; }
    bool HasError() const { return error_; }
    // Whether the identity step's answer was good (false until it came).
    bool IdentityAccepted() const { return identity_accepted_; }
    // One step's end; true when it was the last.
    bool OnAnswer(bool good, bool identity_step = false);
    bool Done() const { return steps_ > 0 && finished_ >= steps_; }

  private:
    bool identity_, profile_, avatar_;
    int steps_;
    int finished_ = 0;
    bool error_ = false;
    bool identity_accepted_ = false;
};

}  // namespace dialogs
