// CLiveThumbObject: the live object of one picture shown in a thumbnail view, a search
// result or a picture list. It is keyed by the picture's file GUID and carries the
// picture's FileInfo row (the container's record, which it owns) and, once one is known,
// the rendition shown for it.
//
// Threading: the row is attached by whoever makes the object, before the object is added
// to a collection or handed to another thread; afterwards it is only read (a changed row
// comes in a successor, CLiveCollection::ChangeRecord, which keeps the rendition). The rendition
// may be set, read and dropped on any thread (the database thread attaches it, the views
// read it); it is guarded by the object's lock, and a reader keeps the rendition it got
// alive for as long as it holds the pointer.
// Ownership: reference-counted like every live object (core/live_object.h).
#pragma once

#include <mutex>

#include "core/live_object.h"
#include "database/db_tables.h"
#include "database/picture_services.h"

class CLiveThumbObject : public CLiveContainerObject {
  public:
    explicit CLiveThumbObject(const GuidKey& key);
    ~CLiveThumbObject() override;

    // Attaches the picture's row, which the object owns from now on (the row attached
    // before is freed); only before the object is shared (CLiveContainerObject::SetData).
    void SetFileInfo(CT_FileInfo* row) { SetData(row); }
    const CT_FileInfo* GetFileInfo() const { return GetData<CT_FileInfo>(); }
    // The successor carries the rendition shown (a caller whose change makes it stale drops it).
    CLiveContainerObject* NewOfKind() const override;

    // The rendition shown; null when none is attached.
    RenditionPtr GetRendition() const;
    bool HasRendition() const;
    void SetRendition(RenditionPtr rendition);

    // Thumbnail objects that exist now.
    static int GetInstanceCount();

  protected:
    // Drops the rendition (the row stays).
    void ReleaseData() override;

  private:
    mutable std::mutex mutex_;  // guards rendition_
    RenditionPtr rendition_;
};

namespace database {
// The FileInfo row a live object carries: the row of a thumbnail object, or a container
// object's record when that is a FileInfo row; null otherwise.
const CT_FileInfo* FileInfoOf(const CLiveObject* object);
}  // namespace database
