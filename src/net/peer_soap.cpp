#include "net/peer_soap.h"

#include <unistd.h>

#include <cstring>

#include "net/net_result.h"
#include "tarvosoapH.h"

// The toolkit's run time looks up the namespace table under this global name.
#include "tarvo.nsmap"

namespace {

constexpr int kMode = SOAP_IO_KEEPALIVE | SOAP_IO_CHUNK;

soap* NewContext() {
    soap* ctx = soap_new1(kMode);
    soap_set_namespaces(ctx, namespaces);
    ctx->http_version = "1.1";
    return ctx;
}

void FreeContext(soap* ctx) {
    soap_destroy(ctx);
    soap_end(ctx);
    if (soap_valid_socket(ctx->socket)) soap_force_closesock(ctx);
    soap_free(ctx);
}

char* Text(soap* ctx, const std::string& text) {
    return soap_strdup(ctx, text.c_str());
}
std::string Text(const char* text) {
    return text ? text : "";
}

tarvo__message* NewMessage(soap* ctx, const PeerSoapMessage& message) {
    tarvo__message* m = soap_new_tarvo__message(ctx);
    m->body = Text(ctx, message.body);
    m->signature = Text(ctx, message.signature);
    m->signature_type = Text(ctx, message.signature_type);
    return m;
}

PeerSoapMessage ReadMessage(const tarvo__message& m) {
    return {Text(m.body), Text(m.signature), Text(m.signature_type)};
}

// The options of a DIME record: each option is a 2-byte type, a 2-byte length and the value.
// We send exactly one, of type 0.
std::string DescriptorOption(const char* options) {
    if (!options || options[0] != 0 || options[1] != 0) return {};
    const std::size_t length =
        (static_cast<unsigned char>(options[2]) << 8) | static_cast<unsigned char>(options[3]);
    // The toolkit hands the options over with a terminating zero but without their length: the
    // value must run exactly up to that zero, so a length field claiming more than arrived is
    // never followed past the end.
    if (strnlen(options + 4, length) != length || options[4 + length] != '\0') return {};
    return std::string(options + 4, length);
}

// With copy false the entries point into the caller's strings, which must outlive the call.
tarvo__binaryArray* NewBinaryArray(soap* ctx, const std::vector<PeerSoapAttachment>& pictures, bool copy) {
    tarvo__binaryArray* array = soap_new_tarvo__binaryArray(ctx);
    array->__size = static_cast<int>(pictures.size());
    array->__ptr = pictures.empty() ? nullptr : soap_new_xsd__base64Binary(ctx, array->__size);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        xsd__base64Binary& item = array->__ptr[i];
        const std::string& data = pictures[i].data;
        if (copy) {
            item.__ptr = static_cast<unsigned char*>(soap_malloc(ctx, data.size() + 1));
            std::memcpy(item.__ptr, data.data(), data.size());
        } else {
            item.__ptr = reinterpret_cast<unsigned char*>(const_cast<char*>(data.data()));
        }
        item.__size = static_cast<int>(pictures[i].data.size());
        item.id = nullptr;  // the toolkit numbers the record
        item.type = Text(ctx, pictures[i].type);
        item.options = soap_dime_option(ctx, 0, pictures[i].option.c_str());
    }
    return array;
}

std::vector<PeerSoapAttachment> ReadBinaryArray(const tarvo__binaryArray* array) {
    std::vector<PeerSoapAttachment> pictures;
    if (!array || !array->__ptr) return pictures;
    for (int i = 0; i < array->__size; ++i) {
        const xsd__base64Binary& item = array->__ptr[i];
        PeerSoapAttachment picture;
        picture.type = Text(item.type);
        picture.option = DescriptorOption(item.options);
        if (item.__ptr && item.__size > 0)
            picture.data.assign(reinterpret_cast<const char*>(item.__ptr), item.__size);
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

IPeerSoapBodies& Bodies(soap* ctx) {
    return *static_cast<IPeerSoapBodies*>(ctx->user);
}

// A request without one of its members is refused before a body can see it.
int Missing(soap* ctx, const char* member) {
    return soap_sender_fault(ctx, "Missing request member", member);
}

}  // namespace

// The operation bodies the generated skeletons call.

int tarvo__sendMessage(soap* ctx, _text src_guid, _text dest_guid, tarvo__message* message,
                       tarvo__message* response) {
    if (!src_guid) return Missing(ctx, "src-guid");
    if (!dest_guid) return Missing(ctx, "dest-guid");
    if (!message) return Missing(ctx, "message");
    PeerSoapRequest request{src_guid, dest_guid, ReadMessage(*message), {}, {}, {}};
    PeerSoapMessage reply;
    if (!Bodies(ctx).SendMessage(request, &reply)) return SOAP_FAULT;
    *response = *NewMessage(ctx, reply);
    return SOAP_OK;
}

int tarvo__sendBinary(soap* ctx, _text src_guid, _text dest_guid, tarvo__message* message,
                      tarvo__binaryArray* bin_array, tarvo__message* response) {
    if (!src_guid) return Missing(ctx, "src-guid");
    if (!dest_guid) return Missing(ctx, "dest-guid");
    if (!message) return Missing(ctx, "message");
    PeerSoapRequest request{src_guid, dest_guid, ReadMessage(*message), ReadBinaryArray(bin_array), {}, {}};
    PeerSoapMessage reply;
    if (!Bodies(ctx).SendBinary(request, &reply)) return SOAP_FAULT;
    *response = *NewMessage(ctx, reply);
    return SOAP_OK;
}

int tarvo__requestBinary(soap* ctx, _text src_guid, _text dest_guid, tarvo__message* message,
                         tarvo__requestBinaryResponse* response) {
    if (!src_guid) return Missing(ctx, "src-guid");
    if (!dest_guid) return Missing(ctx, "dest-guid");
    if (!message) return Missing(ctx, "message");
    PeerSoapRequest request{src_guid, dest_guid, ReadMessage(*message), {}, {}, {}};
    PeerSoapBinaryReply answer;
    if (!Bodies(ctx).RequestBinary(request, &answer)) return SOAP_FAULT;
    // The skeleton sends the pictures after this returns: they go out from the context's memory.
    if (!answer.pictures.empty()) response->bin_array = NewBinaryArray(ctx, answer.pictures, /*copy=*/true);
    if (answer.message) response->message = NewMessage(ctx, *answer.message);
    return SOAP_OK;
}

int tarvo__localQueryAnnounceNotify(soap* ctx, _text src_guid, _text username, _text alias,
                                    tarvo__EmptyResponse* response) {
    if (!src_guid) return Missing(ctx, "src-guid");
    PeerSoapRequest request;
    request.src_guid = src_guid;
    request.username = Text(username);
    request.alias = Text(alias);
    return Bodies(ctx).LocalQueryAnnounceNotify(request) ? SOAP_OK : SOAP_FAULT;
}

int MapSoapResult(int toolkit_result) {
    switch (toolkit_result) {
        case SOAP_OK:
            return TNC_OK;
        case SOAP_CLI_FAULT:
        case SOAP_SVR_FAULT:
        case SOAP_FAULT:
            return TNC_RemoteFault;
        case SOAP_TCP_ERROR:
        case SOAP_HTTP_ERROR:
        case SOAP_ZLIB_ERROR:
        case SOAP_DIME_ERROR:
        case SOAP_EOF:
            return TNC_CommFailure;
        default:
            return TNC_Error;
    }
}

int ServePeerSoap(int socket, IPeerSoapBodies& bodies) {
    soap* ctx = NewContext();
    ctx->user = &bodies;
    ctx->socket = socket;
    const int result = soap_serve(ctx);
    FreeContext(ctx);
    // The caller hanging up after its last request is how a keep-alive connection ends.
    return result == SOAP_EOF ? TNC_OK : MapSoapResult(result);
}

struct PeerSoapClient::Impl {
    soap* ctx = nullptr;
    int socket = -1;  // ours until the toolkit opens it

    // The toolkit "connects" by taking the given socket, once; a connection it has closed is
    // not reopened.
    static SOAP_SOCKET Open(soap* ctx, const char*, const char*, int) {
        Impl* self = static_cast<Impl*>(ctx->user);
        const int socket = self->socket;
        self->socket = -1;
        if (socket < 0) ctx->error = SOAP_TCP_ERROR;
        return socket < 0 ? SOAP_INVALID_SOCKET : socket;
    }

    // Frees what the last call read; the socket stays open for the next call.
    void Reset() {
        soap_destroy(ctx);
        soap_end(ctx);
    }

    int Finish(int result) { return MapSoapResult(result); }
};

PeerSoapClient::PeerSoapClient(int socket) : impl_(std::make_unique<Impl>()) {
    impl_->socket = socket;
    impl_->ctx = NewContext();
    impl_->ctx->user = impl_.get();
    impl_->ctx->fopen = &Impl::Open;
}

PeerSoapClient::~PeerSoapClient() {
    FreeContext(impl_->ctx);
    if (impl_->socket >= 0) ::close(impl_->socket);
}

int PeerSoapClient::SendMessage(const std::string& endpoint, const std::string& src_guid,
                                const std::string& dest_guid, const PeerSoapMessage& message,
                                PeerSoapMessage* reply) {
    soap* ctx = impl_->ctx;
    impl_->Reset();
    tarvo__message response;
    const int result =
        soap_call_tarvo__sendMessage(ctx, endpoint.c_str(), "", Text(ctx, src_guid), Text(ctx, dest_guid),
                                     NewMessage(ctx, message), &response);
    if (result == SOAP_OK && reply) *reply = ReadMessage(response);
    return impl_->Finish(result);
}

int PeerSoapClient::SendBinary(const std::string& endpoint, const std::string& src_guid,
                               const std::string& dest_guid, const PeerSoapMessage& message,
                               const std::vector<PeerSoapAttachment>& pictures, PeerSoapMessage* reply) {
    soap* ctx = impl_->ctx;
    impl_->Reset();
    tarvo__message response;
    const int result = soap_call_tarvo__sendBinary(ctx, endpoint.c_str(), "", Text(ctx, src_guid),
                                                   Text(ctx, dest_guid), NewMessage(ctx, message),
                                                   NewBinaryArray(ctx, pictures, /*copy=*/false), &response);
    if (result == SOAP_OK && reply) *reply = ReadMessage(response);
    return impl_->Finish(result);
}

int PeerSoapClient::RequestBinary(const std::string& endpoint, const std::string& src_guid,
                                  const std::string& dest_guid, const PeerSoapMessage& message,
                                  PeerSoapBinaryReply* reply) {
    soap* ctx = impl_->ctx;
    impl_->Reset();
    tarvo__requestBinaryResponse response;
    const int result =
        soap_call_tarvo__requestBinary(ctx, endpoint.c_str(), "", Text(ctx, src_guid), Text(ctx, dest_guid),
                                       NewMessage(ctx, message), &response);
    if (result == SOAP_OK && reply) {
        reply->pictures = ReadBinaryArray(response.bin_array);
        reply->message.reset();
        if (response.message) reply->message = ReadMessage(*response.message);
    }
    return impl_->Finish(result);
}

int PeerSoapClient::LocalQueryAnnounceNotify(const std::string& endpoint, const std::string& src_guid,
                                             const std::string& username, const std::string& alias) {
    soap* ctx = impl_->ctx;
    impl_->Reset();
    tarvo__EmptyResponse response;
    const int result = soap_call_tarvo__localQueryAnnounceNotify(
        ctx, endpoint.c_str(), "", Text(ctx, src_guid), Text(ctx, username), Text(ctx, alias), &response);
    return impl_->Finish(result);
}

std::string PeerSoapClient::LastFault() const {
    soap* ctx = impl_->ctx;
    if (ctx->error == SOAP_OK) return {};
    const char* text = soap_fault_string(ctx);
    return text ? text : "";
}
