// RowColumns: which columns of a row a change wrote, so that a store writes those and no
// other. A row read earlier and stored whole would put back every column that another
// writer changed meanwhile (a rename undone by a touch, a description by a rescan); a store
// of the columns a change made leaves them alone.
//
// Columns are known by their place in the row (db_fields.h: the order a row appends its
// columns), so a set made on one row applies to every row of that class.
//
// Threading: a plain value. Ownership: it keeps no pointer into the rows it was made from.
#pragma once

#include <bitset>
#include <initializer_list>

#include "database/db_fields.h"

class RowColumns {
  public:
    RowColumns() = default;
    // The given columns of `row`, each one of that row's own members; a column of another
    // row, a null one or a memo column (its bytes never travel with a row) is left out.
    RowColumns(const CDBTable& row, std::initializer_list<const CDBField*> columns);
    // Every column of `row` whose value differs between `before` and `after`, two rows of one
    // class (memo columns aside); none when their classes or column counts differ.
    static RowColumns Changed(const CDBTable& before, const CDBTable& after);

    // Adds `column`, a member of `row` (see the constructor).
    void Add(const CDBTable& row, const CDBField* column);
    void Add(const RowColumns& other) { set_ |= other.set_; }
    bool Has(int index) const { return index >= 0 && index < CDBTable::kMaxColumns && set_.test(index); }
    bool Has(const CDBTable& row, const CDBField* column) const { return Has(IndexOf(row, column)); }
    bool empty() const { return set_.none(); }
    int size() const { return static_cast<int>(set_.count()); }
    bool operator==(const RowColumns& other) const { return set_ == other.set_; }

    // Copies the values of these columns from `from` into `to`, a row of the same class; the
    // other columns of `to` keep theirs. False when the classes or column counts differ.
    bool CopyValues(const CDBTable& from, CDBTable* to) const;

    // The place of `column` among `row`'s columns; -1 when it is not one of them.
    static int IndexOf(const CDBTable& row, const CDBField* column);

  private:
    std::bitset<CDBTable::kMaxColumns> set_;
};
