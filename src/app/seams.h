// The application object's view of the subsystems it starts and stops.
//
// CTarvoApp owns the order in which the program comes up and goes down; what each step does
// belongs to the subsystem behind one of these small interfaces. main() registers the real
// implementations (net_core_seam.h, subsystem_seams.h, services_seam.h, gui/wx_ui_seam.h).
// Tests register recording fakes to check the order.
//
// Threading: every call is made on the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CLiveOption;

// Network core and key generation.
class INetCoreSeam {
public:
    virtual ~INetCoreSeam() = default;
    // Starts the core and pushes its fixed properties and the global URLs and product code.
    virtual bool StartNetCore(CLiveOption& global) = 0;
    virtual void StopNetCore() = 0;
    // A new RSA key pair: Base64 of the PKCS #8 private key and of the X.509 public key.
    virtual bool GenerateKeyPair(int bits, std::string* private_key, std::string* public_key) = 0;
    // The public key (Base64 X.509) of a Base64 PKCS #8 private key; false when it is not one.
    virtual bool DerivePublicKey(const std::string& private_key, std::string* public_key) = 0;
    // The user's start: his configuration goes to the core, and his peer transports may start.
    virtual void PushUserNetConfig(CLiveOption& user) = 0;
    // What the network side learnt for the user (the networks where a router answered), into
    // his settings before they close.
    virtual void SaveUserNetConfig(CLiveOption& user) = 0;
    virtual void AbortNetConnections() = 0;
    // The user's stop: the peer server, the routing-server link and local discovery stop, and
    // their threads (which answer peers from his collections) have ended when this returns;
    // none starts again before the next user's start.
    virtual void StopPeerTransports() = 0;
};

// Local database.
class IDatabaseSeam {
public:
    virtual ~IDatabaseSeam() = default;
    virtual bool OpenDatabase(const std::string& folder) = 0;
    // After OpenDatabase failed: what the user is told (the file and the cause), or "" for
    // the general message.
    virtual std::string OpenProblem() { return ""; }
    virtual void CloseDatabase() = 0;
    virtual bool StartDBDispatchers() = 0;
    virtual bool IsDispatchStarted() = 0;
    virtual void WaitForQueue() = 0;
    virtual void StopDBDispatchers() = 0;
    // Every stored contact marked offline in memory (the contacts collection).
    virtual void ResetContactsOffline() = 0;
    virtual void InitBlockedContactCache() = 0;
    // Adds a folder (with a trailing separator) to the folders the scanner ignores; false
    // when it could not be stored.
    virtual bool AddIgnoredFolder(const std::string& folder) = 0;
};

// Picture library queues and caches.
class IPictureSeam {
public:
    virtual ~IPictureSeam() = default;
    virtual bool StartImageDispatchers() = 0;
    virtual bool CreateImageCaches(const std::string& folder) = 0;
    virtual bool StartWatchedFolderDispatch() = 0;
    virtual void InitRemotePullRegistry() = 0;
    virtual void WaitForPendingPictureWork() = 0;
    virtual void ShutdownRemotePullPools() = 0;
    virtual void FlushImageDispatch() = 0;
    // Ends the folder watches (the watcher is process-wide: left running, it would feed this
    // user's folder changes into the next user's database).
    virtual void DeregisterWatchedFolderNotifications() = 0;
    virtual void FlushWatchedFolderQueue() = 0;
    virtual void StopImageDispatchers() = 0;
    virtual void StopWatchedFolderDispatch() = 0;
    virtual void CloseAllOpenAlbums() = 0;
    virtual void DeleteImageCaches() = 0;
};

// Global collections.
class ICollectionsSeam {
public:
    virtual ~ICollectionsSeam() = default;
    virtual bool CreateGlobalCollections() = 0;
    // Empties and deletes the per-contact and built-in album collections.
    virtual void ReleaseUserCollections() = 0;
    virtual void DestroyGlobalCollections() = 0;
};

// Sharing services.
class IServicesSeam {
public:
    virtual ~IServicesSeam() = default;
    virtual void ReadPendingInviteDocument(const std::string& location) = 0;
    virtual void OpenInvitePackage(const std::string& path) = 0;
    virtual void CreateBuiltInAlbums() = 0;
    virtual int InstallPackage(const std::string& path, const std::string& client_guid) = 0;
    // Installs every "*.trv" file of `folder` for the user (the packages shipped beside the
    // program), through the same checks as any other package.
    virtual void ScanShippingPackages(const std::string& folder, const std::string& client_guid) = 0;
    virtual void DeletePackageManager() = 0;
    // The hosted web-album uploads end with the program.
    virtual void DeleteHostedUploadPool() = 0;
    // At sign-out: the avatar downloads end, and what they bring later is dropped.
    virtual void StopAvatarDownloads() = 0;
    virtual void StartServerResponseHandler() = 0;
    virtual void StartClientResponseHandler() = 0;
    virtual void StartAppEventWorker() = 0;
    virtual void StartTransferManager() = 0;
    // Stops the transfer manager, the event worker and both response handlers, in that order.
    virtual void StopServiceThreads() = 0;
    virtual void StartIdleTracking() = 0;
    virtual void StopIdleTracking() = 0;
};

// Desktop registration (in place of the COM server's switches).
class IDesktopSeam {
public:
    virtual ~IDesktopSeam() = default;
    virtual bool RegisterWithDesktop() = 0;
    virtual bool UnregisterFromDesktop() = 0;
    virtual bool SetAutostart(bool on) = 0;
};

// The windows: profile chooser, main frame, error boxes, the event loop.
class IUiSeam {
public:
    virtual ~IUiSeam() = default;
    virtual void ShowErrorBox(const std::string& text) = 0;
    virtual bool ChooseUserProfile(bool force, std::string* profile_id) = 0;
    // Creates the main frame, hidden (tray only) or placed by `placement` (empty: maximised).
    virtual bool CreateMainFrame(bool hidden, const std::vector<uint8_t>& placement) = 0;
    virtual bool HasMainFrame() = 0;
    // Asks the frame to close for a switch of user; true when it is gone afterwards.
    virtual bool CloseMainFrameForSwitch() = 0;
    // Restores, shows and raises the frame.
    virtual void BringMainFrameToFront() = 0;
    virtual void OpenInstantAlbumBuilder(const std::string& folder) = 0;
    // Ends the program without the tray: signs out, drops subscriptions, destroys the frame.
    virtual void ExitNow() = 0;
    // Ends the event loop (exit code 0).
    virtual void QuitMainLoop() = 0;
    virtual void LoadThumbStyle() = 0;
    virtual void MenuXPInstallHook() = 0;
    virtual void MenuXPUninstall() = 0;
    // Runs `work` on a short-lived thread while the UI thread keeps dispatching events.
    virtual void RunWhileDispatching(const std::function<void()>& work) = 0;
    // The frame's workspace pane asks for idle time.
    virtual bool OnIdleUpdate(long idle_count) = 0;
};

// The previous version's database: whether a layout folder holds a whole database, and the
// conversion of the old one into the new folder (a modal dialog with its own messages).
class IDatabaseConversionSeam {
public:
    virtual ~IDatabaseConversionSeam() = default;
    virtual bool IsOldDataFolderComplete(const std::string& folder) = 0;
    virtual bool IsDataFolderComplete(const std::string& folder) = 0;
    virtual void RunDBConvertDlg(const std::string& old_folder, const std::string& new_folder) = 0;
};

// Everything the application object calls; none is owned.
struct AppSeams {
    INetCoreSeam* net = nullptr;
    IDatabaseSeam* database = nullptr;
    IPictureSeam* pictures = nullptr;
    ICollectionsSeam* collections = nullptr;
    IServicesSeam* services = nullptr;
    IDesktopSeam* desktop = nullptr;
    IUiSeam* ui = nullptr;
    IDatabaseConversionSeam* conversion = nullptr;
};
