/*
 * Checks the record of open dialogs that OpenDialogMark keeps through its lifetime: constructing a
 * mark opens its kind, destroying it closes it. The newest mark still alive decides which kind is
 * in front, so the tests use inner scopes and unique_ptr resets to close marks in and out of
 * order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "controls/model/dialog/open_dialogs.h"

using controls::DialogKind;
using controls::OpenDialogMark;

TEST(OpenDialogs, TheNewestOpenDialogIsInFrontAndClosingInAnyOrderKeepsTheRest) {
    DialogKind front;
    EXPECT_FALSE(controls::FrontDialogKind(&front));
    EXPECT_FALSE(controls::IsDialogOpen(DialogKind::kError));
    {
        OpenDialogMark sign_in(DialogKind::kSignIn);
        EXPECT_TRUE(controls::IsDialogInFront(DialogKind::kSignIn));
        auto error = std::make_unique<OpenDialogMark>(DialogKind::kError);
        EXPECT_TRUE(controls::IsDialogInFront(DialogKind::kError));
        EXPECT_FALSE(controls::IsDialogInFront(DialogKind::kSignIn));
        EXPECT_TRUE(controls::IsDialogOpen(DialogKind::kSignIn));
        {
            // Two boxes of one kind: the kind stays open until both are gone.
            OpenDialogMark second_error(DialogKind::kError);
            // This destroys the older of two kError marks, so closing must remove that one mark,
            // not every entry of its kind nor simply the newest.
            error.reset();
            EXPECT_TRUE(controls::IsDialogInFront(DialogKind::kError));
        }
        EXPECT_FALSE(controls::IsDialogOpen(DialogKind::kError));
        EXPECT_TRUE(controls::IsDialogInFront(DialogKind::kSignIn));

        // An older dialog closing first leaves the newer one in front.
        auto progress = std::make_unique<OpenDialogMark>(DialogKind::kSignInProgress);
        OpenDialogMark sign_out(DialogKind::kSignOut);
        progress.reset();
        EXPECT_TRUE(controls::IsDialogInFront(DialogKind::kSignOut));
        EXPECT_FALSE(controls::IsDialogOpen(DialogKind::kSignInProgress));
    }
    EXPECT_FALSE(controls::FrontDialogKind(&front));
}

TEST(OpenDialogs, AnotherThreadSeesTheBoxInFront) {
    OpenDialogMark error(DialogKind::kError);
    bool seen = false;
    std::thread worker([&] { seen = controls::IsDialogInFront(DialogKind::kError); });
    // Joining before seen is read orders the worker's write ahead of the check, so a plain bool is
    // enough.
    worker.join();
    EXPECT_TRUE(seen);
}
