/*
 * Decodes embedded icon resources from memory without scaling them; the bitmap loader wraps the
 * image loader and turns its failure into an empty bitmap.
 */
#include "mainwnd/frame/frame_art.h"

#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "controls/model/resources.h"

bool LoadIconImageAtOwnSize(int id, wxImage* image) {
    const controls::ResourceData data = controls::FindResource(controls::ResourceKind::kIcon, id);
    if (!data) return false;
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxMemoryInputStream in(data.data, data.size);
    wxLogNull quiet;  // a damaged render is reported as missing, not in a box
    // Only PNG data is accepted here; a resource in another format counts as missing.
    return image->LoadFile(in, wxBITMAP_TYPE_PNG) && image->IsOk();
}

wxBitmap LoadIconAtOwnSize(int id) {
    wxImage image;
    if (!LoadIconImageAtOwnSize(id, &image)) return wxBitmap();
    return wxBitmap(image);
}
