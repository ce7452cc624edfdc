#pragma once
// A table item: rows x columns of cells, each cell a document of its own.
// A table always takes the full width of its paragraph; columns share it by
// what their cells need.

#include "platform/richview/document.h"

#include <QtCore/QRect>
#include <QtGui/QColor>

#include <functional>
#include <memory>
#include <vector>

class QPainter;

class RtTable
{
public:
    // Called for every cell with its rectangle (painter coordinates), row and
    // column; clearing do_default leaves the cell's border undrawn.
    using DrawBorder = std::function<void(QPainter &, const QRect &cell, int row, int col, bool &do_default)>;

    RtTable(int rows, int cols);
    // Editors hand their own table kinds over as RtTable; the document frees them.
    virtual ~RtTable();
    RtTable(const RtTable &) = delete;
    RtTable &operator=(const RtTable &) = delete;

    int row_count() const { return m_rows; }
    int col_count() const { return m_cols; }
    RtDocument &cell(int row, int col);
    const RtDocument &cell(int row, int col) const;
    QColor cell_color(int row, int col) const;
    void set_cell_color(int row, int col, const QColor &color);

    // Look. Colours left at no colour (QColor()) are not drawn.
    QColor color;             // the table's background
    QColor border_color;      // the outer border, when border_width > 0
    QColor cell_border_color; // the default cell border
    int border_width = 0;
    int cell_border_width = 1;
    int cell_padding_h = 0;
    int cell_padding_v = 0;
    int cell_spacing_h = 0;
    int cell_spacing_v = 0;
    int border_spacing_h = 0;
    int border_spacing_v = 0;
    DrawBorder on_draw_border;

    // Layout at a width; geometry relative to the table's top left.
    void format(const RtStyleTable *styles, int width);
    int width() const { return m_width; }
    int height() const { return m_height; }
    QRect cell_rect(int row, int col) const;
    // The cell's document origin: the cell's top left inside its padding.
    QPoint cell_origin(int row, int col) const;
    // The cell under a point, or false with row and col at -1.
    bool cell_at(QPoint point, int &row, int &col) const;
    int min_width() const;
    int max_width() const;

    void paint(QPainter &painter, const RtPaintContext &context) const;

private:
    int frame_h() const { return border_width + border_spacing_h; }
    int frame_v() const { return border_width + border_spacing_v; }
    int index(int row, int col) const { return row * m_cols + col; }
    int needed_width(int (RtDocument::*cell_need)() const) const;

    int m_rows;
    int m_cols;
    std::vector<std::unique_ptr<RtDocument>> m_cells;
    std::vector<QColor> m_cell_colors;
    std::vector<int> m_col_x;
    std::vector<int> m_col_w;
    std::vector<int> m_row_y;
    std::vector<int> m_row_h;
    int m_width = 0;
    int m_height = 0;
};
