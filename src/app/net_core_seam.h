// The application object's seam over the network core: starts TarvoNetCore with the sharing
// services' handler objects and its fixed properties (services/net_core_control.h), pushes each
// profile's keys and addresses, makes key pairs, and registers the core's file digest with the
// database.
//
// Threading: every call on the UI thread (as every seam). The handler objects the core is
// given are process-wide and outlive it.
#pragma once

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
    void SaveUserNetConfig(CLiveOption& user) override;
    void AbortNetConnections() override;
    void StopPeerTransports() override;

  private:
    bool started_ = false;
};
