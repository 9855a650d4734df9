/*
 * Lets the user choose a folder and the flags for new albums, then scans it for pictures on a
 * worker while a progress dialog shows what was found. The builder saves its fields as user
 * settings, collects them with the options dialog's settings into a ScanParameters and runs
 * CScanningDlg modally. The scan job's updates reach OnProgress on the UI thread, and the last one
 * closes that dialog. The builder then reads the summary, change count and store failure from it,
 * so these must be complete before the modal loop ends.
 */
#include "dialogs/pictures/scan_dlg.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "controls/dialog/message_boxes.h"
#include "controls/lists/check_combo.h"
#include "controls/lists/list_select_box.h"
#include "controls/live_button.h"
#include "controls/static_pic.h"
#include "controls/wx_window_target.h"
#include "core/live_option.h"
#include "core/string_table.h"
#include "database/db_dispatch.h"
#include "database/db_files.h"
#include "database/db_folders.h"
#include "dialogs/albums/new_album_dlg.h"
#include "dialogs/albums/watched_dlg.h"
#include "dialogs/pictures/copy_commands.h"
#include "mainwnd/dialog_launcher.h"
#include "services/server/server_config.h"
#include "controls/gui_helpers.h"

namespace dialogs {

namespace {

// The value is used only when GetInt reports success; otherwise the fallback is returned, whatever
// the call may have left in the variable.
std::uint32_t IntSetting(const char* name, std::uint32_t fallback) {
    std::uint32_t value = fallback;
    return g_userOptions.GetInt(name, &value) ? value : fallback;
}

inline constexpr unsigned kScanProgressMessage = 1025;

// Zero reads "None", the same word the count labels start with, so a first update without finds
// changes nothing on screen; 12 reads "12".
std::string CountText(unsigned n) { return n == 0 ? std::string("None") : std::to_string(n); }

// A cancelled browse gives an empty string, which is how Browse tells it from a choice.
std::string ChooseFolder(wxWindow* parent, bool allow_new, const std::string& start) {
    std::string folder = start;
    return mainwnd::DialogLauncher().BrowseForFolder(parent, allow_new, &folder) ? folder : std::string();
}

}  // namespace

// --- CScanningDlg ---------------------------------------------------------------------------

CScanningDlg::CScanningDlg(wxWindow* parent, ScanParameters params, ScanServices services)
    : CTarvoDlg(IDD_SCANNING, parent), params_(std::move(params)), services_(std::move(services)) {
    // The height follows the preview block. With previews the button's y is 78 + 54 - 2 = 130 and
    // it ends at 144 of 148; without them it runs from 76 to 90 of 96.
    SetTemplate(318, params_.make_thumbs ? 148 : 96, "Pictures");
    RemoveCloseBox();
}

CScanningDlg::~CScanningDlg() {
    // The order matters: the listener goes first so that no update calls into a dialog being
    // destroyed, then the worker is asked to stop, and only then waited for. Joining without the
    // cancel would wait for the whole scan.
    if (job_) {
        job_->SetListener(nullptr);
        job_->Cancel();
        job_->Join();
    }
}

void CScanningDlg::BuildTemplate() {
    auto at = [this](int x, int y, int w, int h) { return DluRect(x, y, w, h); };
    Place(new CGrpBox(this, 4085, "Scanning for pictures"), at(6, 3, 306, 70));
    const char* labels[] = {"Scanning folder:", "Last album created:", "New albums created:", "Pictures scanned:"};
    const int ids[] = {IDC_SCANNING_FOLDER, IDC_SCANNING_LAST_ALBUM, IDC_SCANNING_NEW_ALBUMS, IDC_SCANNING_PICTURES};
    const char* initial[] = {"", "N/A", "None", "None"};
    // Pointers to the members, so that one loop can create the four labels and store each in its
    // own field. The four arrays share one index.
    wxStaticText** values[] = {&folder_, &last_album_, &new_albums_, &pictures_};
    for (int i = 0; i < 4; ++i) {
        Place(new wxStaticText(this, wxID_ANY, labels[i]), at(14, 16 + 13 * i, 74, 9));
        *values[i] = new wxStaticText(this, ids[i], initial[i], wxDefaultPosition, wxDefaultSize,
                                      wxST_NO_AUTORESIZE | (i == 0 ? wxST_ELLIPSIZE_MIDDLE : 0));
        Place(*values[i], at(90, 16 + 13 * i, 214, 9));
    }
    int y = 78;
    if (params_.make_thumbs) {
        Place(new CGrpBox(this, 4086, "Pictures"), at(6, y, 306, 50));
        const int preview_ids[] = {4096, 4097, 4098, 4099, 4100, 4196, 4102, 4103};
        // Eight previews, 37 units apart and 34 wide: the last starts at 12 + 7 * 37 = 271 and
        // ends at 305, inside the box that ends at 312.
        for (int i = 0; i < 8; ++i) {
            previews_[i] = new CStaticPic(this, preview_ids[i]);
            Place(previews_[i], at(12 + 37 * i, y + 12, 34, 33));
        }
        y += 54;
    }
    auto* cancel = new CLiveButton(this, IDCANCEL, "&Cancel Scan");
    Place(cancel, at(250, y - 2 + (params_.make_thumbs ? 0 : 0), 62, 14));
    // Cancel only asks the worker to stop; its last update closes the dialog.
    cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (job_) job_->Cancel();
    });
}

// Target, message handler and listener are all set before Start, because a short scan could
// otherwise report, or even finish, with nobody listening.
bool CScanningDlg::OnInitDialog() {
    if (!CTarvoDlg::OnInitDialog()) return false;
    job_ = ScanJob::Create(params_, services_);
    // The worker's updates arrive as message 1025 through the dialog's own hand-off.
    job_->SetTarget(controls::WxWindowTarget::Create(this), kScanProgressMessage);
    Bind(controls::EVT_WINDOW_MESSAGE, [this](controls::WindowMessageEvent& e) {
        if (e.GetMessage() == kScanProgressMessage && job_) job_->Deliver();
    });
    job_->SetListener([this](ScanProgress p) { OnProgress(std::move(p)); });
    job_->Start();
    return true;
}

// Takes one update. An empty folder or album name means no news and leaves the label as it was,
// while the counts are totals and overwrite the old ones.
void CScanningDlg::OnProgress(ScanProgress p) {
    if (!p.folder.empty()) folder_->SetLabel(Wx(p.folder));
    if (!p.last_album.empty()) last_album_->SetLabel(Wx(p.last_album));
    new_albums_->SetLabel(CountText(p.new_albums));
    pictures_->SetLabel(CountText(p.pictures));
    for (ScanProgress::Preview& preview : p.previews) {
        // Slots outside 0 to 7 are dropped, and so is a preview without a control, as when
        // thumbnails are switched off.
        if (preview.slot < 0 || preview.slot >= 8 || !previews_[preview.slot]) continue;
        CStaticPic* pic = previews_[preview.slot];
        // The control is given the address of the stored bitmap, not the bitmap itself, so it is
        // detached before that bitmap is replaced and attached again afterwards.
        pic->SetBitmap(nullptr);
        bitmaps_[preview.slot] = std::move(preview.bitmap);
        pic->SetBitmap(&bitmaps_[preview.slot]);
        pic->Refresh();
    }
    // Kept up to date with each update, so the opener can read the summary once the dialog has
    // ended.
    summary_.pictures = p.pictures;
    summary_.new_albums = p.new_albums;
    if (!p.last_album.empty()) summary_.last_album = p.last_album;
    // A quick scan's updates come faster than idle time: each is painted as it comes.
    Update();
    if (!p.finished) return;
    summary_.ended = true;
    summary_.cancelled = job_->IsCancelled();
    change_count_ = p.change_count;
    store_failure_ = p.error;
    job_->Join();  // the worker has published its last update: it is ending
    // The bitmaps are members of this class and are destroyed before the base class destroys the
    // child windows, so the controls must let go of them first.
    for (CStaticPic* pic : previews_)
        if (pic) pic->SetBitmap(nullptr);
    // The last update may arrive before the modal loop runs. EndModal would be wrong then, so the
    // closing is queued and the state tested again. The result is IDCANCEL for a finished scan as
    // well; the summary's `cancelled` tells the two apart.
    if (IsModal())
        EndModal(IDCANCEL);
    else
        CallAfter([this] {
            if (IsModal()) EndModal(IDCANCEL);
        });
}

// --- CScanOptionsFull -----------------------------------------------------------------------

CScanOptionsFull::CScanOptionsFull(wxWindow* parent) : CTarvoDlg(IDD_SCAN_OPTIONS, parent, 8230, 14174) {
    SetTemplate(300, 262, "Options");
}

void CScanOptionsFull::BuildTemplate() {
    auto at = [this](int x, int y, int w, int h) { return DluRect(x, y, w, h); };
    Place(new CGrpBox(this, 4085, "Album naming"), at(6, 3, 288, 42));
    // wxRB_GROUP starts a new group here and the next radio button joins it, so choosing one
    // clears the other.
    by_folder_ = new wxRadioButton(this, 4146, "Use &folder names (e.g. My Pictures)", wxDefaultPosition,
                                   wxDefaultSize, wxRB_GROUP);
    Place(by_folder_, at(14, 15, 272, 10));
    by_date_ = new wxRadioButton(this, 4145, "Use &dates (e.g. December 2003)");
    Place(by_date_, at(14, 28, 272, 10));
    Place(new CGrpBox(this, 4086, "Picture size and number of colors"), at(6, 49, 288, 48));
    Place(new wxStaticText(this, wxID_ANY, "Minimum size:"), at(14, 63, 70, 9));
    size_ = new wxChoice(this, 4166);
    // The position in the list is the value stored in ImageSelectMinSize: the third entry is saved
    // as 2. Reordering the entries would change the meaning of saved settings. The colours list
    // below works the same way.
    for (const char* s : {"No Minimum", "1/3 Megapixel (~640x480)", "1/2 Megapixel (~800x600)",
                          "1 Megapixel or more (~1000x1000)"})
        size_->Append(s);
    Place(size_, at(88, 61, 198, 13));
    Place(new wxStaticText(this, wxID_ANY, "Minimum colors:"), at(14, 80, 70, 9));
    colours_ = new wxChoice(this, 4164);
    for (const char* s : {"No Minimum", "256 Colours", "Hicolor (65,000 colors)", "Truecolor (16 million colors)"})
        colours_->Append(s);
    Place(colours_, at(88, 78, 198, 13));
    Place(new CGrpBox(this, 4087, "Ignore folders"), at(6, 101, 288, 136));
    buddy_ = new CListSelectBoxBuddy(this, 4118);
    buddy_->SetLabel("Ignored folders:");
    Place(buddy_, at(14, 113, 272, 15));
    ignored_ = new CWatchedFolderList(this, 4191, [this] { return ChooseFolder(this, true, ""); });
    Place(ignored_, at(14, 130, 272, 100));
    buddy_->SetListBox(ignored_);
    auto* ok = new CDlgButton(this, IDOK, "&OK");
    Place(ok, at(188, 243, 50, 14));
    ok->SetDefault();
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
    Place(new CDlgButton(this, IDCANCEL, "&Cancel"), at(244, 243, 50, 14));
}

bool CScanOptionsFull::OnInitDialog() {
    if (!CTarvoDlg::OnInitDialog()) return false;
    // The fallbacks here (0, 3, and 1 for the naming) are the same ones StartScan uses, so the
    // dialog shows what a scan would do when nothing has been saved yet.
    const std::uint32_t size = IntSetting("ImageSelectMinSize", 0), colours = IntSetting("ImageSelectMinColours", 3);
    // A stored value beyond the four entries falls back to the default: a size of 7 selects entry
    // 0, a colour value of 7 selects entry 3.
    size_->SetSelection(size < 4 ? static_cast<int>(size) : 0);
    colours_->SetSelection(colours < 4 ? static_cast<int>(colours) : 3);
    (IntSetting("AlbumScanNaming", 1) != 0 ? by_folder_ : by_date_)->SetValue(true);
    for (const std::string& path : DefaultScanServices().ignored_folders()) ignored_->AddItem(path);
    return true;
}

void CScanOptionsFull::OnOK() {
    // An edit still open in the list is ended before the lines are read below.
    if (ignored_->Model().EditOpen()) ignored_->EndEdit(false);
    // GetSelection gives -1 when nothing is selected; without the max the cast would store
    // 4294967295.
    g_userOptions.SetInt("ImageSelectMinSize", static_cast<std::uint32_t>(std::max(0, size_->GetSelection())));
    g_userOptions.SetInt("ImageSelectMinColours", static_cast<std::uint32_t>(std::max(0, colours_->GetSelection())));
    g_userOptions.SetInt("AlbumScanNaming", by_folder_->GetValue() ? 1 : 0);
    // The ignored folders are replaced as a whole: all are deleted, then the list's lines are
    // added again. Blank lines and paths that yield no GUID are left out.
    DBDeleteAllIgnoredFolders();
    for (int i = 0; i < ignored_->GetCount(); ++i) {
        std::string path = ignored_->GetLineText(i);
        if (path.empty()) continue;
        // "/home/a" becomes "/home/a/", so both spellings look up the same path.
        if (path.back() != '/') path += '/';
        std::string guid;
        if (DBGetPathGuid(path, &guid) && !guid.empty()) DBAddOneIgnored(guid);
    }
    // The dialog closes once the queued database work is done, so a scan started next meets the
    // new list.
    DBWaitForQueue();
    if (IsModal()) EndModal(IDOK);
}

// --- CScanAlbumLiteDlg ----------------------------------------------------------------------

CScanAlbumLiteDlg::CScanAlbumLiteDlg(wxWindow* parent, const std::string& caption, const std::string& folder,
                                     const std::string& text)
    : CTarvoDlg(IDD_SCAN_ALBUM_LITE, parent, caption, 14174), preset_folder_(folder), text_(text) {
    SetTemplate(300, 180, "Albums");
    // The question is held in a replaceable function. StartScan treats an empty one as answer 7.
    decide_copy = [](wxWindow* parent) { return DecideImageCopy(parent); };
}

void CScanAlbumLiteDlg::BuildTemplate() {
    auto at = [this](int x, int y, int w, int h) { return DluRect(x, y, w, h); };
    Place(new CGrpBox(this, 4085, "Choose folder"), at(6, 3, 288, 66));
    const std::string first =
        text_.empty() ? std::string("Tarvo will scan drives and folders and create albums automatically.") : text_;
    intro_ = new wxStaticText(this, wxID_ANY, Wx(first), wxDefaultPosition, wxDefaultSize,
                              wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    Place(intro_, at(14, 15, 272, 9));
    folder_ = new wxTextCtrl(this, IDC_SCAN_FOLDER, "");
    Place(folder_, at(14, 29, 214, 13));
    auto* browse = new CLiveButton(this, IDC_SCAN_BROWSE, "Browse...");
    Place(browse, at(234, 28, 52, 14));
    browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Browse(); });
    subdirs_ = new wxCheckBox(this, IDC_SCAN_SUBDIRS, "Include &subdirectories");
    Place(subdirs_, at(14, 50, 200, 10));
    Place(new CGrpBox(this, 4086, "Access and content for instant albums"), at(6, 73, 288, 52));
    // Each flag with its icon, which shows what the box's state means.
    wxCheckBox** boxes[3] = {&private_, &offline_, &adult_};
    // The order private, offline, adult is shared with the icon index in OptionIconBitmap and with
    // the array in UpdateIcons; all of them must change together.
    const int box_ids[3] = {IDC_SCAN_PRIVATE, IDC_SCAN_OFFLINE, IDC_SCAN_ADULT};
    const char* texts[3] = {"Keep albums private ", "Leave albums offline", "Albums may contain adult content"};
    for (int i = 0; i < 3; ++i) {
        const int y = 85 + 13 * i;
        icons_[i] = new wxStaticBitmap(this, kOptionIconIds[i], OptionIconBitmap(i, false));
        Place(icons_[i], at(14, y, 10, 10));
        *boxes[i] = new wxCheckBox(this, box_ids[i], texts[i]);
        Place(*boxes[i], at(28, y, 258, 10));
        (*boxes[i])->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { UpdateIcons(); });
    }
    Place(new wxStaticText(this, wxID_ANY,
                           "There are album name, minimum picture size and color settings for instant albums."),
          at(8, 131, 286, 9));
    Place(new wxStaticText(this, wxID_ANY, "Click Options... to change the defaults."), at(8, 141, 286, 9));
    auto* options = new CLiveButton(this, IDC_SCAN_OPTIONS, "&Options...");
    Place(options, at(6, 160, 60, 14));
    // The options dialog writes to the user settings itself, so its result is not needed here;
    // StartScan reads those settings afresh.
    options->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        CScanOptionsFull dlg(nullptr);
        dlg.DoModal();
    });
    auto* start = new CLiveButton(this, IDC_SCAN_START, "S&tart Scan!");
    Place(start, at(170, 160, 62, 14));
    start->SetDefault();
    start->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { StartScan(); });
    auto* close = new CLiveButton(this, IDC_SCAN_CLOSE, "&Close");
    Place(close, at(238, 160, 56, 14));
    // Closing saves the fields too. With an empty folder field nothing is saved, but the dialog
    // closes all the same.
    close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        SaveScanSettings();
        if (IsModal()) EndModal(IDOK);
    });
    SetEscapeResult(IDC_SCAN_CLOSE);
}

bool CScanAlbumLiteDlg::OnInitDialog() {
    if (!CTarvoDlg::OnInitDialog()) return false;
    // A folder given by the opener wins; otherwise the last one browsed is offered, and if there
    // is none the field stays empty.
    std::string folder = preset_folder_;
    if (folder.empty()) g_userOptions.GetString("LastShellBrowsedFolder", &folder);
    folder_->SetValue(Wx(folder));
    subdirs_->SetValue(IntSetting("AlbumScanSubDirs", 1) != 0);
    private_->SetValue(IntSetting("AlbumScanPrivate", 1) != 0);
    offline_->SetValue(IntSetting("AlbumScanOffline", 0) != 0);
    adult_->SetValue(IntSetting("AlbumScanAdult", 0) != 0);
    // wxCheckBox::SetValue raises no wxEVT_CHECKBOX, so the icons, created in their off state,
    // must be brought into line by hand.
    UpdateIcons();
    return true;
}

void CScanAlbumLiteDlg::UpdateIcons() {
    const wxCheckBox* boxes[3] = {private_, offline_, adult_};
    for (int i = 0; i < 3; ++i)
        if (icons_[i] && boxes[i]) icons_[i]->SetBitmap(OptionIconBitmap(i, boxes[i]->GetValue()));
}

void CScanAlbumLiteDlg::Browse() {
    const std::string chosen = ChooseFolder(this, false, std::string(folder_->GetValue().utf8_str()));
    // A cancelled browse leaves the typed folder as it is.
    if (!chosen.empty()) folder_->SetValue(Wx(chosen));
}

// Writes all the fields or none: an empty folder returns false before the first setting is
// touched, and StartScan uses that to refuse a scan without a folder.
bool CScanAlbumLiteDlg::SaveScanSettings() {
    const std::string folder(folder_->GetValue().utf8_str());
    if (folder.empty()) return false;
    g_userOptions.SetString("LastShellBrowsedFolder", folder);
    g_userOptions.SetInt("AlbumScanSubDirs", subdirs_->GetValue() ? 1 : 0);
    g_userOptions.SetInt("AlbumScanPrivate", private_->GetValue() ? 1 : 0);
    g_userOptions.SetInt("AlbumScanOffline", offline_->GetValue() ? 1 : 0);
    g_userOptions.SetInt("AlbumScanAdult", adult_->GetValue() ? 1 : 0);
    return true;
}

// Saves the fields, settles the copy question, fills the parameters and runs the scan modally. The
// settings are saved first, so they stay saved even if the copy question is then abandoned.
void CScanAlbumLiteDlg::StartScan() {
    if (!SaveScanSettings()) return;
    ScanParameters p;
    p.folder = std::string(folder_->GetValue().utf8_str());
    // A mount table supplied with the services takes precedence over the system's.
    std::shared_ptr<IMountTable> mounts = services.mounts ? services.mounts : SystemMountTable();
    if (IsCopyDrive(p.folder, *mounts)) {
        const int answer = decide_copy ? decide_copy(this) : 7;
        // Answer 6 has the pictures copied first, 7 scans them where they are, and any other
        // answer returns without scanning.
        if (answer == 6)
            p.copy_first = true;
        else if (answer != 7)
            return;
    }
    // Naming, thumbnails and the size and colour limits have no control in this dialog, so they
    // come from the settings; the flags are read from the check boxes.
    p.by_folder = IntSetting("AlbumScanNaming", 1) != 0;
    p.private_album = private_->GetValue();
    p.offline = offline_->GetValue();
    p.adult = adult_->GetValue();
    p.sub_dirs = subdirs_->GetValue();
    p.make_thumbs = IntSetting("AlbumScanMakeThumbs", 1) != 0;
    p.size_code = static_cast<int>(IntSetting("ImageSelectMinSize", 0));
    p.colour_code = static_cast<int>(IntSetting("ImageSelectMinColours", 3));
    g_userOptions.GetString("CopiesRootDirectory", &p.copies_root);
    // `scanning` stays in scope after DoModal, because the summary, the change count and the
    // failure text are read from it below. DoModal's own result says nothing more, being IDCANCEL
    // either way.
    CScanningDlg scanning(this, p, services);
    scanning.DoModal();
    // The builder comes back to its start, saying what the scan filed.
    if (const std::string summary = ScanSummaryText(scanning.GetSummary()); !summary.empty() && intro_)
        intro_->SetLabel(Wx(summary));
    // Albums changed before a cancel or a failed write count as well, so the broadcast depends on
    // the change count and not on how the scan ended.
    if (scanning.GetChangeCount() > 0) services::BroadcastAlbumUpdate();
    // Told once, after the progress is gone: the scan has stopped at the first write refused.
    if (!scanning.GetStoreFailure().empty()) ShowErrorBoxText(scanning.GetStoreFailure());
}

}  // namespace dialogs
