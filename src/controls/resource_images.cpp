/*
 * Turns embedded picture data and theme files into wxWidgets images, bitmaps, cursors and icons.
 * Embedded pictures go through Load, which finds the render, decodes it as PNG, adjusts it to the
 * asked scale and falls back to a placeholder; the public loaders differ in what they try first
 * and how they wrap the result. The program and tray icons look for files in the program's icon
 * theme first and use embedded icon 100 when none can be loaded. Sizes are logical, and pixels are
 * size times scale.
 */
#include "controls/resource_images.h"

#include <wx/artprov.h>
#include <wx/filename.h>
#include <wx/iconbndl.h>
#include <wx/mstream.h>
#include <wx/window.h>

#include <set>
#include <utility>

#include "controls/model/art_catalog.h"
#include "controls/model/resources.h"
#include "core/desktop_registration.h"
#include "core/log_window.h"

namespace {

void EnsurePngHandler() {
    // The lookup keeps repeated calls from registering a second handler; wxImage owns the one it
    // is given.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
}

wxImage Placeholder(int w, int h) {
    // At least one pixel each way, so a zero or negative size still gives a valid image and the
    // division below has a non-zero width.
    wxImage img(std::max(1, w), std::max(1, h));
    img.SetRGB(wxRect(0, 0, img.GetWidth(), img.GetHeight()), 200, 200, 200);
    for (int x = 0; x < img.GetWidth(); ++x) {
        // Both diagonals are drawn one pixel per column: at 16 x 16, column 5 marks rows 5 and 10.
        const int y1 = x * img.GetHeight() / img.GetWidth();
        img.SetRGB(x, y1, 90, 90, 90);
        img.SetRGB(x, img.GetHeight() - 1 - y1, 90, 90, 90);
    }
    return img;
}

// A damaged render is reported once per picture: the window asking may repaint often.
void ReportUnreadable(controls::ResourceKind kind, int id) {
    static std::set<std::pair<int, int>> reported;  // UI thread only
    // The insert succeeds only the first time a kind and id pair is seen, so later failures of the
    // same picture stay quiet.
    if (reported.insert({static_cast<int>(kind), id}).second)
        LogPrintf("Resource %s/%d cannot be read; a placeholder is used.\n", controls::ResourceKindName(kind), id);
}

// The render of `scale` (or the 1x one scaled up when no 2x render exists).
wxImage Load(controls::ResourceKind kind, int id, int w, int h, bool* found, int scale, int frame = 0) {
    // Cleared up front, so every path that ends in the placeholder reports false.
    if (found) *found = false;
    scale = std::max(1, scale);
    controls::ResourceData data = controls::FindResourceScaled(kind, id, scale, frame);
    if (data) {
        EnsurePngHandler();
        wxMemoryInputStream in(data.data, data.size);
        wxImage img;
        if (img.LoadFile(in, wxBITMAP_TYPE_PNG) && img.IsOk()) {
            if (found) *found = true;
            // The lookup may return a render of another scale. A 16-pixel 1x picture asked at
            // scale 2 becomes 16 * 2 / 1 = 32 pixels.
            if (data.scale != scale)
                img.Rescale(img.GetWidth() * scale / data.scale, img.GetHeight() * scale / data.scale,
                            wxIMAGE_QUALITY_HIGH);
            return img;
        }
        ReportUnreadable(kind, id);
    }
    return Placeholder(w * scale, h * scale);
}

wxBitmap ToBitmap(const wxImage& img, int scale) {
    // The scale factor keeps the logical size: 32 pixels at scale 2 count as 16. Depth -1 lets the
    // toolkit choose.
    return wxBitmap(img, -1, static_cast<double>(std::max(1, scale)));
}

// The desktop theme's icon of that name at size x size logical pixels, or an empty image.
wxImage ThemeIcon(const char* name, int size, int scale) {
    const int px = size * scale;
    wxBitmap b = wxArtProvider::GetBitmap(wxString::FromUTF8(name), wxART_OTHER, wxSize(px, px));
    if (!b.IsOk()) return wxImage();
    wxImage img = b.ConvertToImage();
    if (!img.IsOk()) return wxImage();
    // A theme may return a neighbouring size, so the result is forced to the exact pixel size.
    if (img.GetWidth() != px || img.GetHeight() != px) img.Rescale(px, px, wxIMAGE_QUALITY_HIGH);
    return img;
}

}  // namespace

int ArtScaleOf(const wxWindow* window) {
    if (!window) return 1;
    // Only two scales are used: 1.25 gives 1, while 1.5 and 3 both give 2.
    return window->GetContentScaleFactor() >= 1.5 ? 2 : 1;
}

wxImage LoadResourceImage(int id, int w, int h, bool* found, int scale) {
    return Load(controls::ResourceKind::kBitmap, id, w, h, found, scale);
}

wxBitmap LoadResourceBitmap(int id, int w, int h, bool* found, int scale) {
    return ToBitmap(LoadResourceImage(id, w, h, found, scale), scale);
}

wxBitmap LoadResourceIcon(int id, int size, bool* found, int scale) {
    // Clamped here as well as in Load, because the pixel sizes below are computed from it.
    scale = std::max(1, scale);
    if (const char* name = controls::ThemeIconName(id)) {
        wxImage themed = ThemeIcon(name, size, scale);
        if (themed.IsOk()) {
            // A theme hit counts as found without looking at the embedded icon.
            if (found) *found = true;
            return ToBitmap(themed, scale);
        }
    }
    wxImage img = Load(controls::ResourceKind::kIcon, id, size, size, found, scale);
    // An icon asked at another size than its render's (a 16-px icon in a 12-px slot) is scaled
    // smoothly rather than cropped by the caller.
    if (size > 0 && (img.GetWidth() != size * scale || img.GetHeight() != size * scale))
        img.Rescale(size * scale, size * scale, wxIMAGE_QUALITY_HIGH);
    return ToBitmap(img, scale);
}

wxCursor LoadResourceCursor(int id, wxStockCursor fallback) {
    bool found = false;
    wxImage img = Load(controls::ResourceKind::kCursor, id, 16, 16, &found, 1);
    // Load returns a placeholder on failure, so this flag is what keeps a grey square from
    // becoming the pointer.
    if (!found) return wxCursor(fallback);
    // The hot spot travels as image options, which must be set before the cursor is built from the
    // image.
    img.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, img.GetWidth() / 2);
    img.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, img.GetHeight() / 2);
    return wxCursor(img);
}

std::vector<wxBitmap> LoadResourceAnimation(int id, int scale) {
    std::vector<wxBitmap> frames;
    const int count = controls::ResourceFrameCount(id);
    for (int i = 0; i < count; ++i) {
        bool found = false;
        wxImage img = Load(controls::ResourceKind::kAnimation, id, 16, 16, &found, scale, i);
        // Unreadable frames are dropped rather than replaced, so the result can be shorter than
        // the count and later frames move up: if frame 3 of 8 fails, frame 4 lands at index 3.
        if (found) frames.push_back(ToBitmap(img, scale));
    }
    return frames;
}

namespace {

// <hicolor>/<size>x<size>/<context>/<name>.png beside the program, or an empty image.
wxImage ProgramThemeIcon(const char* context, const char* name, int size) {
    const std::string theme = core::ProgramIconTheme();
    if (theme.empty()) return wxImage();
    const std::string path = theme + "/" + std::to_string(size) + "x" + std::to_string(size) + "/" + context + "/" +
                             name + ".png";
    // Checked first because an absent size is an ordinary case, not a load error.
    if (!wxFileName::FileExists(wxString::FromUTF8(path))) return wxImage();
    EnsurePngHandler();
    wxImage img;
    if (!img.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG)) return wxImage();
    return img;
}

}  // namespace

wxIconBundle LoadProgramIcons() {
    wxIconBundle bundle;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        wxImage img = ProgramThemeIcon("apps", "tarvo", size);
        // Sizes are independent: one that is absent or unreadable is left out, and the embedded
        // icon is used only if none loads.
        if (!img.IsOk()) continue;
        wxIcon icon;
        icon.CopyFromBitmap(wxBitmap(img));
        bundle.AddIcon(icon);
    }
    if (bundle.IsEmpty()) {
        wxIcon icon;
        icon.CopyFromBitmap(LoadResourceIcon(100, 32));
        bundle.AddIcon(icon);
    }
    return bundle;
}

wxIcon LoadTrayIcon(TrayState state, int size) {
    // Indexed by TrayState, so the order must match the enum and a new state needs a name at the
    // same position. Only the first, plain entry lives under "apps"; the rest are under "status".
    static const char* const kNames[] = {"tarvo", "tarvo-online", "tarvo-offline", "tarvo-busy"};
    const int index = static_cast<int>(state);
    wxImage img = ProgramThemeIcon(index == 0 ? "apps" : "status", kNames[index], size);
    if (img.IsOk()) {
        wxIcon icon;
        icon.CopyFromBitmap(wxBitmap(img));
        return icon;
    }
    wxIcon icon;
    // The fallback is the same picture for every state.
    icon.CopyFromBitmap(LoadResourceIcon(100, size));
    return icon;
}
