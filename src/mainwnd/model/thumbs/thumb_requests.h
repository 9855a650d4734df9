// How a thumbnail control answers its renderer's requests for missing thumbnails: a local
// picture's thumbnail is asked of the database (a CGetDBThumbCmd at the head of the command
// queue, which finds it in the cache or the store or has it decoded); remote pictures go in
// one batch to the remote thumbnail command, each file only once until the control shows a
// collection afresh (RemoteThumbLedger).
//
// The commands report through the collection's change event; nothing here waits.
//
// Threading: the user-interface thread of the control. References: each request carries one
// reference on its object (taken by whoever queued it), released here once the commands
// (which take their own) are made.
#pragma once

#include <functional>
#include <vector>

#include "database/picture_services.h"
#include "mainwnd/model/thumbs/thumb_items.h"

class CBaseCollection;
class CLiveCollection;
class CLiveObject;
class CLiveThumbObject;
class DBDispatch;

namespace mainwnd {

// The thumbnail identity every view asks for: the object's file GUID, 96 x 96, kind 0,
// quality 85. False for an object without FileInfo row.
bool FillThumbDescriptor(CLiveObject* object, CLiveImageDescriptor* descriptor);

// Where the requests go. The defaults post the real commands; tests put recorders in.
struct ThumbRequestPorts {
    DBDispatch* command_queue = nullptr;  // the main database queue
    IImageCache* cache = nullptr;
    IImageDispatch* decode_queue = nullptr;
    // One local picture; default: a CGetDBThumbCmd at the head of `command_queue`.
    std::function<bool(CLiveThumbObject* object, CBaseCollection* collection, const CLiveImageDescriptor& descriptor)>
        post_local;
    // One batch of remote pictures; default: PostRemoteThumbCommand.
    std::function<bool(const std::vector<CLiveImageDescriptor>& descriptors,
                       const std::vector<CLiveThumbObject*>& objects, CBaseCollection* collection)>
        post_remote;
    // A larger rendition of one local picture for the view alone (a doubled screen); default:
    // the decode queue's PostDecodeForView.
    std::function<bool(CLiveThumbObject* object, const CLiveImageDescriptor& descriptor, IImageDispatch::Delivery done)>
        post_finer;
};

// Drains `requests` (one reference each) for the shown collection.
void AnswerThumbRequests(const std::vector<ThumbRequestQueue::Request>& requests, CLiveCollection* collection,
                         RemoteThumbLedger& ledger, const ThumbRequestPorts& ports);

// The remote thumbnail command for one batch, posted at the head of the command queue:
// serves what the cache and the store know and pulls the rest from the owners. False when
// nothing was posted.
bool PostRemoteThumbCommand(const std::vector<CLiveImageDescriptor>& descriptors,
                            const std::vector<CLiveThumbObject*>& objects, CBaseCollection* collection,
                            DBDispatch* command_queue, IImageCache* cache, IImageDispatch* decode_queue);

}  // namespace mainwnd
