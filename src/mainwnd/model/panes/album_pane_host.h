// What the album pane asks of the panes beside it: the main container shows a collection or
// one of its pages, its thumbnail view takes a renderer and is emptied, the picture browser
// lets its picture go, and the workspace's title strip shows the album's name and state.
// The frame fills it in once those panes exist; a member left empty does nothing, so the
// album pane works (and is tested) on its own.
//
// Threading: user-interface thread. Ownership: the functions are copies; what they capture
// must outlive the album pane or be cleared first.
#pragma once

#include <functional>
#include <string>

class CLiveCollection;

namespace mainwnd {

struct AlbumPaneHost {
    // Before another album shows: the view takes the content renderer (`content`) or the one
    // of the current thumbnail style, detaches its collection and drops its items, and the
    // picture browser drops its picture.
    std::function<void(bool content)> clear_view;
    // The main container shows the collection's pictures.
    std::function<void(CLiveCollection* collection)> show_collection;
    // The main container shows one of its pages (7120 the start page).
    std::function<void(int page)> show_page;
    // The selection is about to change: the picture browser's viewer lets its picture go.
    std::function<void()> reset_viewer;
    // The workspace's title strip: title and subtitle (both empty clears it).
    std::function<void(const std::string& title, const std::string& subtitle)> set_title;
    // The size the content renderer draws a content album's picture at when it has none.
    std::function<void(int width, int height)> set_content_fallback_size;
    // The thumbnail view's sort order is applied again.
    std::function<void()> apply_sort_order;
};

}  // namespace mainwnd
