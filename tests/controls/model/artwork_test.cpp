// Nothing missing: every picture a window of the program names, and every picture the code
// asks for, has a source (rendered at 1x and 2x) or a theme name with a source behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "controls/model/art_catalog.h"
#include "controls/model/resources.h"
#include "controls/model/skin_faces.h"

namespace {

using controls::ResourceKind;

struct NamedArt {
    ResourceKind kind;
    std::vector<int> ids;
};

// Every picture the windows name, built or still to come, by kind.
const std::vector<NamedArt>& NamedIds() {
    static const std::vector<NamedArt> named = {
        {ResourceKind::kBitmap,
         {// viewer toolbar strips, tab faces, button faces, list header strips, New/Delete strip
          152, 153, 154, 5001, 5002, 6008, 6009, 6010, 3168, 3169, 3170, 3175,
          // album card: background, content kinds on and off, status marks
          3161, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1011, 3162, 14026, 14027, 14028, 14029, 14030,
          // thumbnail placeholders, default avatar, the sign-up page's picture buttons
          1000, 1001, 1002, 14054, 14153, 14157,
          // chat smileys
          14082, 14085, 14087, 14089, 14091, 14093, 14095, 14098, 14180, 14181, 14182,
          // picture strip navigation, enabled and disabled
          14165, 14166, 14167, 14168, 14169, 14170, 14171, 14172,
          // dialog banners
          14174, 14175, 14176, 14177, 14178, 14179}},
        {ResourceKind::kIcon,
         {// program, message boxes, album kinds, the chat window's profile buttons
          100, 6112, 6129, 6131, 6116, 6148, 6104,
          // pane buttons, contacts and their states, own status
          6100, 6125, 6120, 6127, 6128, 14011, 14015, 14142, 14122, 6144, 6145, 14080, 14081, 14140,
          // album tree and lists
          6101, 6102, 14007, 6123, 6134, 6135, 6138, 6139, 6140, 6141, 14128, 14130, 14144,
          // inbox, chat and history marks
          6106, 14127, 14112, 14137, 14138, 14147, 14148, 14155, 14159, 14162,
          // buttons, the activity strip, the side tabs, the watched folders' list
          6137, 14004, 14076, 14078, 14088, 14090, 14182, 14183, 14185, 14186}},
        {ResourceKind::kCursor, {150}},
        {ResourceKind::kAnimation, {14158}},
    };
    return named;
}

// Pictures the desktop itself provides: the pointing-hand cursor is the toolkit's own.
const std::set<std::pair<int, int>> kSystemProvided = {{static_cast<int>(ResourceKind::kCursor), 106}};

struct PngSize {
    int w = 0, h = 0;
};

PngSize SizeOf(const controls::ResourceData& d) {
    if (!d || d.size < 24 || std::string(reinterpret_cast<const char*>(d.data) + 1, 3) != "PNG") return {};
    auto be = [&](std::size_t at) {
        return (d.data[at] << 24) | (d.data[at + 1] << 16) | (d.data[at + 2] << 8) | d.data[at + 3];
    };
    return {be(16), be(20)};
}

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The picture is drawn: a 1x render and a 2x render of exactly twice its size.
::testing::AssertionResult Drawn(ResourceKind kind, int id) {
    const int frames = kind == ResourceKind::kAnimation ? controls::ResourceFrameCount(id) : 1;
    if (frames == 0) return ::testing::AssertionFailure() << "animation " << id << " has no frame";
    for (int f = 0; f < frames; ++f) {
        const controls::ResourceData one = controls::FindResourceScaled(kind, id, 1, f);
        const controls::ResourceData two = controls::FindResourceScaled(kind, id, 2, f);
        const PngSize a = SizeOf(one), b = SizeOf(two);
        if (a.w == 0 || one.scale != 1)
            return ::testing::AssertionFailure() << controls::ResourceKindName(kind) << "/" << id << " has no 1x render";
        if (b.w != 2 * a.w || b.h != 2 * a.h || two.scale != 2)
            return ::testing::AssertionFailure() << controls::ResourceKindName(kind) << "/" << id
                                                 << " has no 2x render of twice " << a.w << "x" << a.h;
    }
    return ::testing::AssertionSuccess();
}

TEST(Artwork, EveryNamedPictureIsDrawnAtBothScales) {
    for (const NamedArt& n : NamedIds())
        for (int id : n.ids) EXPECT_TRUE(Drawn(n.kind, id));
}

TEST(Artwork, ThemedIconsHaveAShippedStandIn) {
    std::set<int> named_icons;
    for (const NamedArt& n : NamedIds())
        if (n.kind == ResourceKind::kIcon) named_icons.insert(n.ids.begin(), n.ids.end());
    for (const controls::ThemedIcon& t : controls::ThemedIcons()) {
        EXPECT_TRUE(named_icons.count(t.id)) << t.id << " follows the theme but no window names it";
        EXPECT_TRUE(Drawn(ResourceKind::kIcon, t.id)) << t.name;
        EXPECT_STREQ(controls::ThemeIconName(t.id), t.name);
    }
    EXPECT_EQ(controls::ThemeIconName(14144), nullptr);  // the placeholder is always our own
}

TEST(Artwork, MarksShownSideBySideAreAllTheProgramsOwn) {
    // Presence and status marks, the inbox's envelopes, groups and the message boxes' sign stand
    // next to the program's own pictures: a theme's icon there would be a second style.
    for (int id : {6106, 6112, 6120, 6127, 6128, 6144, 6145, 14080, 14081, 14112, 14127, 14137, 14148, 6100, 14162})
        EXPECT_EQ(controls::ThemeIconName(id), nullptr) << id;
}

TEST(Artwork, RendersHaveTheSizesTheWindowsLayOut) {
    struct Case {
        ResourceKind kind;
        int id, w, h;
    };
    const Case cases[] = {
        {ResourceKind::kBitmap, 14178, 93, 37},  {ResourceKind::kBitmap, 14174, 93, 37},
        {ResourceKind::kBitmap, 6008, 280, 25},  {ResourceKind::kBitmap, 6010, 36, 22},
        {ResourceKind::kBitmap, 5001, 140, 22},  {ResourceKind::kBitmap, 3175, 140, 18},
        {ResourceKind::kBitmap, 3169, 1, 24},    {ResourceKind::kBitmap, 3170, 2, 24},
        {ResourceKind::kBitmap, 152, 330, 24},   {ResourceKind::kBitmap, 3161, 286, 102},
        {ResourceKind::kBitmap, 1000, 64, 64},   {ResourceKind::kBitmap, 1002, 128, 128},
        {ResourceKind::kBitmap, 14054, 96, 96},  {ResourceKind::kBitmap, 1003, 16, 16},
        {ResourceKind::kIcon, 6112, 32, 32},     {ResourceKind::kIcon, 6128, 16, 16},
        {ResourceKind::kIcon, 14088, 12, 12},    {ResourceKind::kIcon, 14182, 16, 74},
        {ResourceKind::kIcon, 14185, 48, 48},    {ResourceKind::kIcon, 14186, 500, 48},
        {ResourceKind::kAnimation, 14158, 16, 16},
    };
    for (const Case& c : cases) {
        const PngSize one = SizeOf(controls::FindResourceScaled(c.kind, c.id, 1));
        const PngSize two = SizeOf(controls::FindResourceScaled(c.kind, c.id, 2));
        EXPECT_EQ(one.w, c.w) << c.id;
        EXPECT_EQ(one.h, c.h) << c.id;
        EXPECT_EQ(two.w, 2 * c.w) << c.id;
        EXPECT_EQ(two.h, 2 * c.h) << c.id;
    }
    // A scale above 2 takes the 2x render; a picture without one is never asked twice.
    EXPECT_EQ(controls::FindResourceScaled(ResourceKind::kIcon, 6112, 3).scale, 2);
    EXPECT_FALSE(controls::FindResourceScaled(ResourceKind::kIcon, 99999, 2));
}

TEST(Artwork, TheProgramsIconIsRenderedForTheDesktopAtEverySize) {
    const std::filesystem::path theme(TARVO_ICON_THEME_DIR);
    EXPECT_TRUE(std::filesystem::is_regular_file(theme / "scalable/apps/tarvo.svg"));
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string dir = std::to_string(size) + "x" + std::to_string(size);
        for (const char* icon : {"apps/tarvo", "status/tarvo-online", "status/tarvo-offline", "status/tarvo-busy"}) {
            const std::string png = ReadAll(theme / dir / (std::string(icon) + ".png"));
            controls::ResourceData data{reinterpret_cast<const unsigned char*>(png.data()), png.size(), 1};
            const PngSize got = SizeOf(data);
            EXPECT_EQ(got.w, size) << dir << "/" << icon;
            EXPECT_EQ(got.h, size) << dir << "/" << icon;
        }
    }
}

// ---- the code's own lookups ----

// std::regex is slow on whole files, so a pattern is tried only around the words it must
// contain: from the start of the word's line to the first of `ends` after the word. No pattern
// below crosses a line before its word, or one of its `ends` after it, so the matches are those
// a search of the whole file finds.
template <class OnMatch>
void ForEachMatchNear(const std::string& text, std::initializer_list<std::string_view> words, const std::regex& re,
                      OnMatch&& on_match, std::string_view ends = ";{}") {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (std::string_view word : words) {
        for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
            const std::size_t line = text.rfind('\n', at);
            const std::size_t end = text.find_first_of(ends, at + word.size());
            spans.emplace_back(line == std::string::npos ? 0 : line + 1,
                               end == std::string::npos ? text.size() : end + 1);
        }
    }
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 0; i < spans.size();) {
        auto [from, to] = spans[i];
        for (++i; i < spans.size() && spans[i].first < to; ++i) to = std::max(to, spans[i].second);
        const auto flags = from == 0 ? std::regex_constants::match_default : std::regex_constants::match_prev_avail;
        for (std::sregex_iterator m(text.begin() + from, text.begin() + to, re, flags), e; m != e; ++m) on_match(*m);
    }
}

ResourceKind KindOfCall(const std::string& fn, const std::string& kind_arg) {
    if (fn == "LoadResourceIcon") return ResourceKind::kIcon;
    if (fn == "LoadResourceCursor") return ResourceKind::kCursor;
    if (fn == "LoadResourceAnimation") return ResourceKind::kAnimation;
    if (fn.rfind("FindResource", 0) == 0) {
        for (auto [name, kind] : {std::pair{"kIcon", ResourceKind::kIcon}, {"kCursor", ResourceKind::kCursor},
                                  {"kPage", ResourceKind::kPage}, {"kMenu", ResourceKind::kMenu},
                                  {"kAnimation", ResourceKind::kAnimation}})
            if (kind_arg.find(name) != std::string::npos) return kind;
    }
    return ResourceKind::kBitmap;
}

// The ids an argument stands for: a number, a named constant ("constexpr int kName = 6112;")
// of any source file, or a loop variable over a list of numbers in the same file. Empty when
// the value comes from elsewhere (a member, a table the test checks on its own); 0 means "no
// picture" to every caller.
std::vector<int> IdsOf(const std::string& arg, const std::string& file_text, const std::map<std::string, int>& constants) {
    std::vector<int> ids;
    static const std::regex number(R"(^\s*(\d+)\s*$)");
    static const std::regex ident(R"(^\s*([A-Za-z_]\w*)\s*$)");
    std::smatch m;
    if (std::regex_match(arg, m, number)) {
        ids.push_back(std::stoi(m[1]));
    } else if (std::regex_match(arg, m, ident)) {
        const std::string name = m[1];
        if (auto c = constants.find(name); c != constants.end()) {
            ids.push_back(c->second);
        } else {
            const std::regex loop("\\bint\\s+" + name + R"(\s*:\s*\{([\d,\s]+)\})");
            bool found = false;
            ForEachMatchNear(file_text, {name}, loop, [&](const std::smatch& d) {
                if (found) return;  // the first, as a search of the whole file finds
                found = true;
                const std::string list = d[1];
                static const std::regex num(R"(\d+)");
                for (std::sregex_iterator i(list.begin(), list.end(), num), e; i != e; ++i)
                    ids.push_back(std::stoi(i->str()));
            }, "}");
        }
    }
    std::erase(ids, 0);
    return ids;
}

TEST(Artwork, EveryLookupInTheCodeFindsItsPicture) {
    const std::filesystem::path src = std::filesystem::path(TARVO_SOURCE_DIR) / "src";
    ASSERT_TRUE(std::filesystem::is_directory(src));
    std::map<std::filesystem::path, std::string> files;
    std::map<std::string, int> constants;
    static const std::regex constant(R"(\bconstexpr\s+int\s+(k\w+)\s*=\s*(\d+)\s*;)");
    for (const auto& e : std::filesystem::recursive_directory_iterator(src)) {
        const auto ext = e.path().extension();
        if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        const std::string& text = files[e.path()] = ReadAll(e.path());
        // std::regex is slow on whole files: only the lines that can hold a constant are read.
        std::istringstream lines(text);
        std::smatch c;
        for (std::string line; std::getline(lines, line);)
            if (line.find("constexpr int k") != std::string::npos && std::regex_search(line, c, constant))
                constants[c[1]] = std::stoi(c[2]);
    }
    static const std::regex call(
        R"(\b(LoadResource(?:Image|Bitmap|Icon|Cursor|Animation)|FindResource(?:Quietly|Scaled)?)\s*\(([^;{}]*?)\))");
    static const std::regex banner(R"(\bC(?:Sizeable)?TarvoDlg\s*\([^;{}]*?,\s*(\d+)\s*\))");
    static const std::regex named_constant(R"(\bk\w*(Bitmap|Icon)Id\s*=\s*(\d+)\s*;)");
    int seen = 0;
    for (const auto& [path, text] : files) {
        if (path.filename() == "resource_images.cpp" || path.filename() == "resources.cpp" ||
            path.filename() == "resource_images.h" || path.filename() == "resources.h")
            continue;  // the loader itself
        if (text.find("Resource") == std::string::npos && text.find("TarvoDlg") == std::string::npos &&
            text.find("Id = ") == std::string::npos)
            continue;
        ForEachMatchNear(text, {"LoadResource", "FindResource"}, call, [&](const std::smatch& m) {
            const std::string fn = m[1];
            std::string args = m[2];
            std::vector<std::string> parts;
            std::stringstream ss(args);
            for (std::string p; std::getline(ss, p, ',');) parts.push_back(p);
            if (parts.empty()) return;
            const bool find = fn.rfind("FindResource", 0) == 0;
            if (find && parts.size() < 2) return;  // a declaration
            const ResourceKind kind = KindOfCall(fn, parts[0]);
            if (kind == ResourceKind::kPage || kind == ResourceKind::kMenu) return;
            for (int id : IdsOf(find ? parts[1] : parts[0], text, constants)) {
                ++seen;
                if (kSystemProvided.count({static_cast<int>(kind), id})) continue;
                EXPECT_TRUE(Drawn(kind, id)) << path.filename() << " asks for it";
            }
        });
        ForEachMatchNear(text, {"TarvoDlg"}, banner, [&](const std::smatch& m) {
            if (std::stoi(m[1]) == 0) return;  // a dialog without a banner picture
            ++seen;
            EXPECT_TRUE(Drawn(ResourceKind::kBitmap, std::stoi(m[1]))) << path.filename() << "'s banner";
        });
        ForEachMatchNear(text, {"BitmapId", "IconId"}, named_constant, [&](const std::smatch& m) {
            ++seen;
            const ResourceKind kind = m[1] == "Icon" ? ResourceKind::kIcon : ResourceKind::kBitmap;
            EXPECT_TRUE(Drawn(kind, std::stoi(m[2]))) << path.filename();
        });
    }
    // The scan itself works: the message box's icon, the live list's glyphs, the tab faces...
    EXPECT_GE(seen, 10);
    // Tables the scan cannot read: the button skins.
    for (const controls::SkinKind& k : controls::kSkinKinds) EXPECT_TRUE(Drawn(ResourceKind::kBitmap, k.skin_id));
}

}  // namespace
