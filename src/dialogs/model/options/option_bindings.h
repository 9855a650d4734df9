// The options dialog's binding engine, without windows: each page binds settings of the
// user's store to its controls through a table of OptionBinding rows. A row names a setting,
// the kind of control that shows it, the control's id and a check; the engine loads a
// control's value from the setting, checks what the user entered and stores it back.
//
// The engine never sees a window: a page reads its control into a ControlValue and tells the
// engine what it needs of the control's shape (a combo box's item data, the number of radios
// in a group); the window layer does the rest.
//
// Decisions kept here:
//  - A length limit counts characters (UTF-8 code points), not bytes.
//  - A range check reads the leading integer ("" and "abc" read as 0, "-5" as -5), so an
//    empty edit is refused when 0 is out of range, and a negative number always is.
//  - An integer setting without a stored value (a port not chosen yet) loads as an empty
//    edit, and an edit left empty is neither checked nor stored: otherwise its range check
//    would refuse every OK.
//  - A date (the 16-byte record) that was never set is all zero and loads as "no date"; a
//    picker left without a date stores the zero record again, and a date on the same day as
//    the stored one keeps the stored record (its time of day included).
//
// Threading: UI thread (the store locks itself). Ownership: the table keeps a reference to
// the store, which must outlive it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/time_format.h"

class CLiveOption;

namespace dialogs {

enum BindingKind : std::uint16_t {
    kBindEnd = 0,
    kBindEdit = 1,
    kBindCheck = 2,
    kBindCombo = 3,
    kBindRadio = 4,
    kBindDate = 6,
    kBindCustom = 7,
};

enum BindingCheck : std::uint16_t {
    kCheckNone = 0,
    kCheckLength = 1,    // first: the maximum number of characters
    kCheckRange = 2,     // first..second inclusive
    kCheckCustom = 3,    // the page's own check
    kCheckLoadOnly = 4,  // loaded, never stored
};

inline constexpr int kMaxLengthStringId = 17007;  // "The maximum length of this field is %d."
inline constexpr int kRangeStringId = 17016;      // "This field must be in the range of %d to %d."
inline constexpr std::size_t kMaxEditRead = 2000;  // characters read from an edit

struct OptionBinding {
    const char* setting = nullptr;
    std::uint16_t kind = kBindEnd;
    std::uint16_t control = 0;
    std::uint16_t check = kCheckNone;
    int first = 0;
    int second = 0;
};

// What a bound control holds.
struct ControlValue {
    std::string text;                      // edit (UTF-8)
    bool checked = false;                  // check box
    int index = -1;                        // combo: the selected item; radio: the checked one (-1 none)
    std::optional<core::SystemTime> date;  // date picker: empty when no date is shown
};

// What the engine needs to know of a control besides its value.
struct ControlShape {
    std::vector<std::uint32_t> items;  // a combo box's item data, in item order
    int radios = 0;                    // the number of radios in a group
};

// The number of characters (code points) of UTF-8 `text`; a stray byte counts as one.
std::size_t CountCharacters(const std::string& text);
// `text` cut to at most `limit` characters.
std::string TruncateCharacters(const std::string& text, std::size_t limit);
// The leading integer of `text` (blanks, an optional sign, digits); 0 without digits.
long long LeadingInteger(const std::string& text);
// Equal ignoring ASCII letter case.
bool EqualNoCase(const std::string& a, const std::string& b);
bool IsZeroDate(const core::SystemTime& date);
bool SameDay(const core::SystemTime& a, const core::SystemTime& b);

// One outcome of a check: 0 when the value is acceptable, else the message's string id and
// its text with the limits filled in.
struct BindingVerdict {
    int string_id = 0;
    std::string message;
    bool ok() const { return string_id == 0; }
};

class OptionBindingTable {
  public:
    // `rows` end at the first row of kind 0 (which may be left out).
    OptionBindingTable(std::vector<OptionBinding> rows, CLiveOption& store);

    const std::vector<OptionBinding>& Rows() const { return rows_; }
    // The first row bound to `control`, or null.
    const OptionBinding* Find(int control) const;
    CLiveOption& Store() const { return store_; }

    // The control's value from the setting. False when the setting has no value to show (the
    // value then is the empty one) or a combo box lists no item with the stored data (item 0
    // is selected).
    bool Load(const OptionBinding& row, const ControlShape& shape, ControlValue* value) const;
    // The row's check against what the control holds (custom checks pass here: the page
    // runs them).
    BindingVerdict Check(const OptionBinding& row, const ControlValue& value) const;
    // Stores what the control holds (nothing for a load-only or custom row).
    void Save(const OptionBinding& row, const ControlShape& shape, const ControlValue& value) const;
    // Whether the control differs from the stored setting; an edit compares exactly only
    // when `exact`, otherwise ignoring letter case.
    bool IsChanged(const OptionBinding& row, const ControlShape& shape, const ControlValue& value,
                   bool exact) const;

  private:
    bool IsIntegerSetting(const OptionBinding& row) const;
    bool HasValue(const OptionBinding& row) const;

    std::vector<OptionBinding> rows_;
    CLiveOption& store_;
};

}  // namespace dialogs
