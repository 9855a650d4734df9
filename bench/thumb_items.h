// The picture items the thumbnail benchmarks hand to image dispatchers, and the thumbnail
// they ask each for.
#pragma once

#include <string>

#include "core/guid_key.h"
#include "database/live_thumb_object.h"
#include "database/picture_services.h"

namespace bench {

// A picture item with its file row (GUID, folder GUID, name), one reference held for the
// caller.
inline CLiveThumbObject* NewPictureItem(const std::string& guid, const std::string& path_guid,
                                        const std::string& name) {
    auto* item = new CLiveThumbObject(GuidKey::FromText(guid));
    auto* row = new CT_FileInfo;
    row->FI_FileGUI.SetValue(guid);
    row->FI_PathGUI.SetValue(path_guid);
    row->FI_Name.SetValue(name);
    item->SetFileInfo(row);
    item->AddRef();
    return item;
}

// The item's thumbnail bounded to side x side, encoded at `quality`.
inline CLiveImageDescriptor ThumbDescriptorOf(const CLiveThumbObject& item, int side, int quality) {
    CLiveImageDescriptor d;
    CGuid g;
    g.Set(item.GetFileInfo()->FI_FileGUI.Value());
    d.SetGuid(g);
    d.SetSize(side, side);
    d.SetQuality(quality);
    return d;
}

}  // namespace bench
