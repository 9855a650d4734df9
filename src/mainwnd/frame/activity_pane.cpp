/*
 * Fills and draws the launcher strip from the package manager's placement tree. The constructor
 * subscribes to the manager, finds the activities node, builds the tabs and lists the first tab's
 * node; tab clicks, folder double clicks and change messages later go through the same Fill. The
 * last entry of stack_ names the node shown, and items_ holds its content. Arrange gives each item
 * its rectangle, which PaintList draws and HitItem tests, so it has to run after the items or the
 * list's width change. After Detach the manager pointer is null, and the methods that use it check
 * for that first.
 */
#include "mainwnd/frame/activity_pane.h"

#include <wx/dcbuffer.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/imagbmp.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/settings.h>

#include <algorithm>

#include "controls/dialog/title_strips.h"
#include "controls/live_button.h"
#include "controls/painters.h"
#include "controls/resource_images.h"
#include "controls/theme.h"
#include "controls/win_mgr_ui.h"
#include "controls/window_message.h"
#include "core/identity.h"
#include "core/live_event.h"
#include "core/log_window.h"
#include "mainwnd/frame/frame_art.h"
#include "mainwnd/frame/tarvo_frame.h"
#include "services/packages/package_manager.h"

using VantrelScriptedPackage::CLivePackage;
using VantrelScriptedPackage::CPackageManager;
using VantrelScriptedPackage::PlacementNode;

namespace {

constexpr int kIdTabs = 10;
constexpr int kIdList = 11;
constexpr int kIdCollapse = 12;
// The manager's subscription is made with this number, and OnMessage recognises change notices by
// it.
constexpr unsigned kMsgPackagesChanged = 1034;
constexpr int kIconFolder = 14185;
constexpr int kIconExpanded = 14088;
constexpr int kIconCollapsed = 14090;
constexpr int kThemeTabBackground = 32;
constexpr int kThemePanelFill = 2;
constexpr int kThemePanelPen = 3;
constexpr int kBannerWidth = 500;

// The icon part of a package as a picture: a bitmap ("BM") is a banner of up to 500 x 48,
// anything else an icon of 48 x 48. False when the bytes are no picture.
bool DecodePackageIcon(const std::vector<std::uint8_t>& bytes, bool is_bitmap, wxBitmap* out) {
    if (bytes.empty()) return false;
    // Package icons come as bitmaps, icon files or PNG pictures.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    // Handlers are looked up before being added, so repeated decoding does not register them
    // twice.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_ICO)) wxImage::AddHandler(new wxICOHandler);
    wxMemoryInputStream in(bytes.data(), bytes.size());
    wxImage image;
    wxLogNull quiet;  // a damaged icon leaves the package out, not a box on the screen
    if (!image.LoadFile(in, wxBITMAP_TYPE_ANY) || !image.IsOk()) return false;
    const int max_w = is_bitmap ? kBannerWidth : CActivityPane::kIconSize;
    const int max_h = CActivityPane::kIconSize;
    // A banner is only ever shrunk, but an icon whose width is not 48 is scaled either way: 32 x
    // 32 gives a factor of 1.5 and becomes 48 x 48. A banner of 1000 x 48 gets the smaller factor
    // 0.5 and becomes 500 x 24.
    if (image.GetWidth() > max_w || image.GetHeight() > max_h || (!is_bitmap && image.GetWidth() != max_w)) {
        const double f = std::min(static_cast<double>(max_w) / image.GetWidth(),
                                  static_cast<double>(max_h) / image.GetHeight());
        // The product is cut to a whole number, so a very flat picture could reach 0: a banner of
        // 2000 x 2 scales by 0.25 to a height of 0.5. The lower limit of 1 keeps the size valid.
        image.Rescale(std::max(1, static_cast<int>(image.GetWidth() * f)),
                      std::max(1, static_cast<int>(image.GetHeight() * f)), wxIMAGE_QUALITY_HIGH);
    }
    // A bitmap with no transparency of its own uses pure magenta as its see-through colour;
    // PaintList draws with the mask on.
    if (is_bitmap && !image.HasAlpha() && !image.HasMask()) image.SetMaskColour(255, 0, 255);
    *out = wxBitmap(image);
    return out->IsOk();
}


}  // namespace

CActivityPane::CActivityPane(wxWindow* parent, int id, CPackageManager* packages)
    : wxWindow(parent, id, wxDefaultPosition, wxSize(-1, kExpandedHeight), wxCLIP_CHILDREN | wxFULL_REPAINT_ON_RESIZE),
      packages_(packages),
      rules_{{GroupTopToBottom, 0, WinMgrMargins(12, 4)},
             {RuleToFit, static_cast<std::uint32_t>(kIdTabs), 0},
             {RuleRest, static_cast<std::uint32_t>(kIdList), 0},
             {RuleFixed, kWinMgrSpacerId, 6},
             {GroupEnd, kWinMgrSpacerId, 0},
             {}} {
    // wxAutoBufferedPaintDC needs this background style. The paint handler must then cover the
    // whole window itself, which is why both handlers clear first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    win_mgr_ = std::make_unique<CWinMgr>(rules_);
    tabs_ = new CBitmapTabCtrl();
    tabs_->Create(this, kIdTabs);
    tabs_->SetOwner(this);
    tabs_->SetBkColor(GetTheme().GetColor(kThemeTabBackground));
    list_ = new wxWindow(this, kIdList, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE | wxWANTS_CHARS);
    list_->SetBackgroundStyle(wxBG_STYLE_PAINT);
    collapse_ = new CLiveButton(this, kIdCollapse, wxString(), wxDefaultPosition, wxDefaultSize,
                                controls::kButtonKindDialog);
    folder_icon_ = LoadResourceIcon(kIconFolder, kIconSize);
    expanded_icon_ = LoadResourceIcon(kIconExpanded, 12);
    collapsed_icon_ = LoadResourceIcon(kIconCollapsed, 12);
    collapse_->SetBitmap(expanded_icon_);
    collapse_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { SetCollapsed(!collapsed_); });

    list_->Bind(wxEVT_PAINT, &CActivityPane::PaintList, this);
    list_->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { ClickListAt(e.GetPosition(), false); });
    // The toolkit reports the first press of a double click as a plain press and the second as
    // this event, so ClickListAt is called twice for one gesture.
    list_->Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) { ClickListAt(e.GetPosition(), true); });
    // Item rectangles are centred on the list's client width, so a new width makes them stale.
    list_->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        Arrange();
        e.Skip();
    });
    Bind(wxEVT_PAINT, &CActivityPane::OnPaint, this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        Layout_();
        e.Skip();
    });
    Bind(controls::EVT_WINDOW_MESSAGE, &CActivityPane::OnMessage, this);

    // This may still yield null; the strip then stays empty, with no subscription.
    if (!packages_) packages_ = VantrelScriptedPackage::GetPackageManager();
    target_ = controls::WxWindowTarget::Create(this);
    if (packages_) subscription_ = packages_->SubscribeWindow(target_, kMsgPackagesChanged, 0);
    // Without the node, stack_ stays empty, and that is how OnMessage later knows that the first
    // tab has still to be shown.
    if (FindActivitiesNode()) {
        const int first = BuildTabs();
        if (first >= 0) {
            stack_.push_back(first);
            Fill(false);
        }
    }
}

CActivityPane::~CActivityPane() { Detach(); }

// Can be called more than once: the destructor repeats it after an early call, finds packages_
// null and does not unsubscribe again. Items already listed stay in items_, but clicking a package
// no longer reaches the manager.
void CActivityPane::Detach() {
    if (packages_ && subscription_) packages_->Unsubscribe(subscription_);
    subscription_ = 0;
    packages_ = nullptr;
    stack_.clear();
}

void CActivityPane::SetCollapsed(bool collapsed) {
    if (collapsed == collapsed_) return;
    // The flag is set before the parent lays out, because GetDesiredHeight answers from it.
    collapsed_ = collapsed;
    collapse_->SetBitmap(collapsed ? collapsed_icon_ : expanded_icon_);
    collapse_->Refresh();
    if (auto* frame = dynamic_cast<CTarvoFrame*>(GetParent())) {
        // The strip's height belongs to the parent's layout, so the parent has to be asked; one
        // that is not the frame gets a size event instead.
        frame->Relayout();
    } else if (GetParent()) {
        GetParent()->SendSizeEvent();
    }
}

void CActivityPane::Layout_() {
    WxWinMgrWindow host(this);
    // The rules are worked out first and the child windows moved second; only then do the tab
    // strip and the list report the rectangles used below.
    win_mgr_->LayoutClient(&host);
    win_mgr_->MoveControls(&host);
    // The collapse button sits at the tab strip's top-right corner.
    const wxRect strip = tabs_->GetRect();
    const wxSize size = collapse_->GetPreferredSize();
    // GetRight is the last pixel inside the strip, hence the + 1. With a strip at x 12 and 400
    // wide, GetRight is 411, and a button 20 wide starts at 392 and ends flush at 411.
    collapse_->SetSize(strip.GetRight() + 1 - size.x, strip.y, size.x, size.y);
    // The button overlaps its sibling, the tab strip, and must lie above it to be seen and
    // clicked.
    collapse_->Raise();
    Arrange();
    Refresh(false);
}

// One row, 6 px below the top: a lone item centred, several side by side at one spacing,
// the row centred.
void CActivityPane::Arrange() {
    const int client_w = list_->GetClientSize().x;
    const int count = static_cast<int>(items_.size());
    // PaintList starts the label 2 px below the picture area, so the 4 extra pixels leave 2 below
    // the text as well.
    const int text_h = list_->GetCharHeight() + 4;
    for (int i = 0; i < count; ++i) {
        Item& item = items_[static_cast<std::size_t>(i)];
        const int image_w = item.image.IsOk() ? item.image.GetWidth() : kIconSize;
        if (count == 1) {
            // With a list 300 wide and one icon of 48, the cell is 75 wide and starts at 112. A
            // list narrower than the cell starts it at 0.
            const int w = std::max(image_w, kDefaultSpacing);
            item.rect = wxRect(client_w > w ? (client_w - w) / 2 : 0, kItemTop, w, kIconSize + text_h);
        } else {
            // The default spacing, widened to the widest picture so that banners side by
            // side do not cover each other.
            int w = kDefaultSpacing;
            for (const Item& other : items_) {
                if (other.image.IsOk()) w = std::max(w, other.image.GetWidth() + 6);
            }
            // Each picture centred in its cell: the row as a whole is centred.
            item.rect = wxRect((client_w - count * w) / 2 + i * w, kItemTop, w, kIconSize + text_h);
        }
    }
    list_->Refresh(false);
}

bool CActivityPane::FindActivitiesNode() {
    // Reset first, so a failed search leaves -1, which OnMessage takes as the sign to search
    // again.
    activities_node_ = -1;
    PlacementNode root;
    if (!packages_ || !packages_->GetPlacement(-1, &root)) return false;
    for (int child : root.children) {
        PlacementNode node;
        // Only direct children of the root are compared, ignoring case, and the first match wins.
        if (packages_->GetPlacement(child, &node) && wxString::FromUTF8(node.name).IsSameAs("activities", false)) {
            activities_node_ = child;
            return true;
        }
    }
    return false;
}

// One tab per sub-node of "activities", by order number; the first tab's node, or -1.
int CActivityPane::BuildTabs() {
    PlacementNode activities;
    // On failure the existing tabs are left as they are; they are deleted only once the node has
    // been read.
    if (!packages_ || !packages_->GetPlacement(activities_node_, &activities)) return -1;
    std::vector<PlacementNode> children;
    for (int id : activities.children) {
        PlacementNode node;
        if (packages_->GetPlacement(id, &node)) children.push_back(std::move(node));
    }
    // A stable sort keeps tabs with equal order numbers in the order the tree lists them.
    std::stable_sort(children.begin(), children.end(),
                     [](const PlacementNode& a, const PlacementNode& b) { return a.order < b.order; });
    tabs_->Freeze();
    tabs_->DeleteAllTabs();
    for (std::size_t i = 0; i < children.size(); ++i) {
        // The node's id goes in as the tab's data, and the click message hands a node id back to
        // OnTabClicked.
        tabs_->InsertTab(children[i].name, static_cast<std::uint32_t>(children[i].id), static_cast<int>(i));
    }
    tabs_->Thaw();
    tabs_->Refresh();
    return children.empty() ? -1 : children.front().id;
}

// Adds the current node's content to items_ without clearing it, so a full fill needs an empty
// list beforehand. With only_missing, entries already listed keep their place and their picture,
// and only new ones are read and inserted.
void CActivityPane::Fill(bool only_missing) {
    PlacementNode current;
    if (stack_.empty() || !packages_ || !packages_->GetPlacement(stack_.back(), &current)) {
        Arrange();
        return;
    }
    auto has = [this](std::uint32_t data) {
        return std::any_of(items_.begin(), items_.end(), [data](const Item& i) { return i.data == data; });
    };
    for (int child : current.children) {
        // The top bit keeps node ids and package indexes apart in one number: node 5 becomes
        // 0x80000005 while package 5 stays 5, so has() does not confuse them.
        const std::uint32_t data = static_cast<std::uint32_t>(child) | kFolderBit;
        if (only_missing && has(data)) continue;
        PlacementNode node;
        if (!packages_->GetPlacement(child, &node)) continue;
        // Folders stay before the packages.
        auto at = std::find_if(items_.begin(), items_.end(), [](const Item& i) { return (i.data & kFolderBit) == 0; });
        // Inserting before the first package puts each new folder after the earlier ones, so
        // folders keep the tree's order.
        items_.insert(at, Item{node.name, folder_icon_, false, data, 0, {}});
    }
    for (int index : current.packages) {
        const auto data = static_cast<std::uint32_t>(index);
        if (only_missing && has(data)) continue;
        CLiveObject* object = nullptr;
        if (!packages_->GetAt(index, &object) || !object) continue;
        auto* package = dynamic_cast<CLivePackage*>(object);
        const VantrelScriptedPackage::PackageRecord* record = package ? package->GetRecord() : nullptr;
        std::vector<std::uint8_t> bytes;
        bool is_bitmap = false;
        wxBitmap image;
        // The chain stops at the first failure: an object that is not a package, one without a
        // record, an icon that does not load, or bytes that do not decode.
        const bool ok = record && packages_->LoadIcon(index, &bytes, &is_bitmap) > 0 &&
                        DecodePackageIcon(bytes, is_bitmap, &image);
        // Name and order are copied here because the record is reached through the object, whose
        // reference is given back just below, ahead of both ways out.
        const std::string name = record ? record->header().friendly_name : std::string();
        const std::uint16_t order = record ? record->header().list_order : 0;
        object->Release();
        if (!ok) {
            // One unreadable package must not hide the ones after it.
            LogPrintf("The activity strip leaves out package \"%s\": its icon cannot be read.\n", name.c_str());
            continue;
        }
        // Before the first package listed later, folders passed over; else at the end.
        auto at = std::find_if(items_.begin(), items_.end(),
                               [order](const Item& i) { return (i.data & kFolderBit) == 0 && i.order > order; });
        items_.insert(at, Item{name, image, is_bitmap, data, order, {}});
    }
    // New items carry an empty rectangle, so they can be neither drawn in place nor hit until this
    // has run.
    Arrange();
}

void CActivityPane::ClearList() {
    items_.clear();
    list_->Refresh();
}

void CActivityPane::OnTabClicked(std::uint32_t node) {
    if (collapsed_) SetCollapsed(false);
    while (stack_.size() > 1) stack_.pop_back();
    stack_.push_back(static_cast<int>(node));
    ClearList();
    Fill(false);
}

int CActivityPane::HitItem(const wxPoint& p) const {
    // The rectangle takes in the label as well as the picture, so a click on the text counts.
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].rect.Contains(p)) return static_cast<int>(i);
    }
    return -1;
}

void CActivityPane::ClickListAt(const wxPoint& p, bool double_click) {
    const int hit = HitItem(p);
    if (hit < 0) return;
    const std::uint32_t data = items_[static_cast<std::size_t>(hit)].data;
    if ((data & kFolderBit) != 0) {
        if (!double_click) return;
        // Clearing the flag bit gives back the node id: 0x80000005 becomes 5.
        stack_.push_back(static_cast<int>(data & ~kFolderBit));
        ClearList();
        Fill(false);
        return;
    }
    // The first press of a double click already ran the package: the second is the same
    // gesture, and a script that opens a window must not open two.
    if (double_click) return;
    // A runner that has been set replaces the manager entirely, so clicks reach it even when
    // packages_ is null.
    if (runner_) {
        runner_(static_cast<int>(data), "DoubleClick");
        return;
    }
    std::string client_id;
    ReadClientGuid(&client_id);
    if (packages_) packages_->RunStep(static_cast<int>(data), client_id, "DoubleClick");
}

void CActivityPane::OnMessage(controls::WindowMessageEvent& m) {
    if (m.GetMessage() == BitmapTabClickedMessage()) {
        OnTabClicked(static_cast<std::uint32_t>(m.GetLParam()));
        m.SetResult(0);
        return;
    }
    if (m.GetMessage() == kMsgPackagesChanged) {
        ArgListRef args(packages_ ? packages_->PopArgList(static_cast<int>(m.GetLParam())) : nullptr);
        // The list holds the kind of change, then a count, then that many node ids; anything
        // shorter than two entries or of another kind is ignored.
        if (!args || args->GetCount() < 2 || (*args)[0] != CPackageManager::kNodesChanged) return;
        if (activities_node_ < 0 && !FindActivitiesNode()) return;
        // Tabs are rebuilt on every node change, whichever nodes are named; the item list is
        // touched only if the node shown is among them.
        const int first = BuildTabs();
        if (stack_.empty()) {
            // The node appeared with this install: show its first tab.
            if (first >= 0) {
                stack_.push_back(first);
                Fill(false);
            }
            return;
        }
        const auto count = static_cast<std::size_t>((*args)[1]);
        // Both limits matter: the count comes from the message, while the list's real length
        // prevents reading past its end. With a count of 2 and nodes 7 and 9, entries 2 and 3 are
        // compared.
        for (std::size_t i = 0; i < count && i + 2 < args->GetCount(); ++i) {
            if ((*args)[i + 2] == stack_.back()) {
                Fill(true);
                break;
            }
        }
        return;
    }
    m.Skip();
}

void CActivityPane::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
    dc.Clear();
    const wxRect strip = tabs_->GetRect();
    const wxRect list = list_->GetRect();
    // The panel reaches 6 px beyond the children on the left, right and bottom and 4 above. Moving
    // y up by 4 has to be made good in the height, hence 4 + 6: a union at 12, 4 of 400 x 100
    // becomes 6, 0 of 412 x 110.
    wxRect panel = strip.Union(list);
    panel.x -= 6;
    panel.width += 12;
    panel.y -= 4;
    panel.height += 4 + 6;
    const wxColour fill = GetTheme().GetWxColor(kThemePanelFill);
    dc.SetPen(GetTheme().GetPen(kThemePanelPen));
    dc.SetBrush(GetTheme().GetBrush(kThemePanelFill));
    DrawShadowedPanel(dc, panel, 5, wxColour(0xA0, 0xA0, 0xA0), wxColour(0xE3, 0xE3, 0xE3), 2, fill, fill, false);
    if (list.IsEmpty()) return;
    // A sunken edge around the list.
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_3DDKSHADOW)));
    dc.DrawLine(list.x - 1, list.y - 1, list.x - 1, list.GetBottom() + 1);
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_3DLIGHT)));
    // DrawLine leaves out its end point, so ending at GetRight() + 2 paints the corner pixel at
    // GetRight() + 1.
    dc.DrawLine(list.x - 1, list.GetBottom() + 1, list.GetRight() + 2, list.GetBottom() + 1);
    dc.DrawLine(list.GetRight() + 1, list.y - 1, list.GetRight() + 1, list.GetBottom() + 1);
}

void CActivityPane::PaintList(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(list_);
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
    dc.Clear();
    // The font must be set before the labels are shortened, since Ellipsize and GetTextExtent
    // measure with the font of the dc.
    dc.SetFont(list_->GetFont());
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
    for (const Item& item : items_) {
        const wxRect& r = item.rect;
        if (item.image.IsOk()) {
            dc.DrawBitmap(item.image, r.x + (r.width - item.image.GetWidth()) / 2, r.y, true);
        }
        // A cell of 75 leaves 71 px for the text, so neighbouring labels stay at least 4 px apart.
        const wxString label = wxControl::Ellipsize(wxString::FromUTF8(item.label), dc, wxELLIPSIZE_END, r.width - 4);
        const wxSize extent = dc.GetTextExtent(label);
        dc.DrawText(label, r.x + (r.width - extent.x) / 2, r.y + kIconSize + 2);
    }
}
