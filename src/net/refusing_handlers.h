// The core's handlers for a program without the sharing services: every peer request and
// file transfer is declined and no contact is known. The application starts the core with
// them until the services register their own; the network tests use them too.
//
// Threading: stateless, so any thread.
#pragma once

#include <cstddef>
#include <string>

#include "net/net_core.h"

class RefusingEventHandler : public ITarvoNetEventHandler {
  public:
    int OnPeerRequest(const std::string&, peermsg::Message*, PeerStanding, peermsg::Message*) override { return 0; }
    void OnRouterError(int) override {}
    void OnLocalPeerFound(const std::string&, const std::string&, const std::string&) override {}
    int OnFileRequest(const std::string&, const std::string&, int, int, PeerStanding, FileSourceInfo*) override {
        return TNC_Declined;
    }
    int OnAttachmentFailure(const std::string&, const std::string&, const std::string&, int) override {
        return 0;
    }
    int OpenSink(const peermsg::SoapImageAttachmentDescriptor&, CLiveDataSink**) override {
        return TNC_Declined;
    }
    int WriteSink(CLiveDataSink*, const void*, std::size_t) override { return 1; }
    int CloseSink(CLiveDataSink*, bool) override { return 1; }
    int ResetSink(CLiveDataSource*) override { return 0; }
    int ReadSource(CLiveDataSource*, void*, std::size_t*) override { return 1; }
    int CloseSource(CLiveDataSource*) override { return 1; }
};

class NoContactDatabase : public ITarvoNetDatabase {
  public:
    int GetContactConnection(const std::string&, int, ContactConnectionInfo*) override {
        return TNC_NoRecord;
    }
    int UpdateContactConnection(const std::string&, int, const ContactConnectionInfo&) override {
        return TNC_NoRecord;
    }
    int GetScreenName(std::string* name) override {
        name->clear();
        return 0;
    }
};
