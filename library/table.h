#pragma once
// The table behind a table object of a sheet: a grid of plain-text cells
// (a cell may hold several LF-separated lines) with two header flags. It
// converts between the grid, the JSON document the table-editor page reads
// and writes, and the packed table text stored in the sheet.

#include "core/arrays.h"

#include <QtCore/QList>
#include <QtCore/QString>

class TkqTable
{
public:
    // An empty table; a non-empty packed table text is read into it. A text
    // that does not decode leaves the table empty (0 x 0).
    explicit TkqTable(const QString &table_text = QString());

    // A table read from a JSON document; any other JSON gives what could be
    // read of it, never an error.
    static TkqTable from_json_text(const QString &json_text);

    // Packed table text -> JSON document, and back. Empty for an empty input
    // or when a step fails.
    static QString get_json_text(const QString &table_text);
    static QString get_table_text(const QString &json_text);

    QString get_json_text() const;
    QString get_table_text() const;

    int row_count() const { return m_row_count; }
    int col_count() const { return m_col_count; }
    bool has_row_header() const { return m_has_row_header; }
    bool has_col_header() const { return m_has_col_header; }
    void set_has_row_header(bool value) { m_has_row_header = value; }
    void set_has_col_header(bool value) { m_has_col_header = value; }

    bool is_valid_cell(int a_row, int a_col) const;
    // Empty for a cell that does not exist; writes to one are ignored.
    QString get_cell(int a_row, int a_col) const;
    void set_cell(int a_row, int a_col, const QString &value);

    void add_row();
    void add_col();
    // Cells inside both the old and the new size keep their text; ignored
    // when a count is negative.
    void set_size(int new_row_count, int new_col_count);

private:
    void read_json(const QString &json_text);

    QList<TkqStringArray> m_cells;
    int m_row_count = 0;
    int m_col_count = 0;
    bool m_has_row_header = false;
    bool m_has_col_header = false;
};
