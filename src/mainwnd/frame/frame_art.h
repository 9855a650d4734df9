// Pictures of the frame's parts that are not square (upright tabs, banners): the embedded
// icon render at its own size. Private to the frame's wing.
#pragma once

#include <wx/bitmap.h>

// The icon resource `id` at the size it was drawn for; an empty bitmap when it is missing.
wxBitmap LoadIconAtOwnSize(int id);
// The same as an image (for decoding into lists); !IsOk() when missing.
class wxImage;
bool LoadIconImageAtOwnSize(int id, wxImage* image);
