#include "app/net_core_seam.h"

#include "core/live_option.h"
#include "core/log_window.h"
#include "database/picture_services.h"
#include "net/crypto.h"
#include "net/net_core.h"
#include "net/refusing_handlers.h"
#include "platform/xdg.h"

namespace {

// Network log lines go to the program log, which never waits for a window.
class ProgramLogHandler : public ILogMessageHandler {
  public:
    void OnLogMessage(const char* text, int level) override {
        static const char* const kLevels[] = {"Debug", "Info", "Warning", "Error", "Critical"};
        if (level <= 0 || level > 4) return;
        LogPrintf("TarvoNetCore (%s): %s\n", kLevels[level], text);
    }
};

void CopyOption(CLiveOption& store, const char* name, TarvoNetCore* core) {
    std::string value;
    if (store.GetString(name, &value)) core->SetProperty(name, value);
}

}  // namespace

struct NetCoreSeam::Handlers {
    ProgramLogHandler log;
    RefusingEventHandler events;
    NoContactDatabase contacts;
};

NetCoreSeam::NetCoreSeam() : handlers_(std::make_unique<Handlers>()) {}

NetCoreSeam::~NetCoreSeam() {
    StopNetCore();
}

bool NetCoreSeam::StartNetCore(CLiveOption& global) {
    if (started_) return true;
    const int result = TarvoNetCore::Startup(&handlers_->events, &handlers_->contacts, &handlers_->log);
    started_ = TarvoNetCore::Instance() != nullptr;
    TarvoNetCore* core = TarvoNetCore::Instance();
    if (!core) return false;
    core->SetProperty("CertificatePath", platform::ProgramDir() + "/ca-bundle.crt");
    core->SetIntProperty("IsFirewalled", 0);
    core->SetProperty("Version", "1.5.0.7");
    core->SetIntProperty("DeleteRequestResponseObjectPolicy", 0);
    for (const char* name : {"NetworkDirectoryURL", "ServerURL", "ProductCode"})
        CopyOption(global, name, core);
    database::PictureServices services = database::GetPictureServices();
    services.md5_of_file = [](const std::string& path, std::string* hex) { return Md5HexOfFile(path, hex); };
    database::SetPictureServices(services);
    return result == TNC_OK;
}

void NetCoreSeam::StopNetCore() {
    if (!started_) return;
    database::PictureServices services = database::GetPictureServices();
    services.md5_of_file = nullptr;
    database::SetPictureServices(services);
    TarvoNetCore::Shutdown();
    started_ = false;
}

bool NetCoreSeam::GenerateKeyPair(int bits, std::string* private_key, std::string* public_key) {
    std::string priv, pub;
    if (!::GenerateKeyPair(bits, &priv, &pub)) {
        LogPrintf("Key generation failed.\n");
        return false;
    }
    *private_key = priv;
    *public_key = pub;
    return true;
}

bool NetCoreSeam::DerivePublicKey(const std::string& private_key, std::string* public_key) {
    std::string pub;
    if (!::DerivePublicKey(private_key, &pub)) {
        LogPrintf("The private key cannot be decoded.\n");
        return false;
    }
    *public_key = pub;
    return true;
}

void NetCoreSeam::PushUserNetConfig(CLiveOption& user) {
    TarvoNetCore* core = TarvoNetCore::Instance();
    if (!core) return;
    for (const char* name : {"PublicKey", "PrivateKey", "NetworkDirectoryURL", "ServerURL", "ClientGUID"}) {
        CopyOption(user, name, core);
    }
}

void NetCoreSeam::AbortNetConnections() {
    if (TarvoNetCore* core = TarvoNetCore::Instance()) core->AbortConnections();
}
