/*
 * Lays out marked-up text in two passes over the same code: Measure records line sizes, cell sizes
 * and table metrics, and Draw reads them back to align, size and paint. Nothing but visiting order
 * ties the passes together: counters for lines, record rows and tables restart with each pass, so
 * both must meet the same pieces in the same order. LayoutPieces alternates between text runs and
 * tables, and LayoutTable calls it again for the content of each cell. Drawing also collects the
 * rectangles of links, which OnSetCursor and OnClick search later. Measure therefore has to run on
 * the same text before Draw.
 */
#include "controls/model/markup/html_drawer.h"

#include <algorithm>
#include <cctype>

#include "platform/ascii.h"

namespace {

// Positions stay far inside int whatever sizes a text asks for.
constexpr long long kLimit = 1LL << 29;
// Brings a sum made in long long back to int, within plus or minus 536870912. Two such results can
// still be added in plain int, as their sum of at most 2^30 stays below the int maximum.
int Sat(long long v) {
    return static_cast<int>(std::clamp(v, -kLimit, kLimit));
}

// Also caps border widths and the thickness of horizontal lines, not only image sides.
constexpr int kMaxImageSide = 4096;
// Bounds the records that one row can allocate, however large a colspan the text asks for.
constexpr int kMaxColumns = 256;
constexpr int kMaxFontHeight = 2048;

// The content is kept as offsets into the table's text, from just after the opening tag up to, but
// not including, the closing tag. They mean something only together with the string that
// ParseTable was given.
struct ParsedCell {
    MarkupTag tag;
    std::size_t begin = 0;
    std::size_t end = 0;
};
struct ParsedRow {
    MarkupTag tag;
    std::vector<ParsedCell> cells;
};
struct ParsedTable {
    MarkupTag tag;
    std::vector<ParsedRow> rows;
};

// After the tag at `pos`: where scanning resumes.
std::size_t AfterTag(std::string_view text, std::size_t pos) {
    // A tag that was not found counts as the end of the text, so callers can continue without a
    // test of their own.
    if (pos == std::string_view::npos || pos >= text.size()) return text.size();
    MarkupPiece piece;
    NextMarkupPiece(text, pos, piece);
    return piece.end;
}

// Rows and cells of one table (nested tables are left inside their cells), found the way the
// markup reader cuts the text, so that an escaped "<<td" in a cell is text.
ParsedTable ParseTable(std::string_view t) {
    ParsedTable table;
    MarkupPiece piece;
    if (!NextMarkupPiece(t, 0, piece)) return table;
    table.tag = ReadMarkupTag(piece.text, false);
    std::size_t pos = piece.end;
    std::size_t table_close = FindMarkupTag(t, pos, "/table", true);
    // A missing closing tag is taken to stand at the end of the text; rows and cells below follow
    // the same rule.
    if (table_close == std::string_view::npos) table_close = t.size();
    while (pos < t.size()) {
        std::size_t tr = FindMarkupTag(t, pos, "tr", true);
        if (tr == std::string_view::npos || tr >= table_close) break;
        NextMarkupPiece(t, tr, piece);
        ParsedRow row;
        row.tag = ReadMarkupTag(piece.text, false);
        pos = piece.end;
        std::size_t row_close = FindMarkupTag(t, pos, "/tr", true);
        if (row_close == std::string_view::npos) row_close = t.size();
        for (;;) {
            std::size_t td = FindMarkupTag(t, pos, "td", true);
            if (td == std::string_view::npos || td >= row_close) {
                // The last cell may have closed beyond the row's end, so pos only ever moves
                // forward here. Going back to row_close would read part of that cell a second
                // time.
                pos = std::max(pos, AfterTag(t, row_close));
                break;
            }
            NextMarkupPiece(t, td, piece);
            ParsedCell cell;
            cell.tag = ReadMarkupTag(piece.text, false);
            cell.begin = piece.end;
            std::size_t cell_close = FindMarkupTag(t, cell.begin, "/td", true);
            if (cell_close == std::string_view::npos) cell_close = t.size();
            cell.end = cell_close;
            // The search for the next cell starts after this one's closing tag, so markup inside
            // the content is not taken for a cell of this row.
            pos = AfterTag(t, cell_close);
            row.cells.push_back(std::move(cell));
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

// A missing attribute means a span of 1. The result can still be zero, negative or huge, so the
// caller clamps it.
int SpanOf(const MarkupTag& tag, std::string_view name, const HtmlLengthContext& ctx) {
    const std::string* v = tag.Find(name);
    return v ? ParseHtmlLength(*v, 1, false, ctx) : 1;
}

// 1 makes upper case, 2 lower case and 3 capitals at the start of words; other values leave the
// text alone. Mode 3 lowers everything first, so "hELLO wORLD" becomes "Hello World". Only a space
// starts a new word, so "a-b" becomes "A-b".
std::string Transform(std::string text, int transform) {
    if (transform == 1) return platform::AsciiUpper(text);
    if (transform == 2 || transform == 3) text = platform::AsciiLower(text);
    if (transform == 3)
        for (std::size_t i = 0; i < text.size(); ++i)
            if ((i == 0 || text[i - 1] == ' ') && text[i] >= 'a' && text[i] <= 'z')
                text[i] = static_cast<char>(text[i] - 32);
    return text;
}

// Drops the last character, which the caller has checked to be '%', and reads the rest: "150%"
// gives 150. Text without a leading number gives 0.
int LeadingPercent(const std::string& v) {
    return std::clamp(std::atoi(v.substr(0, v.size() - 1).c_str()), -100000, 100000);
}

}  // namespace

bool IsOpenableLinkTarget(std::string_view target) {
    // Spaces, control characters and DEL rule a target out. The cast matters where char is signed:
    // without it, bytes from 0x80 up would be negative and be refused as well.
    for (char c : target)
        if (static_cast<unsigned char>(c) < 0x21 || c == 0x7F) return false;
    std::string lower = platform::AsciiLower(target);
    for (std::string_view scheme : {"http://", "https://", "mailto:"})
        if (lower.size() > scheme.size() && lower.compare(0, scheme.size(), scheme) == 0) return true;
    return false;
}

CPPHtmlDrawer::CPPHtmlDrawer(const SystemColourTable& system_colours)
    : colours_(system_colours), styles_(colours_, sheet_) {}

// Layout has already added 1 to each side, so content 100 wide is reported as 102. Draw takes one
// off the right and bottom again, which leaves 101 for the layout.
HtmlSize CPPHtmlDrawer::Measure(IHtmlCanvas& canvas, std::string_view text) {
    HtmlSize s = Layout(canvas, text, HtmlRect{}, true);
    return HtmlSize{s.cx + 1, s.cy + 1};
}

void CPPHtmlDrawer::Draw(IHtmlCanvas& canvas, std::string_view text, const HtmlRect& rect) {
    HtmlRect r = rect;
    r.right -= 1;
    r.bottom -= 1;
    Layout(canvas, text, r, false);
}

// Runs one pass. The canvas is only borrowed: canvas_ is set for the length of the call and
// cleared at the end, so the helpers that use it must not be called from outside a pass.
HtmlSize CPPHtmlDrawer::Layout(IHtmlCanvas& canvas, std::string_view text, HtmlRect rect, bool measuring) {
    canvas_ = &canvas;
    measuring_ = measuring;
    // Only measuring discards the old records, since drawing lives on them.
    if (measuring) {
        hot_areas_.clear();
        cells_.clear();
        lines_.clear();
        table_metrics_.clear();
    }
    line_counter_ = 0;
    row_counter_ = 0;
    // LayoutTable increments before use, so the first table gets number 0.
    table_counter_ = -1;
    table_depth_ = 0;
    styles_.Begin();
    styles_.LengthContext().dpi_y = canvas.GetDpiY();
    // The font has to be selected before any layout, because an empty line takes its height from
    // metrics_. The DPI is set first so that it is in place when lengths are worked out.
    SelectStyleFont();
    HtmlSize size = LayoutPieces(text, rect);
    styles_.Begin();
    canvas_ = nullptr;
    return HtmlSize{size.cx + 1, size.cy + 1};
}

// Stacks text runs and tables from top to bottom: rect.top moves down by the height of each piece,
// the width is that of the widest piece and the height is the sum. A text run is finished before a
// table starts, so the run members may be overwritten by the runs inside the table's cells.
HtmlSize CPPHtmlDrawer::LayoutPieces(std::string_view text, HtmlRect rect) {
    int longest = 0;
    long long total = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t table = FindMarkupTag(text, pos, "table");
        std::string_view run =
            text.substr(pos, (table == std::string_view::npos ? text.size() : table) - pos);
        if (!run.empty()) {
            HtmlSize s = LayoutTextRun(run, rect);
            rect.top = Sat(static_cast<long long>(rect.top) + s.cy);
            longest = std::max(longest, s.cx);
            total += s.cy;
        }
        if (table == std::string_view::npos) break;
        // The table's text reaches to the end that FindTableEnd reports, and scanning resumes
        // there, so a nested table is handled by the inner call and not met again at this level.
        std::size_t end = FindTableEnd(text, AfterTag(text, table));
        HtmlSize s = LayoutTable(text.substr(table, end - table), rect);
        rect.top = Sat(static_cast<long long>(rect.top) + s.cy);
        longest = std::max(longest, s.cx);
        total += s.cy;
        pos = end;
    }
    return HtmlSize{longest, Sat(total)};
}

// Has to follow each change of the current style. Besides the canvas font it refreshes metrics_
// and the font and x heights in the length context; without that, lengths relative to the font
// would still use the previous one.
void CPPHtmlDrawer::SelectStyleFont() {
    const HtmlStyle& s = styles_.Current();
    HtmlFont font;
    font.height = std::clamp(s.font_size, 1, kMaxFontHeight);
    font.weight = std::clamp(s.weight, 0, 1000);
    font.italic = s.italic;
    font.underline = s.underline;
    font.strikeout = s.strikeout;
    font.face = s.face;
    canvas_->SelectFont(font);
    metrics_ = canvas_->GetTextMetrics();
    styles_.LengthContext().font_height = metrics_.height;
    styles_.LengthContext().x_height = canvas_->GetXHeight();
}

// While measuring, a line starts with an empty record. While drawing, the finished record is
// fetched by line number, because centring or right alignment needs the full width before the
// first piece is painted.
void CPPHtmlDrawer::BeginLine() {
    if (measuring_) {
        line_ = LineRecord{};
        line_.align = styles_.Current().align;
        return;
    }
    line_ = static_cast<std::size_t>(line_counter_) < lines_.size() ? lines_[line_counter_] : LineRecord{};
    // Percentage rules could not be sized while measuring, so their share of the run is added now.
    // With 40 recorded, 50 percent and a run 300 wide, the line becomes 190 wide, and centring
    // starts it (300 - 190) / 2 = 55 from the left.
    if (line_.extra_percent != 0)
        line_.width =
            Sat(static_cast<long long>(line_.width) + MulDiv(run_rect_.Width(), line_.extra_percent, 100));
    if (line_.align == 1)
        pen_x_ = Sat(run_rect_.left +
                     (static_cast<long long>(run_rect_.right) - line_.width - run_rect_.left) / 2);
    else if (line_.align == 2)
        pen_x_ = Sat(static_cast<long long>(run_rect_.right) - line_.width);
    else
        pen_x_ = run_rect_.left;
}

// Closes the current line and opens the next. A count above 1 moves down by that many heights of
// the closed line but uses up only one record, in both passes alike.
void CPPHtmlDrawer::LineBreak(int count) {
    if (measuring_) {
        // A line without content still takes the height of the current font.
        if (line_.height == 0) line_.height = metrics_.height;
        line_.width = Sat(static_cast<long long>(pen_x_) - run_rect_.left);
        // Until now height held only the part above the baseline. An ascent of 12 and a descent of
        // 3 make 15 here, and the drawing pass reads that total.
        line_.height = Sat(static_cast<long long>(line_.height) + line_.descent);
        if (lines_.size() <= static_cast<std::size_t>(line_counter_)) lines_.resize(line_counter_ + 1);
        lines_[line_counter_] = line_;
    }
    run_longest_ = std::max(run_longest_, Sat(static_cast<long long>(pen_x_) - run_rect_.left));
    pen_y_ = Sat(pen_y_ + static_cast<long long>(count) * line_.height);
    ++line_counter_;
    pen_x_ = run_rect_.left;
    BeginLine();
}

// Used only while drawing, when line_.height already includes the descent. With height 20, descent
// 4 and ascent 12, mode 3 gives 20 - 12 - 4 = 4, which puts the baseline at 16, shared by the
// line; mode 2 gives 8 and puts the baseline on the bottom edge.
int CPPHtmlDrawer::TextTop(const HtmlTextMetrics& tm) const {
    switch (styles_.Current().valign) {
        case 1:
            return Sat(pen_y_ + (static_cast<long long>(line_.height) - tm.height) / 2);
        case 2:
            return Sat(static_cast<long long>(pen_y_) + line_.height - tm.ascent);
        case 3:
            return Sat(static_cast<long long>(pen_y_) + line_.height - tm.ascent - line_.descent);
        default:
            return pen_y_;
    }
}

int CPPHtmlDrawer::ImageTop(int h) const {
    switch (styles_.Current().valign) {
        case 1:
            return Sat(pen_y_ + (static_cast<long long>(line_.height) - h) / 2);
        case 2:
            return Sat(static_cast<long long>(pen_y_) + line_.height - h);
        // The lower edge of the image rests on the baseline that text in mode 3 uses.
        case 3:
            return Sat(static_cast<long long>(pen_y_) + line_.height - line_.descent - h);
        default:
            return pen_y_;
    }
}

// A link spread over several pieces adds one area for each, all with the same number, so pointing
// at one part highlights the whole link. The measuring pass adds none, as it has no final
// positions.
void CPPHtmlDrawer::AddHotArea(const HtmlRect& rect) {
    const HtmlStyle& s = styles_.Current();
    if (measuring_ || s.link_kind == HTML_LINK_NONE) return;
    hot_areas_.push_back(HotArea{rect, s.link_kind, styles_.link_counter, s.link_target});
}

// Text from the markup comes with styled set and gets case changes and the overline; strings
// loaded from resources come without it and are shown as they are.
void CPPHtmlDrawer::LayoutText(std::string text, bool styled) {
    const HtmlStyle& s = styles_.Current();
    if (styled) text = Transform(std::move(text), s.text_transform);
    HtmlSize ext = canvas_->GetTextExtent(text);
    if (measuring_) {
        // Ascent and descent are gathered as separate maxima, so fonts of different sizes can
        // share a baseline. LineBreak adds the two together.
        line_.descent = std::max(line_.descent, ext.cy - metrics_.ascent);
        line_.height = std::max(line_.height, metrics_.ascent);
        line_.align = s.align;
    } else {
        int y = TextTop(metrics_);
        AddHotArea(HtmlRect{pen_x_, y, Sat(static_cast<long long>(pen_x_) + ext.cx),
                            Sat(static_cast<long long>(y) + ext.cy)});
        canvas_->DrawText(pen_x_, y, text, s.text_colour, s.background_mode == HtmlStyle::kOpaqueMode,
                          s.background);
        // The overline runs along the top of the line, not of the text, so it stays level when
        // smaller text is set lower. Weights from 700 get double thickness.
        if (styled && s.overline)
            canvas_->DrawLine(pen_x_, pen_y_, Sat(static_cast<long long>(pen_x_) + ext.cx), pen_y_,
                              s.text_colour, CPPDrawManager::PEN_SOLID, s.weight >= 700 ? 2 : 1);
    }
    // Both passes advance by the same extent; otherwise the recorded width would not fit the
    // painted line.
    pen_x_ = Sat(static_cast<long long>(pen_x_) + ext.cx);
}

void CPPHtmlDrawer::LayoutHorizontalLine(const HtmlStyleState::TagAction& a) {
    int width = 0;
    if (a.line_percent) {
        // The width of the run is not known yet, so only the percentage is noted and the pen stays
        // where it is. BeginLine adds the real width when drawing.
        if (measuring_)
            line_.extra_percent = Sat(static_cast<long long>(line_.extra_percent) + a.line_width);
        else
            width = MulDiv(run_rect_.Width(), a.line_width, 100);
    } else {
        width = a.line_width;
    }
    const int size = std::clamp(a.line_size, 0, kMaxImageSide);
    if (measuring_) {
        // Eight more than the thickness leaves four on either side: a rule of 2 needs a line of 10
        // and is drawn 5 below its top.
        line_.height = std::max(line_.height, size + 8);
        line_.align = styles_.Current().align;
    } else {
        int y = Sat(pen_y_ + static_cast<long long>(line_.height) / 2);
        canvas_->DrawLine(pen_x_, y, Sat(static_cast<long long>(pen_x_) + width), y, a.line_colour,
                          CPPDrawManager::PEN_SOLID, size);
    }
    pen_x_ = Sat(static_cast<long long>(pen_x_) + width);
}

// Each early return leaves pen and line untouched. A picture that cannot be loaded takes no space,
// and this holds in both passes as long as the resources answer alike.
void CPPHtmlDrawer::LayoutImage(const HtmlStyleState::TagAction& a) {
    if (!resources_ || a.idres == 0) return;
    const bool icon = a.image_tag == "icon";
    Surface image;
    int w = 0, h = 0;
    if (icon) {
        auto loaded = resources_->LoadIcon(a.idres, std::clamp(a.width, 0, kMaxImageSide),
                                           std::clamp(a.height, 0, kMaxImageSide));
        if (!loaded || loaded->Empty()) return;
        image = std::move(*loaded);
        // The size of the icon actually loaded counts, not the size that was asked for.
        w = image.width;
        h = image.height;
    } else {
        auto loaded = resources_->LoadBitmap(a.idres);
        if (!loaded || loaded->Empty()) return;
        image = std::move(*loaded);
        if (a.image_tag == "ilst") {
            if (a.frame_cx <= 0 || a.frame_cy <= 0) return;
            // The bitmap is a grid of equal frames, numbered row by row. A 96 x 32 image with 16 x
            // 16 frames has 6 columns and 2 rows, so index 8 lies in column 2 of row 1, at x 32
            // and y 16.
            int columns = image.width / a.frame_cx, rows = image.height / a.frame_cy;
            if (columns == 0 || rows == 0 || a.index < 0 || a.index >= columns * rows) return;
            Surface frame(a.frame_cx, a.frame_cy);
            int fx = (a.index % columns) * a.frame_cx, fy = (a.index / columns) * a.frame_cy;
            for (int y = 0; y < frame.height; ++y)
                for (int x = 0; x < frame.width; ++x) frame.At(x, y) = image.At(fx + x, fy + y);
            image = std::move(frame);
        }
        // Percentages refer to the image as it is now, which for "ilst" is the single frame cut
        // out above.
        w = a.width_percent ? MulDiv(image.width, a.width, 100) : a.width;
        h = a.height_percent ? MulDiv(image.height, a.height, 100) : a.height;
    }
    w = std::clamp(w, 0, kMaxImageSide);
    h = std::clamp(h, 0, kMaxImageSide);
    HtmlImageShadow shadow = image_shadow_;
    // Both the normal and the hot style are examined, so space for the shadow is reserved even if
    // only one has it. The layout then stays put when the link under the pointer changes.
    shadow.enabled = ((a.style | a.hot_style) & 0x0300) != 0;
    int occupied_w = w, occupied_h = h;
    if (shadow.enabled && w != 0 && h != 0) {
        occupied_w += shadow.dx;
        occupied_h += shadow.dy;
    }
    if (measuring_) {
        line_.height = std::max(line_.height, occupied_h);
        line_.align = styles_.Current().align;
    } else if (w != 0 && h != 0) {
        int y = ImageTop(occupied_h);
        AddHotArea(HtmlRect{pen_x_, y, pen_x_ + occupied_w, y + occupied_h});
        const HtmlStyle& s = styles_.Current();
        unsigned style = (s.link_kind != HTML_LINK_NONE && styles_.link_counter == styles_.hot_link)
                             ? a.hot_style
                             : a.style;
        // The picture gets its own size without the shadow, while the hot area and the pen use the
        // larger occupied size.
        HtmlRect at{pen_x_, y, pen_x_ + w, y + h};
        if (icon)
            canvas_->PaintIcon(at, image, style, shadow);
        else
            canvas_->PaintImage(at, image, a.use_mask, a.mask_colour, style, shadow);
    }
    pen_x_ = Sat(static_cast<long long>(pen_x_) + occupied_w);
}

// Lays out text that contains no table. Each tag goes to ApplyTextTag, which updates the style and
// says what is to be done; the switch carries that out. The first line number is kept so that the
// lines of this run can be looked up again at the end.
HtmlSize CPPHtmlDrawer::LayoutTextRun(std::string_view run, const HtmlRect& rect) {
    run_rect_ = rect;
    run_longest_ = 0;
    if (run.empty()) return HtmlSize{};
    const std::string wrapped = "<body>" + std::string(run) + "</body>";
    const int first_line = line_counter_;
    pen_x_ = rect.left;
    pen_y_ = rect.top;
    BeginLine();
    const int icon_size = resources_ ? resources_->IconSize() : 32;
    std::size_t pos = 0;
    MarkupPiece piece;
    while (NextMarkupPiece(wrapped, pos, piece)) {
        pos = piece.end;
        if (!piece.is_tag) {
            LayoutText(std::move(piece.text), true);
            continue;
        }
        HtmlStyleState::TagAction a = styles_.ApplyTextTag(ReadMarkupTag(piece.text, true), icon_size);
        switch (a.kind) {
            case HtmlStyleState::TagAction::StyleChanged:
                SelectStyleFont();
                break;
            case HtmlStyleState::TagAction::LineBreak:
                LineBreak(a.count);
                break;
            case HtmlStyleState::TagAction::Tab: {
                int n = a.count;
                long long rel = static_cast<long long>(pen_x_) - run_rect_.left;
                // Tab stops lie every 32 units from the left edge of the run. From 40 with a count
                // of 2, the first tab reaches 64 and the other adds 32, giving 96. A pen already
                // on a stop moves a full 32 for each tab.
                if (n > 0 && rel % 32 != 0) {
                    // Division truncates towards zero, so for a negative position it already gives
                    // the next stop to the right: -40 / 32 * 32 = -32.
                    long long stop = rel >= 0 ? (rel / 32 + 1) * 32 : (rel / 32) * 32;
                    pen_x_ = Sat(run_rect_.left + stop);
                    --n;
                }
                pen_x_ = Sat(pen_x_ + 32LL * n);
                break;
            }
            case HtmlStyleState::TagAction::HorizontalLine:
                LayoutHorizontalLine(a);
                break;
            case HtmlStyleState::TagAction::Image:
                LayoutImage(a);
                break;
            case HtmlStyleState::TagAction::String:
                if (resources_ && a.idres != 0) {
                    std::string text = resources_->LoadString(a.idres);
                    if (!text.empty()) LayoutText(std::move(text), false);
                }
                break;
            case HtmlStyleState::TagAction::None:
                break;
        }
    }
    // Closes the last line; otherwise its height would be missing from the result and its record
    // would not be stored.
    LineBreak(1);
    const int height = Sat(static_cast<long long>(pen_y_) - rect.top);
    for (int i = first_line; i < line_counter_ && static_cast<std::size_t>(i) < lines_.size(); ++i) {
        const LineRecord& line = lines_[i];
        // A line with a percentage rule needs room for its fixed part plus that share of the
        // widest line. With 200 as the widest, a line of 40 plus 100 percent raises the result to
        // 240.
        if (line.extra_percent != 0)
            run_longest_ = std::max(run_longest_, Sat(static_cast<long long>(line.width) +
                                                      MulDiv(line.extra_percent, run_longest_, 100)));
    }
    return HtmlSize{run_longest_, height};
}

// Lays out one table whose text starts at its opening tag. Measuring reserves a block of records,
// measures every cell that gets a column and works out column widths and row heights; drawing
// finds the same block, spreads spare width and paints the table before its cells.
HtmlSize CPPHtmlDrawer::LayoutTable(std::string_view text, HtmlRect rect) {
    // Too deep a table is skipped before it takes a number, in both passes, so the numbering of
    // the following tables is not disturbed.
    if (table_depth_ >= kMaxTableDepth) return HtmlSize{};
    const int number = ++table_counter_;
    const ParsedTable parsed = ParseTable(text);
    const HtmlLengthContext& lengths = styles_.LengthContext();
    const int rows = static_cast<int>(parsed.rows.size());
    int columns = 0;
    for (const ParsedRow& row : parsed.rows) {
        long long sum = 0;
        for (const ParsedCell& cell : row.cells)
            sum += std::clamp(SpanOf(cell.tag, "colspan", lengths), 1, kMaxColumns);
        // The widest row sets the column count, with spans included: a row with colspan 2 and a
        // plain cell asks for 3.
        columns = static_cast<int>(std::max<long long>(columns, std::min<long long>(sum, kMaxColumns)));
    }

    std::size_t base;
    if (measuring_) {
        // A block is one header row, which keeps the column and row counts, followed by one record
        // row for each table row. Nested tables append behind it: an outer table of 2 rows at 0
        // fills 0 to 2, so the first table inside it starts at 3.
        base = cells_.size();
        CellRecord header;
        header.content_width = columns;
        header.content_height = rows;
        cells_.push_back({header});
        for (int r = 0; r < rows; ++r) cells_.emplace_back(columns, CellRecord{});
        if (table_metrics_.size() < 2 * static_cast<std::size_t>(number) + 2)
            table_metrics_.resize(2 * static_cast<std::size_t>(number) + 2);
        // Each table owns two entries, widths at 2 * number and heights right after, so table 1
        // uses entries 2 and 3.
        table_metrics_[2 * number].assign(columns, 0);
        table_metrics_[2 * number + 1].assign(rows, 0);
    } else {
        base = static_cast<std::size_t>(row_counter_);
        // Metrics from another text than the one measured last: draw nothing rather than guess.
        if (base >= cells_.size() || cells_[base].size() != 1 || cells_[base][0].content_width != columns ||
            cells_[base][0].content_height != rows ||
            table_metrics_.size() < 2 * static_cast<std::size_t>(number) + 2 ||
            base + 1 + rows > cells_.size())
            return HtmlSize{};
    }
    // Moved past this block before any cell is visited, so that a nested table finds its own
    // header here while drawing. An empty table also advances it, as it has recorded a header.
    row_counter_ = static_cast<int>(base) + 1 + rows;
    if (rows == 0 || columns == 0) return HtmlSize{};

    ++table_depth_;
    styles_.PushScope("table");
    // The table starts from a reset style; the rule is applied next and the tag's attributes after
    // it, so an attribute overrides the rule.
    HtmlStyleState::ResetStyle(styles_.Current());
    styles_.ApplyStyleRule("table", styles_.Current());
    std::string width_attribute;
    styles_.ApplyTableAttributes(parsed.tag, styles_.Current(), nullptr, nullptr, &width_attribute);
    SelectStyleFont();
    // A copy, since the scopes opened for rows and cells change what Current returns.
    const HtmlStyle table_style = styles_.Current();
    const int border = std::clamp(table_style.border_width, 0, kMaxImageSide);
    const bool double_border = table_style.border_style == CPPDrawManager::PEN_DOUBLE;
    // A double border takes three times its width on each side, another style one. A double border
    // of 2 therefore adds 12 in total and insets the cells by 6.
    const int border_total = border * (double_border ? 6 : 2);

    // Working copies, because measuring a nested table can resize table_metrics_ and would
    // invalidate references into it.
    std::vector<int> widths = table_metrics_[2 * number];
    std::vector<int> heights = table_metrics_[2 * number + 1];
    auto sum_of = [](const std::vector<int>& v, int from, int count) {
        long long s = 0;
        for (int i = from; i < from + count && i < static_cast<int>(v.size()); ++i) s += v[i];
        return Sat(s);
    };

    HtmlRect inner = rect;
    HtmlSize drawn{};
    if (!measuring_) {
        const int sum_w = sum_of(widths, 0, columns), sum_h = sum_of(heights, 0, rows);
        // Without a width attribute the table fills the rectangle. With one, the width is limited
        // to the rectangle but never falls below the measured columns plus border, so that minimum
        // may still reach beyond the right edge.
        int table_w = rect.Width();
        if (!width_attribute.empty())
            table_w = std::max(std::min(styles_.ParseLength(width_attribute, rect.Width()), rect.Width()),
                               Sat(static_cast<long long>(sum_w) + border_total));
        const int table_h = Sat(static_cast<long long>(sum_h) + border_total);
        int left = rect.left;
        if (table_w < rect.Width()) {
            if (table_style.align == 1) left += (rect.Width() - table_w) / 2;
            if (table_style.align == 2) left = rect.right - table_w;
        }
        HtmlRect box{left, rect.top, Sat(static_cast<long long>(left) + table_w),
                     Sat(static_cast<long long>(rect.top) + table_h)};
        if (table_style.background_effect != -1) {
            canvas_->FillEffect(box, table_style.background_effect, table_style.background,
                                table_style.background_middle, table_style.background_end, 5, 0);
        } else if (table_style.background_image.size() >= 6 && resources_) {
            // Only the program's own bitmaps: "idres:<id>".
            const std::string& bg = table_style.background_image;
            std::size_t colon = bg.find(':');
            if (colon != std::string::npos && bg.compare(0, colon, "idres") == 0) {
                int id = styles_.ParseLength(bg.substr(colon + 1), 0);
                if (id != 0)
                    if (auto bitmap = resources_->LoadBitmap(id); bitmap && !bitmap->Empty())
                        canvas_->TileImage(box, *bitmap);
            }
        }
        canvas_->DrawRectangle(box, table_style.border_light, table_style.border_dark,
                               table_style.border_style, border);
        inner = box;
        const int inset = border * (double_border ? 3 : 1);
        inner.Deflate(inset, inset, inset, inset);
        const int free_w = inner.Width() - sum_w;
        // Spare width is shared equally and the first column takes the remainder: 100 over 3
        // columns adds 34, 33 and 33.
        if (free_w > 0) {
            for (int& w : widths) w += free_w / columns;
            widths[0] += free_w % columns;
        }
        drawn = HtmlSize{rect.Width(), table_h};
    }

    for (int r = 0; r < rows; ++r) {
        const ParsedRow& row = parsed.rows[r];
        // By index: measuring a nested table appends rows and moves the vectors.
        auto records = [&](int c) -> CellRecord& { return cells_[base + 1 + r][c]; };
        styles_.PushScope("tr");
        styles_.ApplyStyleRule("tr", styles_.Current());
        styles_.ApplyTableAttributes(row.tag, styles_.Current(), nullptr, nullptr, nullptr);
        SelectStyleFont();
        int column = 0;
        for (const ParsedCell& cell : row.cells) {
            while (column < columns && records(column).colspan == -1) ++column;
            // Columns taken by a cell from a row above are skipped first, so a row can run out of
            // columns early; its remaining cells are dropped in both passes.
            if (column >= columns) break;
            styles_.PushScope("td");
            styles_.ApplyStyleRule("td", styles_.Current());
            int colspan = 1, rowspan = 1;
            styles_.ApplyTableAttributes(cell.tag, styles_.Current(), &colspan, &rowspan, nullptr);
            SelectStyleFont();
            const HtmlStyle cs = styles_.Current();
            // Spans are cut at the table's edge: in column 1 of 3, a colspan of 5 becomes 2. The
            // record accesses below rely on this.
            colspan = std::clamp(colspan, 1, columns - column);
            rowspan = std::clamp(rowspan, 1, rows - r);
            const std::string_view content = text.substr(cell.begin, cell.end - cell.begin);
            // Any cell border counts as one unit wide, whatever border_width says, in line with
            // the width of 1 and the inset of 3 or 1 used for drawing.
            const int border_add =
                cs.border_width != 0 ? (cs.border_style == CPPDrawManager::PEN_DOUBLE ? 6 : 2) : 0;
            if (measuring_) {
                records(column).colspan = colspan;
                records(column).rowspan = rowspan;
                // A colspan of -1 marks a slot covered by another cell. The column search passes
                // over it, and spread ignores it since its span is below 1.
                for (int k = 1; k < colspan; ++k) records(column + k) = CellRecord{-1, -1, 0, 0, 0, 0};
                for (int k = 1; k < rowspan; ++k)
                    cells_[base + 1 + r + k][column] = CellRecord{-1, -1, 0, 0, 0, 0};
                HtmlSize size = LayoutPieces(content, HtmlRect{});
                // Fetched only after the content has been measured: a nested table appends to
                // cells_, which would leave an earlier reference dangling.
                CellRecord& stored = cells_[base + 1 + r][column];
                stored.content_width = size.cx;
                stored.content_height = size.cy;
                stored.total_width = Sat(static_cast<long long>(size.cx) + cs.outer_left + cs.outer_right +
                                         cs.inner_left + cs.inner_right + border_add);
                stored.total_height = Sat(static_cast<long long>(size.cy) + cs.outer_top + cs.outer_bottom +
                                          cs.inner_top + cs.inner_bottom + border_add);
            } else {
                const CellRecord rec = records(column);
                // Takes the spans recorded while measuring, so that the columns advance exactly as
                // they did then.
                colspan = std::clamp(rec.colspan, 1, columns - column);
                rowspan = std::clamp(rec.rowspan, 1, rows - r);
                HtmlRect box;
                box.left = Sat(static_cast<long long>(inner.left) + sum_of(widths, 0, column));
                // With widths 50, 70 and 30, a cell in column 1 that spans 2 starts 50 from the
                // inner edge and is 70 + 30 = 100 wide.
                box.right = Sat(static_cast<long long>(box.left) + sum_of(widths, column, colspan));
                box.top = Sat(static_cast<long long>(inner.top) + sum_of(heights, 0, r));
                box.bottom = Sat(static_cast<long long>(box.top) + sum_of(heights, r, rowspan));
                // Outer spacing comes off before the background and frame are painted, then the
                // border, then the inner spacing. What remains is the content area, the reverse of
                // the sum stored in total_width and total_height.
                box.Deflate(cs.outer_left, cs.outer_top, cs.outer_right, cs.outer_bottom);
                if (cs.background_effect != -1)
                    canvas_->FillEffect(box, cs.background_effect, cs.background, cs.background_middle,
                                        cs.background_end, 5, 0);
                canvas_->DrawRectangle(box, cs.border_light, cs.border_dark, cs.border_style, 1);
                if (cs.border_width != 0) {
                    int inset = cs.border_style == CPPDrawManager::PEN_DOUBLE ? 3 : 1;
                    box.Deflate(inset, inset, inset, inset);
                }
                box.Deflate(cs.inner_left, cs.inner_top, cs.inner_right, cs.inner_bottom);
                // Only the top edge moves: in a box 60 high, content of 20 starts 20 lower when
                // centred and 40 lower when set at the bottom.
                if (cs.valign == 1)
                    box.top = Sat(box.top + (static_cast<long long>(box.Height()) - rec.content_height) / 2);
                else if (cs.valign == 2)
                    box.top = Sat(static_cast<long long>(box.bottom) - rec.content_height);
                LayoutPieces(content, box);
            }
            column += colspan;
            styles_.CloseScope("td");
            // Closing the scope changes the current style, so font and metrics have to be brought
            // back in line before the next cell.
            SelectStyleFont();
        }
        styles_.CloseScope("tr");
        SelectStyleFont();
    }

    HtmlSize result = drawn;
    if (measuring_) {
        // Finds column widths or row heights from the cell totals. Single cells set the basic
        // sizes, and wider spans then add only what is still lacking, which is why spans must be
        // handled in increasing order.
        auto spread = [&](std::vector<int>& sizes, bool by_columns) {
            // Spans in increasing order, cells row by row within a span.
            std::vector<std::pair<int, std::pair<int, int>>> order;
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c) {
                    const CellRecord& rec = cells_[base + 1 + r][c];
                    const int span = by_columns ? rec.colspan : rec.rowspan;
                    if (span >= 1) order.push_back({span, {r, c}});
                }
            std::stable_sort(order.begin(), order.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& [s, at_cell] : order) {
                const CellRecord& rec = cells_[base + 1 + at_cell.first][at_cell.second];
                const int at = by_columns ? at_cell.second : at_cell.first;
                const int total = by_columns ? rec.total_width : rec.total_height;
                if (s == 1) {
                    sizes[at] = std::max(sizes[at], total);
                    continue;
                }
                const int have = sum_of(sizes, at, s);
                if (have >= total) continue;
                // With columns of 30 and 40 under a cell that needs 101, 31 is missing: both get
                // 15 and the last also gets the remaining 1, giving 45 and 56.
                const int d = total - have;
                for (int k = 0; k < s && at + k < static_cast<int>(sizes.size()); ++k) sizes[at + k] += d / s;
                // Columns give the remainder to the last, rows to the first.
                sizes[by_columns ? std::min(at + s - 1, static_cast<int>(sizes.size()) - 1) : at] += d % s;
            }
        };
        spread(widths, true);
        spread(heights, false);
        // Stored for the drawing pass, by index again because the vector may have grown since.
        table_metrics_[2 * number] = widths;
        table_metrics_[2 * number + 1] = heights;
        const int minimum = Sat(static_cast<long long>(sum_of(widths, 0, columns)) + border_total);
        int table_w = minimum;
        // The available width is unknown here, so a percentage is worked out from the minimum. At
        // 150% a minimum of 200 becomes 300; at 50% it becomes 400, the outer width of which 200
        // is half. Zero or a negative percentage keeps the minimum.
        if (!width_attribute.empty()) {
            if (width_attribute.back() == '%') {
                const int percent = LeadingPercent(width_attribute);
                if (percent > 100)
                    table_w = Sat(static_cast<long long>(minimum) * percent / 100);
                else if (percent > 0)
                    table_w = Sat(static_cast<long long>(minimum) * 100 / percent);
            } else {
                table_w = styles_.ParseLength(width_attribute, minimum);
            }
            table_w = std::max(table_w, minimum);
        }
        result = HtmlSize{table_w, Sat(static_cast<long long>(sum_of(heights, 0, rows)) + border_total)};
    }

    styles_.CloseScope("table");
    SelectStyleFont();
    // The earlier returns all come before the increment, so the depth is balanced on every path.
    --table_depth_;
    return result;
}

// Returns the first match in drawing order, or null. The pointer leads into hot_areas_ and is
// valid only until that vector changes.
const CPPHtmlDrawer::HotArea* CPPHtmlDrawer::HitTest(HtmlPoint p) const {
    for (const HotArea& area : hot_areas_)
        if (area.rect.Contains(p.x, p.y)) return &area;
    return nullptr;
}

// Calls repaint_ only when the link under the pointer changes, not on each move, and sets hot_link
// first so that a repaint from the callback sees the new value. Areas of the same link share a
// number, so moving between them changes nothing. The result is true only over a link with a
// target.
bool CPPHtmlDrawer::OnSetCursor(HtmlPoint point) {
    const HotArea* area = HitTest(point);
    if (area) {
        if (area->number != styles_.hot_link) {
            styles_.hot_link = area->number;
            if (repaint_) repaint_(styles_.hot_link);
        }
        return !area->target.empty();
    }
    // -2 stands for no link under the pointer.
    if (styles_.hot_link != -2) {
        styles_.hot_link = -2;
        if (repaint_) repaint_(-2);
    }
    return false;
}

// A click outside the links, or on one without a target, does nothing. The kind of link chooses
// the callback: open_ gets only targets that IsOpenableLinkTarget accepts, link_ gets the text as
// it stands, and a callback that is not set is passed over.
void CPPHtmlDrawer::OnClick(HtmlPoint point) {
    const HotArea* area = HitTest(point);
    if (!area || area->target.empty()) return;
    // Copy: the callbacks may lay out again and replace the hot areas.
    const HotArea hit = *area;
    if (hit.kind == HTML_LINK_OPEN) {
        if (open_ && IsOpenableLinkTarget(hit.target)) open_(hit.target);
    } else if (hit.kind == HTML_LINK_MESSAGE) {
        if (link_) link_(hit.target);
    }
}
