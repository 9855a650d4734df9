/*
 * Runs the message boxes through real modal loops and checks their results, the options they write
 * and how they lay out text. Most tests build a dialog and pass it to Answer, which arms a
 * timer-driven answerer and enters DoModal; the answerer then finds the dialog inside its loop and
 * runs the test's lambda, whose key or click ends it. Option tests attach an OptionStore before
 * the dialog runs and read it back afterwards. The error-box tests arm the answerer themselves,
 * because the function under test creates the dialog.
 */
#include "controls/dialog/message_boxes.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/image.h>
#include <wx/statline.h>

#include <algorithm>
#include <thread>

#include "controls/live_button.h"
#include "controls/static_link.h"
#include "controls_test_util.h"
#include "support/gui_test_support.h"
#include "core/live_option.h"
#include "platform/ui_dispatch.h"
#include "support/gui_test_support.h"

namespace {

constexpr int kQuestion = 8205;  // any text of the string table

// Holds the options the boxes may write, each starting at 77. The answers tested here store 0 or
// 1, so a 77 read back means that nothing was written.
class OptionStore {
  public:
    OptionStore() {
        for (const char* name : {"FileDeleteConfirm", "ConfirmImageCopy", "DoImageCopy"}) {
            store.RegisterInt(name, "Application", 77, false);
        }
    }
    std::uint32_t Get(const char* name) {
        std::uint32_t v = 0;
        store.GetInt(name, &v);
        return v;
    }
    CLiveOption store;
};

// The answerer has to exist before DoModal, which blocks until the dialog ends, and it goes away
// on return so that it cannot answer a later dialog of the same type. It runs `act` only once, so
// `act` itself must end the dialog or DoModal does not return.
template <typename D>
int Answer(D& dlg, std::function<void(D*)> act) {
    controls_test::ModalAnswerer<D> answerer(act);
    return dlg.DoModal();
}

TEST(MessageBoxes, QuestionsAnsweredByKeyboard) {
    {
        CYesNoDlg dlg(kQuestion, nullptr);
        EXPECT_EQ(Answer<CYesNoDlg>(dlg, [](CYesNoDlg* d) { controls_test::SendCharHook(d, WXK_RETURN); }),
                  IDYES);
    }
    {
        // With no Cancel to choose, Escape counts as No.
        CYesNoDlg dlg(kQuestion, nullptr);
        EXPECT_EQ(Answer<CYesNoDlg>(dlg, [](CYesNoDlg* d) { controls_test::SendCharHook(d, WXK_ESCAPE); }),
                  IDNO);
    }
    {
        CYesNoDlg dlg(kQuestion, nullptr);
        // The last argument holds Alt down, so this is the Alt+N shortcut and not a plain N.
        EXPECT_EQ(Answer<CYesNoDlg>(dlg, [](CYesNoDlg* d) { controls_test::SendCharHook(d, 'N', true); }),
                  IDNO);
    }
}

TEST(MessageBoxes, WarningWithoutOptionShowsNoBoxAndWritesNothing) {
    OptionStore opts;
    CYesNoWarnDlg dlg(kQuestion, nullptr, nullptr);
    dlg.SetOptionStore(&opts.store);
    // Starts true so that the check below passes only if the lambda ran and found the box hidden.
    bool box_shown = true;
    EXPECT_EQ(Answer<CYesNoWarnDlg>(dlg,
                                    [&](CYesNoWarnDlg* d) {
                                        box_shown = d->GetCheckBox()->IsShown();
                                        controls_test::SendCharHook(d, WXK_RETURN);
                                    }),
              IDYES);
    EXPECT_FALSE(box_shown);
    EXPECT_EQ(opts.Get("FileDeleteConfirm"), 77u);
}

TEST(MessageBoxes, CheckedNoKeepsAskingCheckedYesStops) {
    OptionStore opts;
    {
        CYesNoWarnDlg dlg(kQuestion, "FileDeleteConfirm", nullptr);
        dlg.SetOptionStore(&opts.store);
        EXPECT_EQ(Answer<CYesNoWarnDlg>(dlg,
                                        [](CYesNoWarnDlg* d) {
                                            EXPECT_TRUE(d->GetCheckBox()->IsShown());
                                            EXPECT_FALSE(d->GetCheckBox()->GetValue());
                                            d->GetCheckBox()->SetValue(true);
                                            controls_test::SendCharHook(d, WXK_ESCAPE);
                                        }),
                  IDNO);
        // The option says whether to go on asking. A ticked box with No stores 1, so the question
        // will come again; the change from 77 proves that the value was written.
        EXPECT_EQ(opts.Get("FileDeleteConfirm"), 1u);
    }
    {
        CYesNoWarnDlg dlg(kQuestion, "FileDeleteConfirm", nullptr);
        dlg.SetOptionStore(&opts.store);
        EXPECT_EQ(Answer<CYesNoWarnDlg>(dlg,
                                        [](CYesNoWarnDlg* d) {
                                            d->GetCheckBox()->SetValue(true);
                                            controls_test::SendCharHook(d, 'Y', true);
                                        }),
                  IDYES);
        // The same tick with Yes turns the 1 left by the first dialog into 0, which ends the
        // asking.
        EXPECT_EQ(opts.Get("FileDeleteConfirm"), 0u);
    }
}

TEST(MessageBoxes, CopyQuestionRemembersTheAnswerAndCancelStoresNothing) {
    OptionStore opts;
    {
        // This box takes two options: the first says whether to ask again, the second keeps the
        // answer to use when it no longer asks.
        CYesNoCancelDlg dlg(kQuestion, "ConfirmImageCopy", nullptr, "DoImageCopy");
        dlg.SetOptionStore(&opts.store);
        EXPECT_EQ(Answer<CYesNoCancelDlg>(dlg,
                                          [](CYesNoCancelDlg* d) {
                                              d->GetCheckBox()->SetValue(true);
                                              controls_test::SendCharHook(d, WXK_ESCAPE);
                                          }),
                  IDCANCEL);
        // Cancel is no answer to remember, so both options keep their 77 although the box was
        // ticked.
        EXPECT_EQ(opts.Get("ConfirmImageCopy"), 77u);
        EXPECT_EQ(opts.Get("DoImageCopy"), 77u);
    }
    {
        CYesNoCancelDlg dlg(kQuestion, "ConfirmImageCopy", nullptr, "DoImageCopy");
        dlg.SetOptionStore(&opts.store);
        EXPECT_EQ(Answer<CYesNoCancelDlg>(dlg,
                                          [](CYesNoCancelDlg* d) {
                                              d->GetCheckBox()->SetValue(true);
                                              static_cast<CLiveButton*>(d->FindWindow(IDNO))->Click();
                                          }),
                  IDNO);
        // The first 0 stops the question and the second records No as the remembered answer.
        EXPECT_EQ(opts.Get("ConfirmImageCopy"), 0u);
        EXPECT_EQ(opts.Get("DoImageCopy"), 0u);
    }
}

TEST(MessageBoxes, ErrorBoxWithoutMainWindowAndFromAWorker) {
    // Precondition of the null-parent check below: with a top window present, the error box could
    // have had a parent.
    ASSERT_EQ(wxTheApp->GetTopWindow(), nullptr);
    // A non-null marker that is only compared, never dereferenced; it shows that the lambda really
    // stored a null parent.
    wxWindow* parent = reinterpret_cast<wxWindow*>(1);
    std::string text;
    // This answerer lives to the end of the test but acts once. Its done flag is set before the
    // lambda runs, so timer ticks during the pumping inside the lambda do not enter it again, and
    // the worker's box is left to the second answerer.
    controls_test::ModalAnswerer<CErrorDlg> answerer([&](CErrorDlg* d) {
        parent = d->GetParent();
        text = d->GetText();
        EXPECT_NE(d->GetBanner(), nullptr);
        // The banner picture and the message icon are drawn: no missing-picture cross.
        gui_test::PumpUntil([] { return false; }, 200);
        int x = -1, y = -1;
        EXPECT_FALSE(gui_test::ShowsPlaceholderCross(gui_test::CaptureClient(d, "error-box"), &x, &y))
            << "at " << x << "," << y;
        controls_test::SendCharHook(d, WXK_RETURN);
    });
    EXPECT_EQ(ShowErrorBoxText("Something failed."), 0);
    EXPECT_EQ(parent, nullptr);
    EXPECT_EQ(text, "Something failed.");

    // A worker's error box is handed to the UI thread and shown there.
    platform::QueueUiDispatcher dispatcher;
    // Must be in place before the worker starts, since its call is queued here for this thread to
    // run.
    platform::SetUiDispatcher(&dispatcher);
    bool shown = false;
    controls_test::ModalAnswerer<CErrorDlg> second([&](CErrorDlg* d) {
        shown = d->GetText() == "From a worker.";
        EXPECT_EQ(d->GetBanner(), nullptr);  // an empty title: no banner
        controls_test::SendCharHook(d, WXK_ESCAPE);
    });
    int result = -1;
    std::thread worker([&] { result = ShowErrorBoxTitled("From a worker.", ""); });
    // Joining before the queue is drained proves that the worker's call returns 0 without waiting
    // for its box. If it waited, this thread would block here and never show it.
    worker.join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(gui_test::PumpUntil([&] {
        // Runs the queued box on this thread; the second answerer closes it from inside its loop
        // and sets `shown`, which ends the pumping.
        dispatcher.DrainPending();
        return shown;
    }));
    // The dispatcher is a local object, so it is unregistered before it is destroyed.
    platform::SetUiDispatcher(nullptr);
}

TEST(MessageBoxes, LongLinesBreakAtBlanksAndPathsAtTheirSeparators) {
    // Measuring one pixel a character makes the width of 10 below mean ten characters, independent
    // of fonts.
    const auto chars = [](const wxString& s) { return static_cast<int>(s.length()); };  // 1 pixel a character
    struct Case {
        const char* text;
        const char* wrapped;
    } cases[] = {
        {"fits here", "fits here"},
        {"one two three four", "one two\nthree four"},
        {"kept\n\nbreaks", "kept\n\nbreaks"},
        {"file /home/user/data/profile/tarvo.db", "file\n/home/\nuser/data/\nprofile/\ntarvo.db"},
        {"/a/b/c/d/e/f then", "/a/b/c/d/\ne/f then"},
        {"0123456789ABCDEFGHIJKLMNOP/x", "0123456789\nABCDEFGHIJ\nKLMNOP/x"},
        {"", ""},
    };
    // A blank at a break is dropped, while a slash stays at the end of its line. "one two" is 7
    // wide and " three" would make it 13, so the line breaks there; "three four" is exactly 10 and
    // fits. "/a/b/c/d/" is 9 and "e/" would make 11. A run with no break point within ten
    // characters is cut at ten.
    for (const auto& c : cases) {
        const wxString wrapped = WrapToWidth(wxString::FromUTF8(c.text), 10, chars);
        EXPECT_EQ(wrapped, wxString::FromUTF8(c.wrapped)) << c.text;
    }
}

TEST(MessageBoxes, ErrorBoxShowsALongPathWholeBelowItsCause) {
    const std::string cause = "The Tarvo database is in use by another program. Close that program, then start "
                              "Tarvo again.";
    const std::string path = "/home/someone-with-a-long-name/.local/share/Qarn/Tarvo Database/02/"
                             "0123456789ABCDEF0123456789ABCDEF/tarvo.db";
    const std::string text = cause + "\n\nDatabase file:\n" + path;
    wxRect text_rect, line_rect, ok_rect;
    wxSize client, grown_from;
    wxString label;
    int widest = 0, need = 0, template_height = 0;
    // Everything is measured and copied out while the dialog is open, because it can no longer be
    // queried after the call returns.
    controls_test::ModalAnswerer<CErrorDlg> answerer([&](CErrorDlg* d) {
        wxWindow* t = d->FindWindow(12052);
        label = wxControl::RemoveMnemonics(t->GetLabel());
        text_rect = t->GetRect();
        // The '\0' escape character turns off wxSplit's default backslash escaping, so lines are
        // split at newlines alone.
        for (const wxString& l : wxSplit(label, '\n', '\0')) widest = std::max(widest, t->GetTextExtent(l).x);
        // Drops any cached best size, so that the height asked for next is computed from the
        // present text.
        t->InvalidateBestSize();
        need = t->GetBestSize().y;
        for (wxWindow* c : d->GetChildren()) {
            if (dynamic_cast<wxStaticLine*>(c)) line_rect = c->GetRect();
        }
        ok_rect = d->FindWindow(IDOK)->GetRect();
        client = d->GetClientSize();
        template_height = d->ConvertDialogToPixels(wxSize(0, 36)).y;
        controls_test::SendCharHook(d, WXK_RETURN);
    });
    EXPECT_EQ(ShowErrorBoxText(text), 0);
    // Without an answered dialog the rectangles would still be empty and the checks below would
    // say nothing.
    ASSERT_TRUE(answerer.done());

    // Nothing of the text is lost, the cause comes first, the path is broken only at its separators.
    wxString flat = label;
    // Wrapping may turn a blank into a newline or add a newline after a slash, so both kinds are
    // removed from both texts before comparing.
    flat.Replace("\n", "");
    wxString expected = wxString::FromUTF8(text);
    expected.Replace("\n", "");
    expected.Replace(" ", "");
    flat.Replace(" ", "");
    EXPECT_EQ(flat, expected);
    EXPECT_TRUE(label.StartsWith("The Tarvo database is in use")) << label;
    const wxArrayString lines = wxSplit(label, '\n', '\0');
    auto file_line = std::find(lines.begin(), lines.end(), "Database file:");
    ASSERT_NE(file_line, lines.end()) << label;
    ASSERT_NE(file_line + 1, lines.end()) << label;
    EXPECT_TRUE(file_line[1].StartsWith("/home/")) << label;
    for (auto l = file_line + 1; l != lines.end(); ++l) {
        // "Tarvo" is allowed as a line end because the path has a blank in "Tarvo Database";
        // "tarvo.db" ends the last line.
        EXPECT_TRUE(l->EndsWith("/") || l->EndsWith("Tarvo") || l->EndsWith("tarvo.db")) << *l;
    }
    // Every line fits the text's width, and the box has room for every line.
    EXPECT_LE(widest, text_rect.width) << label;
    EXPECT_LE(need, text_rect.height) << label;
    EXPECT_LE(text_rect.GetBottom(), line_rect.GetTop());
    EXPECT_LT(line_rect.GetBottom(), ok_rect.GetTop());
    EXPECT_LE(ok_rect.GetBottom(), client.y);
    EXPECT_GT(text_rect.height, template_height) << "the box grew for the text";
}

TEST(MessageBoxes, UpdateErrorLinksTheUpdatePage) {
    // Only kind 6 yields an address, so the link can match only if the dialog asks for that kind.
    SetWebLinkSource([](int kind) {
        return kind == 6 ? std::string("https://tarvo.example/client/action?id=update") : std::string();
    });
    CUpdateErrDlg dlg(nullptr);
    std::string link;
    EXPECT_EQ(Answer<CUpdateErrDlg>(dlg,
                                    [&](CUpdateErrDlg* d) {
                                        link = d->GetLink()->GetLink();
                                        controls_test::SendCharHook(d, WXK_RETURN);
                                    }),
              IDOK);
    EXPECT_EQ(link, "https://tarvo.example/client/action?id=update");
    // The source is set globally, so it is cleared to keep it from reaching later tests.
    SetWebLinkSource(nullptr);
}

}  // namespace
