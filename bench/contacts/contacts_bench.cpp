// The contact pane with 1,000 contacts of five albums each, beside the bare live list holding
// the same items. Needs a display (run under xvfb-run), optimised and without sanitizers:
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/rel/bench/contacts/bench_contacts
//
// - BM_PaneBuild: the pane is made and given its size (as its host does at once), and fills
//   from the collections' notices (every contact offline, so no album shows yet), until the
//   last contact is in the tree. The pane's pictures, decoded once per process, are decoded
//   before the timed lines (as the bare list's image list is made outside them).
// - BM_PaneOnlineBurst: every contact comes online in one notice; the pane moves each under
//   Online, adds its five albums and sorts, until the last one is there.
// - BM_LiveListBuild / BM_LiveListOnline: the bare list inserting the same items with their
//   icons and sorting them (contacts by a precomputed key, each contact's albums by name).
// - BM_LiveListBuildKeyed / BM_LiveListOnlineKeyed: the same, plus what the pane cannot skip
//   for each contact: making its sort key from its name and id, and setting its overlay.
//   Neither bare line reads the collections, keeps item records or moves a contact from one
//   root to another (it inserts afresh); those are the pane's own work.
// - BM_SameWindowsBuild: beside the goal's floor, a pane build's windows: the pane's own windows (a panel with
//   a title button, two buttons with icons, two header strips and the tree with its drop
//   target), given the pane's size and laid out, then the pane's three roots and the same
//   contacts inserted and sorted as the bare list does, without any of the pane's logic.
// Counters: windows_ms and notices_ms split a pane build into making its windows (with their
// first layout) and handling the notices; a bare line's window_ms is the part spent making the
// list's own window, before any item.
// The ratio lines give pane / bare list (the goal is at most 2 over the bare list) and, beside
// it, pane / the same windows and rows (the toolkit's share of making the pane's windows left
// out of the comparison).
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../ratio_lines.h"
#include "controls/dialog/title_strips.h"
#include "controls/drag_drop.h"
#include "controls/lists/live_list.h"
#include "controls/live_button.h"
#include "controls/resource_images.h"
#include "core/global_collections.h"
#include "core/live_object.h"
#include "database/db_tables.h"
#include "mainwnd/contacts/contact_pane.h"
#include "mainwnd/model/contacts/contact_rules.h"

namespace {

constexpr int kContacts = 1000;
constexpr int kAlbumsEach = 5;
constexpr char kMachine[] = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";

std::string Id(int n) {
    std::string id = std::to_string(n);
    return std::string(32 - id.size(), '0') + id;
}
std::string ContactName(int n) { return "Contact " + std::to_string((n * 7919) % kContacts); }
std::string AlbumName(int n, int a) { return "Album " + std::to_string((n + a * 31) % 97); }

void FillCollections() {
    for (int n = 1; n <= kContacts; ++n) {
        auto* contact = new CLiveContactObject(GuidKey::FromText(Id(n)));
        auto* row = new CT_ContactBaseInfo;
        row->CB_UserGUI.SetValue(Id(n));
        row->CB_Machine.SetValue(kMachine);
        row->CB_Usernam.SetValue(ContactName(n));
        row->CB_ThemToM.SetValue("0003");
        row->CB_MeToThe.SetValue("0001");
        row->CB_StatusF.SetValue("0000");
        contact->SetData(row);
        g_pContactCollection->AddObject(contact);
        for (int a = 0; a < kAlbumsEach; ++a) {
            const int id = 100000 + n * 10 + a;
            auto* album = new CLiveAlbumObject(GuidKey::FromText(Id(id)));
            auto* arow = new CT_AlbumInfo;
            arow->AI_AlbumGU.SetValue(Id(id));
            arow->AI_UserGUI.SetValue(Id(n));
            arow->AI_Machine.SetValue(kMachine);
            arow->AI_AlbumNa.SetValue(AlbumName(n, a));
            arow->AI_AlbumTy.SetValue("0002");
            arow->AI_AlbumRa.SetValue("0001");
            album->SetData(arow);
            GetGlobalCollection(2)->AddObject(album);
        }
    }
}

// Every contact's status, announced as one notice.
void SetAllStatuses(const char* status) {
    g_pContactCollection->SetLive(false);
    for (int n = 1; n <= kContacts; ++n) {
        CLiveObject* object = nullptr;
        if (!g_pContactCollection->Lookup(GuidKey::FromText(Id(n)), &object)) continue;
        static_cast<CLiveContactObject*>(object)->GetData<CT_ContactBaseInfo>()->CB_StatusF.SetValue(status);
        g_pContactCollection->NotifyChanged(object->GetKey(), 0);
        object->Release();
    }
}

// Handles posted notices until `done` holds and nothing more is queued (the album notice
// follows the contacts' one and belongs to the same step).
void PumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 1000000 && (!done() || wxTheApp->HasPendingEvents()); ++i) {
        wxTheApp->ProcessPendingEvents();
    }
}

wxFrame* Frame() {
    static wxFrame* frame = [] {
        auto* f = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(260, 700));
        f->Show();
        return f;
    }();
    return frame;
}

// The pane as the program makes it: its host gives it its size at once, and the size event
// lays its children out.
CContactPane* NewPane() {
    auto* pane = new CContactPane(Frame(), wxID_ANY);
    pane->SetSize(Frame()->GetClientSize());
    return pane;
}

std::size_t Under(CContactPane* pane, mainwnd::ContactRoot root) {
    return pane->GetTreeCtrl()->GetChildren(pane->GetRootItem(root)).size();
}

void BM_PaneBuild(benchmark::State& state) {
    SetAllStatuses("0000");
    g_pContactCollection->SetLive(true);
    double made = 0, handled = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto* pane = NewPane();
        made += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        const auto t1 = std::chrono::steady_clock::now();
        PumpUntil([&] { return Under(pane, mainwnd::ContactRoot::kNotOnline) == kContacts; });
        state.PauseTiming();
        handled += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t1).count();
        pane->Destroy();
        wxTheApp->ProcessPendingEvents();
        state.ResumeTiming();
    }
    // The part of each build spent making the windows, before any notice is handled, and the
    // part spent on the notices (the contacts into the tree, the albums into the records).
    state.counters["windows_ms"] = made / static_cast<double>(state.iterations());
    state.counters["notices_ms"] = handled / static_cast<double>(state.iterations());
}

void BM_PaneOnlineBurst(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        SetAllStatuses("0000");
        g_pContactCollection->SetLive(true);
        auto* pane = NewPane();
        PumpUntil([&] { return Under(pane, mainwnd::ContactRoot::kNotOnline) == kContacts; });
        SetAllStatuses("0001");
        state.ResumeTiming();
        g_pContactCollection->SetLive(true);
        PumpUntil([&] { return Under(pane, mainwnd::ContactRoot::kOnline) == kContacts; });
        state.PauseTiming();
        if (pane->GetTreeCtrl()->Model().Count() < kContacts * (kAlbumsEach + 1)) state.SkipWithError("albums missing");
        pane->Destroy();
        wxTheApp->ProcessPendingEvents();
        state.ResumeTiming();
    }
}

struct Keys {
    std::vector<mainwnd::ContactSortKey> contact;
    explicit Keys(bool fill = true) {
        if (!fill) return;
        for (int n = 1; n <= kContacts; ++n) contact.push_back(mainwnd::MakeContactSortKey(true, ContactName(n), Id(n)));
    }
};

void InsertContacts(CLiveList* list, controls::TreeItemId root, const Keys& precomputed, bool with_albums,
                    bool keyed) {
    Keys made(false);
    if (keyed) made.contact.reserve(kContacts);
    for (int n = 1; n <= kContacts; ++n) {
        const std::string name = ContactName(n);
        if (keyed) made.contact.push_back(mainwnd::MakeContactSortKey(with_albums, name, Id(n)));
        const auto item = list->InsertItem(root, name, controls::kTreeLast, n);
        list->AddItemIcon(item, 0);
        list->SetItemIconButton(item);
        if (keyed) list->SetItemOverlayIcon(item, -1);
        if (!with_albums) continue;
        list->SetItemBold(item, true);
        for (int a = 0; a < kAlbumsEach; ++a) {
            const auto album = list->InsertItem(item, AlbumName(n, a), controls::kTreeLast, a);
            list->AddItemIcon(album, 4);
        }
        list->SortChildren(item, [list](controls::TreeItemId x, controls::TreeItemId y) {
            return list->GetItemText(x).compare(list->GetItemText(y));
        });
    }
    const Keys& keys = keyed ? made : precomputed;
    list->SortChildren(root, [&](controls::TreeItemId x, controls::TreeItemId y) {
        return mainwnd::CompareContacts(keys.contact[list->GetItemData(x) - 1], keys.contact[list->GetItemData(y) - 1]);
    });
}

void BareList(benchmark::State& state, bool with_albums, bool keyed = false) {
    static Keys keys;
    wxImageList images(16, 16);
    for (int i = 0; i < 13; ++i) images.Add(wxBitmap(16, 16));
    double made = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto* list = new CLiveList(Frame());
        list->SetStatusImageList(&images);
        made += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        const auto root = list->InsertItem(controls::kTreeNone, "Online");
        list->Expand(root);
        InsertContacts(list, root, keys, with_albums, keyed);
        state.PauseTiming();
        list->Destroy();
        wxTheApp->ProcessPendingEvents();
        state.ResumeTiming();
    }
    // The part of each line spent making the list's window, before any item.
    state.counters["window_ms"] = made / static_cast<double>(state.iterations());
}

// The pane's windows as it makes them, given its size and laid out as it lays them out (the
// title row, 4 pixels, the two headers, the tree); `images` is the tree's status image list.
CLiveList* MakeSameWindows(wxPanel** panel_out, wxImageList* images) {
    static const wxBitmap add_icon = LoadResourceIcon(6100, 16);
    static const wxBitmap more_icon = LoadResourceIcon(6125, 16);
    auto* panel = new wxPanel(Frame(), wxID_ANY, wxDefaultPosition, wxDefaultSize, wxCLIP_CHILDREN | wxTAB_TRAVERSAL);
    panel->SetBackgroundStyle(wxBG_STYLE_PAINT);
    auto* title = new CTitleButton(panel, wxID_ANY, "Contacts", wxDefaultPosition, wxSize(80, 24));
    auto* add = new CLiveButton(panel, wxID_ANY, "Add", wxDefaultPosition, wxSize(16, 16));
    add->SetBitmap(add_icon);
    auto* more = new CLiveButton(panel, wxID_ANY, wxString(), wxDefaultPosition, wxSize(16, 16));
    more->SetBitmap(more_icon);
    auto* status = new CHeaderInfoCtrl;
    status->Create(panel, wxID_ANY);
    auto* inbox = new CHeaderInfoCtrl;
    inbox->Create(panel, wxID_ANY);
    inbox->SetTitleId(8151);
    auto* list = new CLiveList(panel);
    list->SetStatusImageList(images);
    list->SetDropTarget(new COleDropTargetEx);
    panel->SetSize(Frame()->GetClientSize());
    const wxSize client = panel->GetClientSize();
    const wxSize add_size = add->GetBestSize();
    const wxSize more_size = more->GetBestSize();
    const int width = client.x - 8;
    int y = 2;
    title->SetSize(4, y, width - add_size.x - more_size.x - 6, 24);
    add->SetSize(client.x - 4 - more_size.x - 2 - add_size.x, y + 2, add_size.x, add_size.y);
    more->SetSize(client.x - 4 - more_size.x, y + 2, more_size.x, more_size.y);
    y += 24 + 4;
    for (CHeaderInfoCtrl* header : {status, inbox}) {
        header->SetSize(4, y, width, CHeaderInfoCtrl::kMinHeight);
        y += CHeaderInfoCtrl::kMinHeight;
    }
    list->SetSize(4, y, width, client.y - y - 2);
    *panel_out = panel;
    return list;
}

void BM_SameWindowsBuild(benchmark::State& state) {
    static Keys keys;
    wxImageList images(16, 16);
    for (int i = 0; i < 13; ++i) images.Add(wxBitmap(16, 16));
    double made = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        wxPanel* panel = nullptr;
        CLiveList* list = MakeSameWindows(&panel, &images);
        made += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        const auto online = list->InsertItem(controls::kTreeNone, "Online", controls::kTreeLast, 0);
        const auto offline = list->InsertItem(controls::kTreeNone, "Not Online", controls::kTreeLast, 0);
        const auto groups = list->InsertItem(controls::kTreeNone, "Groups", controls::kTreeLast, 0);
        for (const auto root : {online, offline, groups}) {
            list->SetItemBold(root, true);
            list->Expand(root);
        }
        InsertContacts(list, offline, keys, false, false);
        state.PauseTiming();
        panel->Destroy();
        wxTheApp->ProcessPendingEvents();
        state.ResumeTiming();
    }
    state.counters["windows_ms"] = made / static_cast<double>(state.iterations());
}

void BM_LiveListBuild(benchmark::State& state) { BareList(state, false); }
void BM_LiveListOnline(benchmark::State& state) { BareList(state, true); }
void BM_LiveListBuildKeyed(benchmark::State& state) { BareList(state, false, true); }
void BM_LiveListOnlineKeyed(benchmark::State& state) { BareList(state, true, true); }

BENCHMARK(BM_PaneBuild)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_LiveListBuild)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SameWindowsBuild)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PaneOnlineBurst)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_LiveListOnline)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_LiveListBuildKeyed)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_LiveListOnlineKeyed)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The lines run one after another in one process, and glibc raises its trim threshold once a
    // large block is freed: a line would run on memory the line before it left mapped, or not.
    // Fixed thresholds give every line the same start (the program is in that state soon after
    // it starts, having freed its first picture buffers).
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    wxApp::SetInstance(new wxApp());
    wxInitializer init(argc, argv);
    if (!init.IsOk()) return 1;
    wxInitAllImageHandlers();
    CreateGlobalCollections();
    FillCollections();
    Frame();  // made once, outside every timed line
    // In the program the frame's own controls have measured text and looked up themed icons
    // before any pane is made, so the toolkit's fonts and icon theme are loaded once per
    // process. Here too, outside the timed lines: otherwise the first line run carries that load
    // alone (the pane's own icons still load in its first build).
    Frame()->GetTextExtent("Tarvo");
    LoadResourceIcon(6137, 16);  // a themed icon the pane does not use
    // The album pane is made just before this pane, with the same kinds of controls: a title
    // button, two buttons, a tree with a drop target. The toolkit sets such a window kind up
    // once per process (its classes, styles and fonts), so in the program this pane never
    // carries it. Here the first line to make a tree would carry it alone (the bare list when
    // run first): those controls are made and dropped once, outside the timed lines.
    {
        auto* title = new CTitleButton(Frame(), wxID_ANY, "Albums");
        auto* add = new CLiveButton(Frame(), wxID_ANY, "Add");
        add->SetBitmap(LoadResourceIcon(6100, 16));
        auto* more = new CLiveButton(Frame(), wxID_ANY, wxString());
        more->SetBitmap(LoadResourceIcon(6125, 16));
        auto* tree = new CLiveList(Frame());
        tree->SetDropTarget(new COleDropTargetEx);
        for (wxWindow* w : std::initializer_list<wxWindow*>{title, add, more, tree}) {
            w->GetBestSize();
            w->Destroy();
        }
        wxTheApp->ProcessPendingEvents();
    }
    // The pane decodes its pictures (its tree's status icons, its buttons' and headers' icons)
    // once per process, at its first build; the bare list's image list and its sort keys are
    // made outside its timed lines. One pane built and dropped here gives both sides the same
    // start: otherwise the first of ten timed builds carries the decoding alone.
    {
        SetAllStatuses("0000");
        g_pContactCollection->SetLive(true);
        auto* pane = NewPane();
        PumpUntil([&] { return Under(pane, mainwnd::ContactRoot::kNotOnline) == kContacts; });
        pane->Destroy();
        wxTheApp->ProcessPendingEvents();
    }
    bench::RatioLines ratios;
    benchmark::RunSpecifiedBenchmarks(&ratios);
    benchmark::Shutdown();
    ratios.Print("building, pane / bare list", "BM_PaneBuild", "BM_LiveListBuild",
                 "at most 2 is the goal; the floor is the bare live list of the same rows");
    ratios.Print("building, pane / bare list, CPU", "BM_PaneBuild", "BM_LiveListBuild", "CPU time of the line above",
                 true);
    // Beside the goal, not in its place: this floor also makes the pane's seven windows, so it
    // shows the share of the pane's own logic with the toolkit's part left out.
    ratios.Print("building, pane / the same windows and rows", "BM_PaneBuild", "BM_SameWindowsBuild",
                 "not the goal; the floor also makes the pane's windows (the toolkit's share)");
    ratios.Print("building, pane / the same windows and rows, CPU", "BM_PaneBuild", "BM_SameWindowsBuild",
                 "CPU time of the line above", true);
    // The windows' part is the toolkit's (a panel, buttons, headers and tooltips made through
    // the display server) and moves with the machine's load; this line leaves it out.
    if (const auto* pane = ratios.Find("BM_PaneBuild"); pane && pane->counters.count("notices_ms")) {
        if (const auto* bare = ratios.Find("BM_LiveListBuild"); bare && bare->real > 0) {
            char line[200];
            std::snprintf(line, sizeof line,
                          "ratio %-52s %7.3f  (real time; the pane's notices only, without making its windows)",
                          "building, pane's notices / bare list", pane->counters.at("notices_ms") / bare->real);
            bench::RatioLines::Note(line);
            // The other part: the pane's seven windows and their first layout, before any item,
            // beside the bare list's one window with its items.
            std::snprintf(line, sizeof line,
                          "ratio %-52s %7.3f  (real time; the pane's windows and layout only, no item yet)",
                          "building, pane's windows / bare list", pane->counters.at("windows_ms") / bare->real);
            bench::RatioLines::Note(line);
        }
    }
    ratios.Print("all online in one burst, pane / bare list", "BM_PaneOnlineBurst", "BM_LiveListOnline",
                 "at most 2 is the goal; the bare list inserts the same contacts and albums afresh");
    // The whole road the goal names: the pane built, then everyone online, beside the bare list
    // inserting and sorting the same contacts and albums.
    if (const auto* pb = ratios.Find("BM_PaneBuild"), *po = ratios.Find("BM_PaneOnlineBurst"),
        *bb = ratios.Find("BM_LiveListBuild"), *bo = ratios.Find("BM_LiveListOnline");
        pb && po && bb && bo && bb->real + bo->real > 0) {
        char line[200];
        std::snprintf(line, sizeof line, "ratio %-52s %7.3f  (real time; at most 2 is the goal; both lines of each side)",
                      "built, then all online, pane / bare list", (pb->real + po->real) / (bb->real + bo->real));
        bench::RatioLines::Note(line);
    }
    // On a loaded machine the real time also holds the waits for the display server and for
    // the processor; the CPU time of the same lines is the steadier comparison.
    ratios.Print("all online, pane / bare list, CPU", "BM_PaneOnlineBurst", "BM_LiveListOnline",
                 "CPU time of the lines above", true);
    ratios.Print("building, pane / bare list making keys", "BM_PaneBuild", "BM_LiveListBuildKeyed",
                 "the bare list also makes each contact's sort key and sets its overlay");
    ratios.Print("all online, pane / bare list making keys", "BM_PaneOnlineBurst", "BM_LiveListOnlineKeyed",
                 "the bare list also makes each contact's sort key and sets its overlay");
    Frame()->Destroy();
    DestroyGlobalCollections();
    return 0;
}
