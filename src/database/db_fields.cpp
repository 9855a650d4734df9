/*
 * Holds the column and row side of the database tables: a row registers pointers to its fields in
 * order, and that list then drives both the CREATE TABLE text and row-to-row copying. Registration
 * order matters, because it sets the column order in the SQL and pairs fields by index when one
 * row is copied to another. Field values are reached through TextSlot and IntSlot, which answer
 * null when the field is of another kind, so callers test the slot before using it.
 */
#include "database/db_fields.h"

#include <new>

const char* GetSQLTypeName(int type_code) {
    switch (type_code) {
        case kDBFieldText:
        case kDBFieldPlainText:
            return "VARCHAR";
        case kDBFieldInteger:
            return "INTEGER";
        case kDBFieldLogical:
            return "LOGICAL";
        case kDBFieldMemo:
            return "LONGVARBINARY";
        default:
            return "Unknown!";
    }
}

const std::string* CDBField::TextSlot() const { return const_cast<CDBField*>(this)->TextSlot(); }

// Decides by the object's real class, not by type_, so a type code that disagrees with the class
// yields null rather than a bad cast.
std::string* CDBField::TextSlot() {
    if (auto* text = dynamic_cast<CTextField*>(this)) return &text->value_;
    return nullptr;
}

const std::int32_t* CDBField::IntSlot() const { return const_cast<CDBField*>(this)->IntSlot(); }

std::int32_t* CDBField::IntSlot() {
    if (auto* i = dynamic_cast<CIntField*>(this)) return &i->value;
    if (auto* b = dynamic_cast<CBoolField*>(this)) return &b->value;
    return nullptr;
}

// Name, type, width and case rule are copied even when the value is not: a target of another class
// keeps its old value. Only a null target returns 0.
int CDBField::CopyTo(CDBField* target) const {
    if (!target) return 0;
    target->name_ = name_;
    target->type_ = type_;
    target->width_ = width_;
    target->nocase_ = nocase_;
    switch (type_) {
        case kDBFieldText:
        case kDBFieldPlainText:
            if (const std::string* from = TextSlot()) {
                if (std::string* to = target->TextSlot()) *to = *from;
            }
            break;
        case kDBFieldInteger:
        case kDBFieldLogical:
            if (const std::int32_t* from = IntSlot()) {
                if (std::int32_t* to = target->IntSlot()) *to = *from;
            }
            break;
        default:
            break;  // memo and unknown codes carry no value
    }
    return 1;
}

const CDBRuntimeClass CDBTable::kRuntimeClass = {
    "CDBTable", []() -> std::unique_ptr<CDBTable> { return database::NewRow<CDBTable>(); }, nullptr};

// Only forgets the pointers; the fields are not deleted here.
CDBTable::~CDBTable() {
    count_ = 0;
    columns_.fill(nullptr);
}

// Registering also resets the field's value to empty or 0, so a value set beforehand is lost.
// Returns 0, leaving the field untouched, for null or once kMaxColumns are registered.
int CDBTable::AddColumn(CDBField* column) {
    if (!column || count_ >= kMaxColumns) return 0;
    columns_[count_++] = column;
    switch (column->GetType()) {
        case kDBFieldText:
        case kDBFieldPlainText:
            if (std::string* text = column->TextSlot()) text->clear();
            break;
        case kDBFieldInteger:
        case kDBFieldLogical:
            if (std::int32_t* value = column->IntSlot()) *value = 0;
            break;
        default:
            break;
    }
    return 1;
}

CDBField* CDBTable::GetColumn(int index) const {
    if (index < 0 || index >= count_) return nullptr;
    return columns_[index];
}

void CDBTable::Add(CDBField& column, const char* name) {
    column.SetName(name);
    AddColumn(&column);
}

void CDBTable::AddText(CTextField& column, const char* name, int width) {
    column.SetWidth(width);
    Add(column, name);
}

// A width of 0 or less leaves out the parentheses: width 64 with case ignored gives "name VARCHAR
// (64) COLLATE NOCASE", while an integer without width gives "id INTEGER " with its trailing
// space.
void CDBTable::AppendColumnDef(std::string* sql, const CDBField& column) {
    sql->append(column.Name());
    sql->append(" ");
    sql->append(GetSQLTypeName(column.GetType()));
    sql->append(" ");
    if (column.GetWidth() > 0) {
        sql->append("(");
        sql->append(std::to_string(column.GetWidth()));
        sql->append(")");
    }
    if (column.IgnoresCase()) sql->append(" COLLATE NOCASE");
}

std::string CDBTable::GetCreateSQL() const {
    std::string sql = "CREATE TABLE " + table_name_ + " ";
    bool first = true;
    for (int i = 0; i < count_; ++i) {
        if (!columns_[i]) continue;
        if (first) sql.append("(");
        first = false;
        AppendColumnDef(&sql, *columns_[i]);
        if (i != count_ - 1) sql.append(",");
    }
    sql.append(")");
    return sql;
}

// Makes a new row of the same runtime class without this row's values; CopyTo transfers those.
// Null when the class has no create function.
std::unique_ptr<CDBTable> CDBTable::Clone() const {
    const CDBRuntimeClass* cls = GetRuntimeClass();
    if (!cls || !cls->create) return nullptr;
    return cls->create();
}

int CDBTable::CopyTo(CDBTable* target) const {
    if (!target || count_ == 0) return 0;
    // Index pairing relies on both rows being of the same runtime class.
    if (target->GetRuntimeClass() != GetRuntimeClass()) return 0;
    for (int i = 0; i < count_; ++i) {
        const CDBField* from = columns_[i];
        if (!from) return 0;
        CDBField* to = target->GetColumn(i);
        if (to) from->CopyTo(to);
    }
    target->table_name_ = table_name_;
    target->count_ = count_;
    return 1;
}
