#include "controls/resource_images.h"

#include <wx/mstream.h>

#include "controls/model/resources.h"
#include "core/log_window.h"

namespace {

void EnsurePngHandler() {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
}

wxImage Placeholder(int w, int h) {
    wxImage img(std::max(1, w), std::max(1, h));
    img.SetRGB(wxRect(0, 0, img.GetWidth(), img.GetHeight()), 200, 200, 200);
    for (int x = 0; x < img.GetWidth(); ++x) {
        const int y1 = x * img.GetHeight() / img.GetWidth();
        img.SetRGB(x, y1, 90, 90, 90);
        img.SetRGB(x, img.GetHeight() - 1 - y1, 90, 90, 90);
    }
    return img;
}

wxImage Load(controls::ResourceKind kind, int id, int w, int h, bool* found) {
    if (found) *found = false;
    controls::ResourceData data = controls::FindResource(kind, id);
    if (data) {
        EnsurePngHandler();
        wxMemoryInputStream in(data.data, data.size);
        wxImage img;
        if (img.LoadFile(in, wxBITMAP_TYPE_PNG) && img.IsOk()) {
            if (found) *found = true;
            return img;
        }
        LogPrintf("Resource %s/%d cannot be read; a placeholder is used.\n", controls::ResourceKindName(kind),
                  id);
    }
    return Placeholder(w, h);
}

}  // namespace

wxImage LoadResourceImage(int id, int w, int h, bool* found) {
    return Load(controls::ResourceKind::kBitmap, id, w, h, found);
}

wxBitmap LoadResourceBitmap(int id, int w, int h, bool* found) {
    return wxBitmap(LoadResourceImage(id, w, h, found), 24);
}

wxBitmap LoadResourceIcon(int id, int size, bool* found) {
    return wxBitmap(Load(controls::ResourceKind::kIcon, id, size, size, found));
}

wxCursor LoadResourceCursor(int id, wxStockCursor fallback) {
    bool found = false;
    wxImage img = Load(controls::ResourceKind::kCursor, id, 16, 16, &found);
    if (!found) return wxCursor(fallback);
    img.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, img.GetWidth() / 2);
    img.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, img.GetHeight() / 2);
    return wxCursor(img);
}
