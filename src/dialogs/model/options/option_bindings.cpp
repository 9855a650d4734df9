/*
 * Moves option values between dialog controls and the settings store, following a table with one
 * row per control. Load turns a stored setting into a ControlValue, Check judges an edit text,
 * Save writes a value back and IsChanged compares a value with the store. An edit row is treated
 * as a number or a text according to the type the store reports for its setting. The helpers cut
 * and count UTF-8 text by whole characters and parse numbers leniently.
 */
#include "dialogs/model/options/option_bindings.h"

#include <cstring>

#include "core/live_option.h"
#include "core/string_table.h"

namespace dialogs {

namespace {

// The string's "%d" markers filled with `values` in order.
std::string FillNumbers(int string_id, std::initializer_list<int> values) {
    // With "%d to %d" and the values 1 and 99 the result is "1 to 99". The search goes on behind
    // each inserted number, and values without a marker left are dropped.
    std::string text = LoadTarvoString(string_id);
    std::size_t from = 0;
    for (int v : values) {
        const std::size_t at = text.find("%d", from);
        if (at == std::string::npos) break;
        const std::string number = std::to_string(v);
        text.replace(at, 2, number);
        from = at + number.size();
    }
    return text;
}

bool ReadDate(CLiveOption& store, const char* setting, core::SystemTime* date) {
    std::vector<std::uint8_t> bytes;
    // Shorter data counts as no date, since the copy below needs a full SystemTime; extra bytes
    // are ignored.
    if (!store.GetBinary(setting, &bytes) || bytes.size() < sizeof(core::SystemTime)) return false;
    std::memcpy(date, bytes.data(), sizeof *date);
    return true;
}

}  // namespace

namespace {

// The bytes of the character at `i`: a sequence cut short or broken counts its lead byte alone.
std::size_t CharLength(const std::string& text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the length: 0xC3 shifted right by 5 is 6, so two bytes. A
    // stray continuation byte matches no pattern and counts as 1.
    const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // The result is at least 1 and never reaches past the end of the text, which the loops that
    // step by it depend on.
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
    }
    return length;
}

}  // namespace

std::size_t CountCharacters(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); i += CharLength(text, i)) ++count;
    return count;
}

// The limit counts characters, not bytes, so no valid sequence is cut in half: "aéb" with limit 2
// keeps 3 bytes, 1 for "a" and 2 for "é".
std::string TruncateCharacters(const std::string& text, std::size_t limit) {
    std::size_t i = 0;
    for (std::size_t n = 0; n < limit && i < text.size(); ++n) i += CharLength(text, i);
    return text.substr(0, i);
}

// Parsing stops at the first character that does not fit: " -12px" gives -12, while an empty text
// or one without leading digits gives 0.
long long LeadingInteger(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Beyond any range a page checks; saturate instead of overflowing.
        if (value < 1000000000000LL) value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

// Folds only A to Z, byte by byte and independent of the locale; accented letters must match
// exactly.
bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Compares the whole structure, so a date with just one field set is not zero.
bool IsZeroDate(const core::SystemTime& date) {
    static const core::SystemTime zero{};
    return std::memcmp(&date, &zero, sizeof date) == 0;
}

// The time of day and the weekday field are left out of the comparison.
bool SameDay(const core::SystemTime& a, const core::SystemTime& b) {
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay;
}

OptionBindingTable::OptionBindingTable(std::vector<OptionBinding> rows, CLiveOption& store) : store_(store) {
    for (const OptionBinding& row : rows) {
        // The end marker closes the table and is not stored; rows after it are ignored.
        if (row.kind == kBindEnd) break;
        rows_.push_back(row);
    }
}

// The pointer leads into the table's own rows and must not be used after the table is gone. If a
// control occurs twice, the first row wins.
const OptionBinding* OptionBindingTable::Find(int control) const {
    for (const OptionBinding& row : rows_) {
        if (row.control == control) return &row;
    }
    return nullptr;
}

bool OptionBindingTable::IsIntegerSetting(const OptionBinding& row) const {
    // A setting whose type cannot be read is handled as text.
    std::uint32_t type = CLiveOption::kTypeString;
    return row.setting && store_.GetType(row.setting, &type) && type == CLiveOption::kTypeDword;
}

bool OptionBindingTable::HasValue(const OptionBinding& row) const {
    std::uint32_t number = 0;
    std::string text;
    return IsIntegerSetting(row) ? store_.GetInt(row.setting, &number) : store_.GetString(row.setting, &text);
}

// A false result means there was no usable stored value; `value` then holds defaults or, for a
// combo box, a fallback choice.
bool OptionBindingTable::Load(const OptionBinding& row, const ControlShape& shape, ControlValue* value) const {
    *value = ControlValue{};
    if (!row.setting) return false;
    std::uint32_t number = 0;
    switch (row.kind) {
        case kBindEdit:
            if (IsIntegerSetting(row)) {
                if (!store_.GetInt(row.setting, &number)) return false;
                // The store keeps unsigned numbers; the cast brings negative ones back, so
                // 0xFFFFFFFF shows as "-1".
                value->text = std::to_string(static_cast<int>(number));
                return true;
            }
            return store_.GetString(row.setting, &value->text);
        case kBindCheck: {
            const bool ok = store_.GetInt(row.setting, &number);
            value->checked = number != 0;
            return ok;
        }
        case kBindCombo: {
            const bool ok = store_.GetInt(row.setting, &number);
            // The store holds the item's number, not its position: with items 5, 10 and 30, a
            // stored 10 selects index 1. A stored 7 selects index 0 and returns false.
            for (std::size_t i = 0; ok && i < shape.items.size(); ++i) {
                if (shape.items[i] == number) {
                    value->index = static_cast<int>(i);
                    return true;
                }
            }
            value->index = shape.items.empty() ? -1 : 0;
            return false;
        }
        case kBindRadio: {
            const bool ok = store_.GetInt(row.setting, &number);
            // Here the stored number is the button's index itself; one outside the group gives a
            // negative index and false.
            value->index = ok && static_cast<int>(number) < shape.radios ? static_cast<int>(number) : -1;
            return value->index >= 0;
        }
        case kBindDate: {
            core::SystemTime date;
            // An all-zero date is how Save records "no date", so it loads as none.
            if (!ReadDate(store_, row.setting, &date) || IsZeroDate(date)) return false;
            value->date = date;
            return true;
        }
        default:
            return false;
    }
}

BindingVerdict OptionBindingTable::Check(const OptionBinding& row, const ControlValue& value) const {
    BindingVerdict verdict;
    // Only edit rows with a length or range check can fail; the others get the untouched verdict.
    if (row.kind != kBindEdit || (row.check != kCheckLength && row.check != kCheckRange)) return verdict;
    // Cut exactly as in Save, so the text judged is the text that would be stored.
    const std::string text = TruncateCharacters(value.text, kMaxEditRead);
    if (row.check == kCheckLength) {
        if (CountCharacters(text) > static_cast<std::size_t>(row.first)) {
            verdict.string_id = kMaxLengthStringId;
            verdict.message = FillNumbers(kMaxLengthStringId, {row.first});
        }
        return verdict;
    }
    // A number never chosen and still not typed is left alone.
    if (text.empty() && IsIntegerSetting(row) && !HasValue(row)) return verdict;
    // An emptied field whose setting has a value is read as 0, so a range of 1 to 99 refuses it.
    const long long number = LeadingInteger(text);
    if (number < row.first || number > row.second) {
        verdict.string_id = kRangeStringId;
        verdict.message = FillNumbers(kRangeStringId, {row.first, row.second});
    }
    return verdict;
}

void OptionBindingTable::Save(const OptionBinding& row, const ControlShape& shape, const ControlValue& value) const {
    // Load-only rows are shown but never written back.
    if (!row.setting || row.check == kCheckLoadOnly) return;
    switch (row.kind) {
        case kBindEdit: {
            const std::string text = TruncateCharacters(value.text, kMaxEditRead);
            if (!IsIntegerSetting(row)) {
                // An empty text is stored as it is; only number settings treat an empty field
                // specially.
                store_.SetString(row.setting, text);
            } else if (!text.empty() || HasValue(row)) {
                // An emptied field overwrites an existing number with 0, but does not create a
                // value where there was none. Nothing is range-checked here, so Check has to come
                // first.
                store_.SetInt(row.setting, static_cast<std::uint32_t>(LeadingInteger(text)));
            }
            break;
        }
        case kBindCheck:
            store_.SetInt(row.setting, value.checked ? 1 : 0);
            break;
        case kBindCombo:
            // Without a valid selection the stored number stays as it was.
            if (value.index >= 0 && value.index < static_cast<int>(shape.items.size()))
                store_.SetInt(row.setting, shape.items[value.index]);
            break;
        case kBindRadio:
            // With no button chosen the last one is stored: index -1 in a group of 3 writes 2.
            if (shape.radios > 0)
                store_.SetInt(row.setting, static_cast<std::uint32_t>(value.index >= 0 ? value.index : shape.radios - 1));
            break;
        case kBindDate: {
            core::SystemTime stored;
            const bool has = ReadDate(store_, row.setting, &stored) && !IsZeroDate(stored);
            if (value.date) {
                if (has && SameDay(stored, *value.date)) break;  // keeps the stored time of day
                store_.SetBinary(row.setting, &*value.date, sizeof *value.date);
            } else if (has || !store_.GetBinary(row.setting, &stored, sizeof stored)) {
                const core::SystemTime zero{};
                store_.SetBinary(row.setting, &zero, sizeof zero);
            }
            break;
        }
        default:
            break;
    }
}

// `exact` matters for edit rows only: without it, a change of ASCII letter case does not count as
// a change.
bool OptionBindingTable::IsChanged(const OptionBinding& row, const ControlShape& shape, const ControlValue& value,
                                   bool exact) const {
    if (!row.setting) return false;
    std::uint32_t number = 0;
    switch (row.kind) {
        case kBindEdit: {
            std::string stored;
            if (IsIntegerSetting(row)) {
                // Formatted just as Load does it, so an untouched number compares equal. An
                // unreadable one leaves the text empty and matches an empty field.
                if (store_.GetInt(row.setting, &number)) stored = std::to_string(static_cast<int>(number));
            } else {
                store_.GetString(row.setting, &stored);
            }
            return exact ? stored != value.text : !EqualNoCase(stored, value.text);
        }
        case kBindCheck:
            store_.GetInt(row.setting, &number);
            return (number != 0) != value.checked;
        case kBindCombo:
            // A missing number, or one that is not among the items, reports no change whatever is
            // selected.
            if (!store_.GetInt(row.setting, &number)) return false;
            for (std::size_t i = 0; i < shape.items.size(); ++i) {
                if (shape.items[i] == number) return static_cast<int>(i) != value.index;
            }
            return false;
        case kBindRadio:
            store_.GetInt(row.setting, &number);
            return static_cast<int>(number) != value.index;
        case kBindDate: {
            core::SystemTime stored;
            // An unreadable date is treated as the zero date, so it equals a control without a
            // date.
            if (!ReadDate(store_, row.setting, &stored)) stored = core::SystemTime{};
            if (!value.date) return !IsZeroDate(stored);
            // Only the day counts, as in Save: another time on the same day is no change.
            return IsZeroDate(stored) || !SameDay(stored, *value.date);
        }
        default:
            return false;
    }
}

}  // namespace dialogs
