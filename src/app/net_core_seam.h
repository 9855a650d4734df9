// The application object's seam over the network core: starts TarvoNetCore with its fixed
// properties, pushes each profile's keys and addresses, makes key pairs, and registers the
// core's file digest with the database. Until the sharing services exist, the core runs with
// a log handler that writes to the program log, an event handler that refuses every peer
// request and no contacts.
//
// Threading: every call on the UI thread (as every seam). Owns the three callback objects it
// gives the core; they outlive it because StopNetCore runs before the seam is destroyed.
#pragma once

#include <memory>

#include "app/seams.h"

class NetCoreSeam : public INetCoreSeam {
  public:
    NetCoreSeam();
    ~NetCoreSeam() override;
    bool StartNetCore(CLiveOption& global) override;
    void StopNetCore() override;
    bool GenerateKeyPair(int bits, std::string* private_key, std::string* public_key) override;
    bool DerivePublicKey(const std::string& private_key, std::string* public_key) override;
    void PushUserNetConfig(CLiveOption& user) override;
    void AbortNetConnections() override;

  private:
    struct Handlers;
    std::unique_ptr<Handlers> handlers_;
    bool started_ = false;
};
