// The peer SOAP service on one connected stream: the four operations sendMessage, sendBinary,
// requestBinary and localQueryAnnounceNotify of "urn:tarvo" as a caller makes them
// (PeerSoapClient) and as a callee answers them (ServePeerSoap with IPeerSoapBodies). Pictures
// travel as DIME attachments: type "application/octet-stream", one DIME option of type 0
// holding the text of a SoapImageAttachmentDescriptor, the picture bytes as the record's data.
// The toolkit's own result numbers never leave this file's implementation: every result is a
// TNC code (MapSoapResult).
//
// Both sides run with keep-alive and chunked transfer over HTTP 1.1. Listening, connecting and
// pooling belong to the server and the calls built on this; here the socket is given.
//
// Threading: a PeerSoapClient belongs to one thread at a time; ServePeerSoap runs on the
// calling thread and calls the bodies there. Ownership: both take over the socket they are
// given and close it when they are done (the client when it is destroyed).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The "message" element: a peer document with its signature.
struct PeerSoapMessage {
    std::string body;            // the peer document's XML text
    std::string signature;       // Base64 signature of body, or empty
    std::string signature_type;  // "0001" signed, "0000" not signed
};

// One entry of "bin-array".
struct PeerSoapAttachment {
    std::string type = "application/octet-stream";
    std::string option;  // the text of the DIME option of type 0 (the descriptor's XML)
    std::string data;    // the picture bytes, or "0001" when there is no picture
};

// The members of a received request, as read. The service refuses a request that lacks one of
// its required members with a fault before any body runs, so a body can rely on them.
struct PeerSoapRequest {
    std::string src_guid;
    std::string dest_guid;                        // sendMessage, sendBinary, requestBinary
    PeerSoapMessage message;                      // sendMessage, sendBinary, requestBinary
    std::vector<PeerSoapAttachment> attachments;  // sendBinary
    std::string username;                         // localQueryAnnounceNotify
    std::string alias;                            // localQueryAnnounceNotify
};

// What a requestBinary answer holds; both parts are optional on the wire.
struct PeerSoapBinaryReply {
    std::vector<PeerSoapAttachment> pictures;
    std::optional<PeerSoapMessage> message;
};

// The operations' bodies, called by ServePeerSoap. A body that returns false is answered with
// a SOAP fault.
class IPeerSoapBodies {
  public:
    virtual ~IPeerSoapBodies() = default;
    virtual bool SendMessage(const PeerSoapRequest& request, PeerSoapMessage* reply) = 0;
    virtual bool SendBinary(const PeerSoapRequest& request, PeerSoapMessage* reply) = 0;
    virtual bool RequestBinary(const PeerSoapRequest& request, PeerSoapBinaryReply* reply) = 0;
    virtual bool LocalQueryAnnounceNotify(const PeerSoapRequest& request) = 0;
};

// Answers the requests read from the socket one after another while keep-alive holds (at most
// 100). TNC_OK when the caller closed the connection after its last request; otherwise the
// code of what ended the loop.
int ServePeerSoap(int socket, IPeerSoapBodies& bodies);

// Calls on one connected socket. Each call returns a TNC code; the endpoint URL goes into the
// request's Host line only, as the socket is already connected.
class PeerSoapClient {
  public:
    explicit PeerSoapClient(int socket);
    ~PeerSoapClient();
    PeerSoapClient(const PeerSoapClient&) = delete;
    PeerSoapClient& operator=(const PeerSoapClient&) = delete;

    int SendMessage(const std::string& endpoint, const std::string& src_guid, const std::string& dest_guid,
                    const PeerSoapMessage& message, PeerSoapMessage* reply);
    int SendBinary(const std::string& endpoint, const std::string& src_guid, const std::string& dest_guid,
                   const PeerSoapMessage& message, const std::vector<PeerSoapAttachment>& pictures,
                   PeerSoapMessage* reply);
    int RequestBinary(const std::string& endpoint, const std::string& src_guid, const std::string& dest_guid,
                      const PeerSoapMessage& message, PeerSoapBinaryReply* reply);
    int LocalQueryAnnounceNotify(const std::string& endpoint, const std::string& src_guid,
                                 const std::string& username, const std::string& alias);

    // The fault string of the last call's SOAP fault, empty when there was none.
    std::string LastFault() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The TNC code of a toolkit result: OK; a fault (client, server or received) is
// TNC_RemoteFault; a transport, HTTP, compression or DIME failure or the end of the input is
// TNC_CommFailure; anything else TNC_Error.
int MapSoapResult(int toolkit_result);
