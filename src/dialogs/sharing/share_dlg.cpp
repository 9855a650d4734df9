/*
 * Lets the user copy contacts and groups from a left tree to a right one and writes the right
 * tree's content to the caller's vector on OK. Tree items hold only an index into tags_, and TagOf
 * turns it back into the record. InsertChild and EnsurePlaceholder work as a pair: the first
 * removes a placeholder when a record arrives, the second puts one back when a root has run empty.
 * Adding and removing touch only the right tree, so the left one stays complete.
 */
#include "dialogs/sharing/share_dlg.h"

#include <wx/imaglist.h>

#include "controls/lists/check_combo.h"
#include "controls/lists/live_list.h"
#include "controls/live_button.h"
#include "controls/resource_images.h"
#include "core/string_table.h"
#include "platform/ascii.h"

using dialogs::sharing::ShareItemTag;

namespace {

constexpr int kShareBanner = 14175;
constexpr std::intptr_t kRootTag = 0;
constexpr std::intptr_t kPlaceholderTag = 1;

}  // namespace

CGetTarvoDlg::CGetTarvoDlg(wxWindow* parent, std::vector<ShareChoiceRecord>* result,
                           dialogs::sharing::ShareChoiceSources sources)
    : CTarvoDlg(IDD_SHARE_CHOOSE, parent, 6332, kShareBanner),
      result_(result),
      sources_(std::move(sources)) {
    SetTemplate(334, 196, "Share");
    // These two entries must come first and in this order, because kRootTag and kPlaceholderTag
    // are their indexes.
    tags_.push_back({ShareItemTag::kRoot, "", "", false});
    tags_.push_back({ShareItemTag::kPlaceholder, "", "", false});
}

// images_ is released before the base class destroys the trees, so they must drop it here. Both
// pointers are null when the template was never built.
CGetTarvoDlg::~CGetTarvoDlg() {
    if (left_) left_->SetStatusImageList(nullptr);
    if (right_) right_->SetStatusImageList(nullptr);
}

void CGetTarvoDlg::BuildTemplate() {
    auto place = [this](wxWindow* w, int x, int y, int cx, int cy) {
        const wxRect r = DluRect(x, y, cx, cy);
        w->SetPosition(r.GetPosition());
        w->SetSize(r.GetSize());
        return w;
    };
    left_ = new CLiveList(this, IDC_SHARE_LEFT);
    place(left_, 7, 6, 120, 160);
    place(new CDlgButton(this, IDC_SHARE_ADD, "Add >"), 132, 70, 36, 14);
    place(new CGrpBox(this, 4085, "Send invites to selected Tarvo contacts"), 172, 2, 156, 166);
    right_ = new CLiveList(this, IDC_SHARE_RIGHT);
    place(right_, 178, 14, 144, 130);
    place(new CDlgButton(this, IDC_SHARE_REMOVE, "&Remove"), 272, 149, 50, 14);
    auto* ok = new CDlgButton(this, IDOK, "&OK");
    place(ok, 222, 176, 50, 14);
    ok->SetDefault();
    place(new CDlgButton(this, IDCANCEL, "&Cancel"), 278, 176, 50, 14);

    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { AddSelection(); }, IDC_SHARE_ADD);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { RemoveSelection(); }, IDC_SHARE_REMOVE);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, IDOK);
    for (CLiveList* tree : {left_, right_}) {
        tree->Bind(controls::EVT_OWNER_TREE_SEL_CHANGED,
                   [this](controls::OwnerTreeEvent&) { UpdateButtons(); });
    }
    left_->Bind(controls::EVT_OWNER_TREE_ACTIVATED, [this](controls::OwnerTreeEvent&) { AddSelection(); });
    right_->Bind(controls::EVT_OWNER_TREE_ACTIVATED,
                 [this](controls::OwnerTreeEvent&) { RemoveSelection(); });
}

// Returns the index of the new entry: the constructor leaves two, so the first record gets 2.
// Entries are not removed with their tree items, which keeps the indexes held by other items
// valid.
std::intptr_t CGetTarvoDlg::NewTag(ShareItemTag tag) {
    tags_.push_back(std::move(tag));
    return static_cast<std::intptr_t>(tags_.size() - 1);
}

// No item (0) or an index out of range yields the root tag, so callers can pass an empty selection
// and need only test CarriesRecord. The reference survives later NewTag calls, since appending to
// a deque does not move its elements.
const ShareItemTag& CGetTarvoDlg::TagOf(const CLiveList* tree, TreeItemId item) const {
    const std::intptr_t index = item ? tree->GetItemData(item) : kRootTag;
    return index >= 0 && static_cast<std::size_t>(index) < tags_.size() ? tags_[index] : tags_[kRootTag];
}

bool CGetTarvoDlg::OnInitDialog() {
    if (!CTarvoDlg::OnInitDialog()) return false;
    images_ = std::make_unique<wxImageList>(16, 16, true, 3);
    for (int id : {6128, 6127, 6120}) images_->Add(LoadResourceIcon(id, 16));
    for (CLiveList* tree : {left_, right_}) tree->SetStatusImageList(images_.get());
    auto root = [](CLiveList* tree, int string_id) {
        const TreeItemId item =
            tree->InsertItem(controls::kTreeNone, LoadTarvoString(string_id), controls::kTreeLast, kRootTag);
        tree->SetItemBold(item, true);
        return item;
    };
    left_contacts_ = root(left_, 6525);
    left_groups_ = root(left_, 8128);
    right_contacts_ = root(right_, 6525);
    right_groups_ = root(right_, 8128);

    if (sources_.contacts)
        for (const ShareItemTag& t : sources_.contacts()) InsertChild(left_, left_contacts_, t);
    if (sources_.groups)
        for (const ShareItemTag& t : sources_.groups()) InsertChild(left_, left_groups_, t);
    // Has to follow the filling above: a root that received children is left alone, and the others
    // get their "empty" text.
    EnsurePlaceholder(left_, left_contacts_, 6526);
    EnsurePlaceholder(left_, left_groups_, 6178);
    EnsurePlaceholder(right_, right_contacts_, 6337);
    EnsurePlaceholder(right_, right_groups_, 6338);

    for (CLiveList* tree : {right_, left_}) {
        const TreeItemId contacts = tree == left_ ? left_contacts_ : right_contacts_;
        const TreeItemId groups = tree == left_ ? left_groups_ : right_groups_;
        tree->Expand(groups);
        tree->Expand(contacts);
        tree->SelectItem(contacts);
    }
    // Moves the starting selection from the contacts root to the first real record, so that Add is
    // usable at once. With no contacts but some groups, the placeholder is passed over and the
    // first group is selected.
    for (TreeItemId root_item : {left_contacts_, left_groups_}) {
        const auto& children = left_->GetChildren(root_item);
        if (!children.empty() && CarriesRecord(TagOf(left_, children.front()))) {
            left_->SelectItem(children.front());
            break;
        }
    }
    UpdateButtons();
    return true;
}

// Adds a record below a root in sorted position; a missing parent or a tag without a record is
// ignored. The item gets a tag entry of its own, even when the record already stands in the other
// tree.
void CGetTarvoDlg::InsertChild(CLiveList* tree, TreeItemId parent, const ShareItemTag& tag) {
    if (!parent || !CarriesRecord(tag)) return;
    const auto& children = tree->GetChildren(parent);
    if (!children.empty() && TagOf(tree, children.front()).kind == ShareItemTag::kPlaceholder)
        tree->DeleteItem(children.front());
    // Sorted by text: after the last child whose text does not come later.
    TreeItemId after = controls::kTreeFirst;
    // Only ASCII case is ignored. Adding "bob" between "Anna" and "Carl" leaves after at "Anna",
    // since "anna" <= "bob" but "carl" is not; equal names go behind those already there.
    const std::string key = platform::AsciiLower(tag.name);
    for (TreeItemId child : tree->GetChildren(parent)) {
        if (platform::AsciiLower(tree->GetItemText(child)) <= key) after = child;
    }
    const TreeItemId item = tree->InsertItem(parent, tag.name, after, NewTag(tag));
    tree->RemoveItemIcons(item);
    tree->AddItemIcon(item, dialogs::sharing::ShareIconFor(tag));
    tree->EnsureVisible(item);
}

void CGetTarvoDlg::EnsurePlaceholder(CLiveList* tree, TreeItemId root, int string_id) {
    if (!tree->GetChildren(root).empty()) return;
    const TreeItemId item =
        tree->InsertItem(root, LoadTarvoString(string_id), controls::kTreeLast, kPlaceholderTag);
    tree->DimItem(item);
}

// A root that has only its placeholder yields that placeholder's tag, not an empty vector.
std::vector<ShareItemTag> CGetTarvoDlg::ChildTags(const CLiveList* tree, TreeItemId root) const {
    std::vector<ShareItemTag> out;
    for (TreeItemId child : tree->GetChildren(root)) out.push_back(TagOf(tree, child));
    return out;
}

void CGetTarvoDlg::UpdateButtons() {
    SetControlEnabled(IDC_SHARE_ADD, CarriesRecord(TagOf(left_, left_->GetSelection())));
    SetControlEnabled(IDC_SHARE_REMOVE, CarriesRecord(TagOf(right_, right_->GetSelection())));
}

// Also reached by a double click, which the disabled button does not stop, so the selection is
// checked again. A record already chosen is not added twice, and the left tree keeps its item.
void CGetTarvoDlg::AddSelection() {
    const ShareItemTag tag = TagOf(left_, left_->GetSelection());
    if (!CarriesRecord(tag)) return;
    const TreeItemId root = tag.kind == ShareItemTag::kGroup ? right_groups_ : right_contacts_;
    if (!IsChosen(ChildTags(right_, root), tag)) InsertChild(right_, root, tag);
    UpdateButtons();
}

void CGetTarvoDlg::RemoveSelection() {
    const TreeItemId item = right_->GetSelection();
    if (!item || !CarriesRecord(TagOf(right_, item))) return;
    // The parent must be read before the item is deleted; it then tells which placeholder text
    // belongs there if the root is now empty.
    const TreeItemId root = right_->GetItemParent(item);
    right_->DeleteItem(item);
    EnsurePlaceholder(right_, root, root == right_groups_ ? 6338 : 6337);
    UpdateButtons();
}

// Replaces what the caller's vector held instead of adding to it; with a null result_ the dialog
// just closes.
void CGetTarvoDlg::OnOK() {
    if (result_) {
        *result_ = dialogs::sharing::CollectChoices(ChildTags(right_, right_contacts_),
                                                    ChildTags(right_, right_groups_));
    }
    EndModal(IDOK);
}
