/*
 * Turns colour text from markup into ColorRef values. The constructor of HtmlColourTable fills a
 * lookup table once, first from the fixed keywords and then from the system colour names, whose
 * values come from the caller's function or else from the built-in defaults. ParseColor afterwards
 * picks one of three readings by the first character: hex digits after '#', a plain number, or a
 * name looked up in that table. Empty text, a malformed '#' form and an unknown name give the
 * caller's fallback, so there is no separate error result.
 */
#include <cctype>
#include <cstdlib>

#include "controls/model/markup/html_style.h"

namespace {

struct NamedColour {
    const char* name;
    // Red is in the high byte here, so the value has to pass through FromRgb before it can serve
    // as a ColorRef.
    unsigned rgb;  // 0xRRGGBB
};

// The extended colour keywords of style sheets, in the order the table is filled.
constexpr NamedColour kNamedColours[] = {
    {"aqua", 0x00FFFF},
    {"black", 0x000000},
    {"blue", 0x0000FF},
    {"brown", 0xA52A2A},
    {"cyan", 0x00FFFF},
    {"gold", 0xFFD700},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"magenta", 0xFF00FF},
    {"maroon", 0x800000},
    {"navy", 0x000080},
    {"olive", 0x808000},
    {"orange", 0xFFA500},
    {"pink", 0xFFC0CB},
    {"purple", 0x800080},
    {"red", 0xFF0000},
    {"silver", 0xC0C0C0},
    {"snow", 0xFFFAFA},
    {"violet", 0xEE82EE},
    {"white", 0xFFFFFF},
    {"yellow", 0xFFFF00},
    {"aliceblue", 0xF0F8FF},
    {"antiquewhite", 0xFAEBD7},
    {"aquamarine", 0x7FFFD4},
    {"azure", 0xF0FFFF},
    {"beige", 0xF5F5DC},
    {"bisque", 0xFFE4C4},
    {"blanchedalmond", 0xFFEBCD},
    {"blueviolet", 0x8A2BE2},
    {"burlywood", 0xDEB887},
    {"cadetblue", 0x5F9EA0},
    {"chartreuse", 0x7FFF00},
    {"chocolate", 0xD2691E},
    {"coral", 0xFF7F50},
    {"cornflowerblue", 0x6495ED},
    {"cornsilk", 0xFFF8DC},
    {"crimson", 0xDC143C},
    {"darkblue", 0x00008B},
    {"darkcyan", 0x008B8B},
    {"darkgoldenrod", 0xB8860B},
    {"darkgray", 0xA9A9A9},
    {"darkgreen", 0x006400},
    {"darkkhaki", 0xBDB76B},
    {"darkmagenta", 0x8B008B},
    {"darkolivegreen", 0x556B2F},
    {"darkorange", 0xFF8C00},
    {"darkorchid", 0x9932CC},
    {"darkred", 0x8B0000},
    {"darksalmon", 0xE9967A},
    {"darkseagreen", 0x8FBC8F},
    {"darkslateblue", 0x483D8B},
    {"darkslategray", 0x2F4F4F},
    {"darkturquoise", 0x00CED1},
    {"darkviolet", 0x9400D3},
    {"deeppink", 0xFF1493},
    {"deepskyblue", 0x00BFFF},
    {"dimgray", 0x696969},
    {"dodgerblue", 0x1E90FF},
    {"firebrick", 0xB22222},
    {"floralwhite", 0xFFFAF0},
    {"forestgreen", 0x228B22},
    {"fuchsia", 0xFF00FF},
    {"gainsboro", 0xDCDCDC},
    {"ghostwhite", 0xF8F8FF},
    {"goldenrod", 0xDAA520},
    {"greenyellow", 0xADFF2F},
    {"honeydew", 0xF0FFF0},
    {"hotpink", 0xFF69B4},
    {"indianred", 0xCD5C5C},
    {"indigo", 0x4B0082},
    {"ivory", 0xFFFFF0},
    {"khaki", 0xF0E68C},
    {"lavender", 0xE6E6FA},
    {"lavenderblush", 0xFFF0F5},
    {"lawngreen", 0x7CFC00},
    {"lemonchiffon", 0xFFFACD},
    {"lightblue", 0xADD8E6},
    {"lightcoral", 0xF08080},
    {"lightcyan", 0xE0FFFF},
    {"lightgoldenrodyellow", 0xFAFAD2},
    {"lightgreen", 0x90EE90},
    {"lightgrey", 0xD3D3D3},
    {"lightpink", 0xFFB6C1},
    {"lightsalmon", 0xFFA07A},
    {"lightseagreen", 0x20B2AA},
    {"lightskyblue", 0x87CEFA},
    {"lightslategray", 0x778899},
    {"lightsteelblue", 0xB0C4DE},
    {"lightyellow", 0xFFFFE0},
    {"lime", 0x00FF00},
    {"limegreen", 0x32CD32},
    {"linen", 0xFAF0E6},
    {"mediumaquamarine", 0x66CDAA},
    {"mediumblue", 0x0000CD},
    {"mediumorchid", 0xBA55D3},
    {"mediumpurple", 0x9370DB},
    {"mediumseagreen", 0x3CB371},
    {"mediumslateblue", 0x7B68EE},
    {"mediumspringgreen", 0x00FA9A},
    {"mediumturquoise", 0x48D1CC},
    {"mediumvioletred", 0xC71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xF5FFFA},
    {"mistyrose", 0xFFE4E1},
    {"moccasin", 0xFFE4B5},
    {"navajowhite", 0xFFDEAD},
    {"oldlace", 0xFDF5E6},
    {"olivedrab", 0x6B8E23},
    {"orangered", 0xFF4500},
    {"orchid", 0xDA70D6},
    {"palegoldenrod", 0xEEE8AA},
    {"palegreen", 0x98FB98},
    {"paleturquoise", 0xAFEEEE},
    {"palevioletred", 0xDB7093},
    {"papayawhip", 0xFFEFD5},
    {"peachpuff", 0xFFDAB9},
    {"peru", 0xCD853F},
    {"plum", 0xDDA0DD},
    {"powderblue", 0xB0E0E6},
    {"rosybrown", 0xBC8F8F},
    {"royalblue", 0x4169E1},
    {"saddlebrown", 0x8B4513},
    {"salmon", 0xFA8072},
    {"sandybrown", 0xF4A460},
    {"seagreen", 0x2E8B57},
    {"seashell", 0xFFF5EE},
    {"sienna", 0xA0522D},
    {"skyblue", 0x87CEEB},
    {"slateblue", 0x6A5ACD},
    {"slategray", 0x708090},
    {"springgreen", 0x00FF7F},
    {"steelblue", 0x4682B4},
    {"tan", 0xD2B48C},
    {"teal", 0x008080},
    {"thistle", 0xD8BFD8},
    {"tomato", 0xFF6347},
    {"turquoise", 0x40E0D0},
    {"wheat", 0xF5DEB3},
    {"whitesmoke", 0xF5F5F5},
    {"yellowgreen", 0x9ACD32},
};

// Ties a name to a SystemColour rather than to a fixed value, because the actual colour is only
// asked for when an HtmlColourTable is built.
struct SystemName {
    const char* name;
    SystemColour colour;
};

// Different names may lead to the same system colour: "threedface" and "buttonface" both give
// ButtonFace, "threedhighlight" shares ButtonHighlight and "threedshadow" shares ButtonShadow.
constexpr SystemName kSystemNames[] = {
    {"activeborder", SystemColour::ActiveBorder},
    {"activecaption", SystemColour::ActiveCaption},
    {"appworkspace", SystemColour::AppWorkspace},
    {"background", SystemColour::Background},
    {"buttonface", SystemColour::ButtonFace},
    {"buttonhighlight", SystemColour::ButtonHighlight},
    {"buttonshadow", SystemColour::ButtonShadow},
    {"buttontext", SystemColour::ButtonText},
    {"captiontext", SystemColour::CaptionText},
    {"graytext", SystemColour::GrayText},
    {"highlight", SystemColour::Highlight},
    {"highlighttext", SystemColour::HighlightText},
    {"inactiveborder", SystemColour::InactiveBorder},
    {"inactivecaption", SystemColour::InactiveCaption},
    {"inactivecaptiontext", SystemColour::InactiveCaptionText},
    {"infobackground", SystemColour::InfoBackground},
    {"infotext", SystemColour::InfoText},
    {"menu", SystemColour::Menu},
    {"menutext", SystemColour::MenuText},
    {"scrollbar", SystemColour::ScrollBar},
    {"threeddarkshadow", SystemColour::DarkShadow3D},
    {"threedface", SystemColour::ButtonFace},
    {"threedhighlight", SystemColour::ButtonHighlight},
    {"threedlightshadow", SystemColour::Light3D},
    {"threedshadow", SystemColour::ButtonShadow},
    {"window", SystemColour::Window},
    {"windowframe", SystemColour::WindowFrame},
    {"windowtext", SystemColour::WindowText},
};

// Splits the packed value into its three bytes and lets MakeColorRef put them in ColorRef order.
// For orange, 0xFFA500, the shifts give red 0xFF = 255, green 0xA5 = 165 and blue 0.
ColorRef FromRgb(unsigned rgb) {
    return MakeColorRef(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                        static_cast<int>(rgb & 0xFF));
}

// Gives 0 to 15 for a hex digit in either case and -1 for other characters, so a caller must test
// the sign before using the result in arithmetic. For example 'b' gives 1 + 10 = 11.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Supplies a fixed palette for use without a system colour function. Colours that share a value
// are grouped under one return, so to change just one of them, first move its case label out of
// the group.
ColorRef DefaultSystemColour(SystemColour colour) {
    switch (colour) {
        case SystemColour::ActiveBorder:
        case SystemColour::ButtonFace:
        case SystemColour::InactiveBorder:
        case SystemColour::Menu:
        case SystemColour::ScrollBar:
        case SystemColour::Light3D:
            return FromRgb(0xD4D0C8);
        case SystemColour::ActiveCaption:
        case SystemColour::Highlight:
            return FromRgb(0x0A246A);
        case SystemColour::AppWorkspace:
        case SystemColour::ButtonShadow:
        case SystemColour::GrayText:
        case SystemColour::InactiveCaption:
            return FromRgb(0x808080);
        case SystemColour::Background:
            return FromRgb(0x3A6EA5);
        case SystemColour::ButtonHighlight:
        case SystemColour::CaptionText:
        case SystemColour::HighlightText:
        case SystemColour::Window:
            return FromRgb(0xFFFFFF);
        case SystemColour::InactiveCaptionText:
            return FromRgb(0xD4D0C8);
        case SystemColour::InfoBackground:
            return FromRgb(0xFFFFE1);
        case SystemColour::DarkShadow3D:
        case SystemColour::ButtonText:
        case SystemColour::InfoText:
        case SystemColour::MenuText:
        case SystemColour::WindowFrame:
        case SystemColour::WindowText:
            return FromRgb(0x000000);
    }
    // Reached only by a value that matches no case label; there is no default label, which lets
    // compilers warn when an enumerator is not handled.
    return 0;
}

// An empty system function is allowed: each system name then takes its DefaultSystemColour. The
// values are fetched here and stored, so a later change of the system palette shows up only in a
// newly built table.
HtmlColourTable::HtmlColourTable(const SystemColourTable& system) {
    for (const NamedColour& c : kNamedColours) AddNamedColor(c.name, FromRgb(c.rgb));
    for (const SystemName& s : kSystemNames)
        AddNamedColor(s.name, system ? system(s.colour) : DefaultSystemColour(s.colour));
}

// The first character alone decides the form, and a form that fails is not tried as another:
// "#red" ends in the fallback and is never looked up as a name.
ColorRef HtmlColourTable::ParseColor(std::string_view text, ColorRef fallback) const {
    if (text.empty()) return fallback;
    if (text[0] == '#') {
        // Only the form with six digits is accepted, so "#FFF" gives the fallback. The check also
        // keeps the index 1 + i below inside the text.
        if (text.size() != 7) return fallback;
        int v[6];
        for (int i = 0; i < 6; ++i) {
            v[i] = HexDigit(text[1 + i]);
            if (v[i] < 0) return fallback;
        }
        // Each pair of digits makes one channel, high digit first. "#FFA500" gives 15 * 16 + 15 =
        // 255, then 10 * 16 + 5 = 165, then 0.
        return MakeColorRef(v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5]);
    }
    if (text[0] >= '0' && text[0] <= '9') {
        // strtoul needs a terminating zero, which a string_view does not promise, hence the copy.
        std::string s(text);
        // Base 0 lets the prefix choose the radix: "255" is decimal, "0xFF" is hex and "010" is
        // octal 8. The number becomes the ColorRef as it is, without the reordering that the '#'
        // form gets from MakeColorRef.
        return static_cast<ColorRef>(std::strtoul(s.c_str(), nullptr, 0));
    }
    auto it = named_.find(text);
    // Names reach this point without any change of case or trimming, so how they match depends on
    // the lookup of named_ itself.
    return it == named_.end() ? fallback : it->second;
}
