// The thumbnail control's larger renditions on a doubled screen: asked for while a cell is
// drawn, decoded behind the thumbnails on the image queue, handed back through a mailbox and
// a message to the window (the decoding thread never touches the view).
#include "controls/wx_window_target.h"
#include "database/live_thumb_object.h"
#include "mainwnd/thumbs/thumb_ctrl.h"

RenditionPtr CThumbCtrlBase::FinerRenditionOf(CLiveObject* object, int w, int h) {
    auto* thumb = dynamic_cast<CLiveThumbObject*>(object);
    const CT_FileInfo* row = thumb ? thumb->GetFileInfo() : nullptr;
    // Contacts' pictures show the thumbnails their owners send.
    if (!row || row->FI_IsLocal.value == 0) return nullptr;
    const std::string guid = row->FI_FileGUI.Value();
    bool ask = false;
    if (RenditionPtr made = finer_.Find(guid, w, h, &ask)) return made;
    if (ask && finer_in_flight_ >= kFinerInFlight) {
        // A fast scroll would otherwise queue decodes of whole files for pages long gone: the
        // cells in view ask again once some of these have come back.
        finer_refused_ = true;
    } else if (ask && (ports_.post_finer || ports_.decode_queue)) {
        ++finer_in_flight_;
        finer_.Asked(guid, w, h);
        thumb->AddRef();
        finer_wanted_.push_back(FinerWant{thumb, guid, w, h});
        PostThumbRequests();
    }
    return nullptr;
}

void CThumbCtrlBase::AskForFiner() {
    std::vector<FinerWant> wanted;
    wanted.swap(finer_wanted_);
    for (FinerWant& want : wanted) {
        CLiveImageDescriptor descriptor;
        mainwnd::FillThumbDescriptor(want.object, &descriptor);
        descriptor.SetSize(want.w, want.h);
        IImageDispatch::Delivery done = [mail = finer_mail_, target = target_, guid = want.guid, w = want.w,
                                         h = want.h](RenditionPtr rendition) {
            mail->Put(mainwnd::FinerArrival{guid, w, h, std::move(rendition)});
            target->Post(kThumbFinerMessage, 0, 0);
        };
        bool posted = false;
        if (ports_.post_finer) posted = ports_.post_finer(want.object, descriptor, std::move(done));
        else if (ports_.decode_queue) posted = ports_.decode_queue->PostDecodeForView(want.object, descriptor, std::move(done));
        if (posted) {
            ++finer_asks_;
        } else {
            // The thumbnail stays, and the picture is not asked for again at this size.
            --finer_in_flight_;
            finer_.Arrived(want.guid, want.w, want.h, nullptr);
        }
        want.object->Release();
    }
}

void CThumbCtrlBase::TakeFinerArrivals() {
    bool any = false;
    for (mainwnd::FinerArrival& arrival : finer_mail_->Take()) {
        if (finer_in_flight_ > 0) --finer_in_flight_;
        any = finer_.Arrived(arrival.guid, arrival.w, arrival.h, std::move(arrival.rendition)) || any;
    }
    if (finer_refused_ && finer_in_flight_ < kFinerInFlight / 2) {
        // Cells drawn while the decodes were full are drawn again, and ask then.
        finer_refused_ = false;
        ClearRowStrips();
        Refresh(false);
        return;
    }
    // The cells' keys name what they show, so only the cells whose picture arrived are drawn again.
    if (any) Refresh(false);
}

ThumbCellCache::Key CThumbCtrlBase::CellKeyFor(CLiveObject* object, bool selected, bool focus) const {
    ThumbCellCache::Key key = renderer_->CellKeyOf(object, selected, focus, cell_.width, cell_.height);
    if (const CT_FileInfo* row = database::FileInfoOf(object); row && row->FI_IsLocal.value != 0)
        key.finer = finer_.Held(row->FI_FileGUI.Value());
    return key;
}
