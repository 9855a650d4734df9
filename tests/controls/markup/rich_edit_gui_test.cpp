// Appending runs to a rich text control: the change made straight on the paragraphs at the end
// must leave the control exactly as its own insertion of the same fragment does (objects,
// attributes, numbering, layout, caret), whatever came before.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/richtext/richtextctrl.h>

#include <sstream>
#include <string>
#include <vector>

#include "controls/markup/rich_edit.h"
#include "support/gui_test_support.h"

namespace {

std::string RangeText(const wxRichTextRange& r) {
    return std::to_string(r.GetStart()) + "-" + std::to_string(r.GetEnd());
}

std::string SizeText(const wxSize& s) { return std::to_string(s.x) + "x" + std::to_string(s.y); }

std::string PointText(const wxPoint& p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

std::string AttrText(const wxRichTextAttr& a) {
    std::ostringstream out;
    out << "flags " << a.GetFlags() << " weight " << a.GetFontWeight() << " style " << a.GetFontStyle() << " underlined "
        << a.GetFontUnderlined() << " colour " << a.GetTextColour().GetAsString(wxC2S_HTML_SYNTAX).utf8_string()
        << " url " << a.GetURL().utf8_string() << " align " << a.GetAlignment() << " size " << a.GetFontSize();
    return out.str();
}

// Everything the control holds and shows: each paragraph's range, attributes, place and lines,
// and each object's class, range, text, attributes, properties and place.
std::string Dump(wxRichTextCtrl* edit) {
    std::ostringstream out;
    wxRichTextBuffer& buffer = edit->GetBuffer();
    out << "own " << RangeText(buffer.GetOwnRange()) << " last " << edit->GetLastPosition() << " caret "
        << edit->GetCaretPosition() << " size " << SizeText(buffer.GetCachedSize()) << " min "
        << SizeText(buffer.GetMinSize()) << " max " << SizeText(buffer.GetMaxSize()) << " virtual "
        << SizeText(edit->GetVirtualSize()) << " dirty " << buffer.IsDirty() << "\n";
    for (auto node = buffer.GetChildren().GetFirst(); node; node = node->GetNext()) {
        auto* paragraph = static_cast<wxRichTextParagraph*>(node->GetData());
        out << "P " << RangeText(paragraph->GetRange()) << " at " << PointText(paragraph->GetPosition()) << " "
            << SizeText(paragraph->GetCachedSize()) << " min " << SizeText(paragraph->GetMinSize()) << " max "
            << SizeText(paragraph->GetMaxSize()) << " lines " << paragraph->GetLines().size() << " ["
            << AttrText(paragraph->GetAttributes()) << "] props " << paragraph->GetProperties().GetCount() << "\n";
        for (auto child = paragraph->GetChildren().GetFirst(); child; child = child->GetNext()) {
            wxRichTextObject* object = child->GetData();
            out << "  " << wxString(object->GetClassInfo()->GetClassName()).utf8_string() << " " << RangeText(object->GetRange()) << " at "
                << PointText(object->GetPosition()) << " \"" << object->GetTextForRange(object->GetRange()).utf8_string()
                << "\" [" << AttrText(object->GetAttributes()) << "]";
            const wxRichTextProperties& properties = object->GetProperties();
            for (std::size_t i = 0; i < properties.GetCount(); ++i) {
                const wxVariant& property = properties.GetProperties()[i];
                out << " " << property.GetName().utf8_string() << "=" << property.GetString().utf8_string();
            }
            out << "\n";
        }
    }
    return out.str();
}

RichEditRun Text(const std::string& text, bool bold = false, bool italic = false) {
    RichEditRun run;
    run.text = text;
    run.bold = bold;
    run.italic = italic;
    return run;
}

RichEditRun Link(const std::string& text) {
    RichEditRun run = Text(text);
    run.kind = RichEditRun::kLink;
    return run;
}

RichEditRun Picture(const wxImage* image, bool own_position, std::int64_t value = 0) {
    RichEditRun run;
    run.kind = RichEditRun::kPicture;
    run.picture = image;
    run.value_is_position = own_position;
    run.user_value = value;
    return run;
}

class RichEditAppendTest : public ::testing::Test {
  protected:
    void SetUp() override {
        frame_ = new wxFrame(nullptr, wxID_ANY, "rich edit", wxPoint(40, 40), wxSize(600, 400));
        for (wxRichTextCtrl*& edit : edits_) {
            edit = new wxRichTextCtrl(frame_, wxID_ANY, wxString(), wxDefaultPosition, wxSize(280, 150),
                                      wxRE_MULTILINE | wxRE_READONLY | wxVSCROLL);
            edit->SetDelayedLayoutThreshold(1000000000);
            // The chat history's set-up: its font as the basic and the default style.
            wxRichTextAttr basic;
            basic.SetFont(edit->GetFont());
            edit->SetBasicStyle(basic);
            edit->SetDefaultStyle(basic);
        }
        edits_[1]->SetPosition(wxPoint(300, 0));
        wxRichTextBuffer::SetFloatingLayoutMode(false);
        frame_->Show();
        gui_test::PumpUntil([] { return false; }, 100);
    }
    void TearDown() override {
        TEST_SetRichEditDirectAppend(true);
        frame_->Destroy();
    }

    // Appends `runs` to both controls, one each way, and expects the same result.
    void AppendBoth(const std::vector<RichEditRun>& runs) {
        std::vector<long> starts[2];
        for (int i = 0; i < 2; ++i) {
            TEST_SetRichEditDirectAppend(i == 0);
            RichEditAppendRuns(edits_[i], runs, &starts[i]);
        }
        TEST_SetRichEditDirectAppend(true);
        EXPECT_EQ(starts[0], starts[1]);
        EXPECT_EQ(edits_[0]->GetValue(), edits_[1]->GetValue());
        EXPECT_EQ(Dump(edits_[0]), Dump(edits_[1])) << "after " << runs.size() << " runs";
    }

    wxFrame* frame_ = nullptr;
    wxRichTextCtrl* edits_[2] = {nullptr, nullptr};
};

TEST_F(RichEditAppendTest, TheDirectAppendLeavesWhatTheControlsInsertionLeaves) {
    wxImage smiley(24, 24);
    smiley.SetRGB(wxRect(0, 0, 24, 24), 250, 200, 0);
    // A conversation as the chat window writes it: a header line, a body with an emoticon
    // and a link, an empty line; a message long enough to wrap; a run of line breaks alone;
    // text continuing an open paragraph; a picture first in a paragraph; a result line.
    AppendBoth({Text("Anna says:\n", true, true), Text("   hello "), Picture(&smiley, false, 17), Text(" see "),
                Link("http://example.org/1"), Text(" for more\n\n")});
    AppendBoth({Text("me says:\n", true, true),
                Text("   a longer message that does not fit on one line of this narrow history, so that it wraps "
                     "over several lines of the same paragraph\n\n")});
    AppendBoth({Text("\n\n")});
    AppendBoth({Text("open paragraph, ")});
    AppendBoth({Text("continued")});
    AppendBoth({Text(" and ended\n")});
    AppendBoth({Picture(&smiley, true), Text("\n   "), Link("picture name"), Text("\n\n")});
    AppendBoth({Text("The message could not be delivered.\n")});
    for (int i = 0; i < 40; ++i) {
        AppendBoth({Text("Anna says:\n", true, true), Text("   message " + std::to_string(i) + " "),
                    Picture(&smiley, false, i), Text(" see "), Link("http://example.org/" + std::to_string(i)),
                    Text("\n\n")});
    }
    std::int64_t value = 0;
    ASSERT_TRUE(RichEditPictureValue(edits_[0], 20, &value));  // after "Anna says:", a break, "   hello "
    EXPECT_EQ(17, value);
}

// A paragraph with attributes of its own at the end (the centred placeholder, cleared and set
// back to left as the chat window does) keeps them where the insertion puts them.
TEST_F(RichEditAppendTest, TheEndParagraphsAttributesMoveAsTheInsertionMovesThem) {
    for (wxRichTextCtrl* edit : edits_) {
        RichEditAppendText(edit, "placeholder");
        wxRichTextAttr centred;
        centred.SetAlignment(wxTEXT_ALIGNMENT_CENTRE);
        edit->SetStyleEx(wxRichTextRange(0, edit->GetLastPosition()), centred, wxRICHTEXT_SETSTYLE_NONE);
    }
    AppendBoth({Text(" more\n", true), Text("next")});
    for (wxRichTextCtrl* edit : edits_) {
        edit->Clear();
        edit->SetDefaultStyle(edit->GetBasicStyle());
        wxRichTextAttr left;
        left.SetAlignment(wxTEXT_ALIGNMENT_LEFT);
        edit->SetStyleEx(wxRichTextRange(0, 0), left, wxRICHTEXT_SETSTYLE_PARAGRAPHS_ONLY);
    }
    AppendBoth({Text("Anna says:\n", true, true), Text("   hi\n\n")});
    AppendBoth({Text("x")});
}

}  // namespace
