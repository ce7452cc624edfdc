/*
 * Lays out and paints a grid of cell documents, kept row by row in one vector. Layout formats each
 * cell twice, first unwrapped to learn what its column needs, then wrapped at the width the column
 * was given. The resulting column and row positions are what cell rectangles, hit testing and
 * painting read, so layout must run before them and again after a change of contents, spacing or
 * width. Positions are relative to the table's top left, and painting adds the origin.
 */
#include "platform/richview/table.h"

#include "platform/richview/style_table.h"

#include <QtGui/QPainter>

#include <algorithm>
#include <numeric>

namespace {

// A border of the given width just inside a rectangle.
void fill_frame(QPainter &painter, const QRect &rect, int width, const QColor &color)
{
    // Limits the border to the rectangle: a width of 5 in a 20 x 3 rectangle becomes 3 and fills
    // it.
    int w = std::min({width, rect.width(), rect.height()});
    painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), w), color);
    // QRect::bottom() is the last row inside, hence the + 1: with top 0, height 10 and w 2, the
    // strip starts at 9 - 2 + 1 = 8 and covers rows 8 and 9.
    painter.fillRect(QRect(rect.left(), rect.bottom() - w + 1, rect.width(), w), color);
    painter.fillRect(QRect(rect.left(), rect.top(), w, rect.height()), color);
    painter.fillRect(QRect(rect.right() - w + 1, rect.top(), w, rect.height()), color);
}

} // namespace

// Negative counts become 0, giving a table without cells.
RtTable::RtTable(int rows, int cols) : m_rows(std::max(0, rows)), m_cols(std::max(0, cols))
{
    m_cells.reserve(size_t(m_rows) * m_cols);
    for (int i = 0; i < m_rows * m_cols; ++i)
        m_cells.push_back(std::make_unique<RtDocument>());
    m_cell_colors.resize(m_cells.size());
    m_col_x.assign(m_cols, 0);
    m_col_w.assign(m_cols, 0);
    m_row_y.assign(m_rows, 0);
    m_row_h.assign(m_rows, 0);
}

RtTable::~RtTable() = default;

RtDocument &RtTable::cell(int row, int col)
{
    // The caller must pass a row and column inside the table, as nothing is checked here;
    // cell_rect() does check.
    return *m_cells[index(row, col)];
}

const RtDocument &RtTable::cell(int row, int col) const
{
    return *m_cells[index(row, col)];
}

QColor RtTable::cell_color(int row, int col) const
{
    return m_cell_colors[index(row, col)];
}

void RtTable::set_cell_color(int row, int col, const QColor &color)
{
    m_cell_colors[index(row, col)] = color;
}

void RtTable::format(const RtStyleTable *styles, int width)
{
    const int pad2 = 2 * cell_padding_h;
    // What every column needs: its widest unbreakable run and its width
    // without wrapping, measured with the cells laid out unwrapped.
    std::vector<int> need_min(m_cols, 0), need_max(m_cols, 0);
    for (int r = 0; r < m_rows; ++r)
        for (int c = 0; c < m_cols; ++c) {
            RtDocument &doc = cell(r, c);
            doc.set_style_table(styles);
            doc.set_word_wrap(false);
            doc.format(0);
            need_min[c] = std::max(need_min[c], doc.min_width() + pad2);
            need_max[c] = std::max(need_max[c], doc.max_width() + pad2);
        }

    // What is left for the columns after the frame on both sides and the gaps between them.
    int inner = width - 2 * frame_h() - std::max(0, m_cols - 1) * cell_spacing_h;
    inner = std::max(0, inner);
    long sum_min = std::accumulate(need_min.begin(), need_min.end(), 0L);
    long sum_max = std::accumulate(need_max.begin(), need_max.end(), 0L);
    for (int c = 0; c < m_cols; ++c) {
        double w;
        // Needs of 50 and 100 in 300 leave 150 over, shared 50 to 100, so the columns get 100 and
        // 200.
        if (sum_max <= inner) // room for everything: share what is left by need
            w = sum_max > 0 ? need_max[c] + double(inner - sum_max) * need_max[c] / sum_max : double(inner) / m_cols;
        else if (sum_min < inner) // wrap inside the columns that can
            w = need_min[c] + double(inner - sum_min) * (need_max[c] - need_min[c]) / double(sum_max - sum_min);
        else // too narrow even for the words: squeeze by need
            w = sum_min > 0 ? double(inner) * need_min[c] / sum_min : double(inner) / m_cols;
        m_col_w[c] = int(w);
    }
    if (m_cols > 0) // rounding leftovers go to the last column
        m_col_w[m_cols - 1] += inner - std::accumulate(m_col_w.begin(), m_col_w.end(), 0);

    int x = frame_h();
    for (int c = 0; c < m_cols; ++c) {
        m_col_x[c] = x;
        x += m_col_w[c] + cell_spacing_h;
    }
    // The loop added a gap after the last column too, so one is taken off; the height below does
    // the same.
    m_width = m_cols > 0 ? x - cell_spacing_h + frame_h() : 2 * frame_h();

    int y = frame_v();
    for (int r = 0; r < m_rows; ++r) {
        int h = 0;
        for (int c = 0; c < m_cols; ++c) {
            RtDocument &doc = cell(r, c);
            doc.set_word_wrap(true);
            // A column squeezed below its own padding would give a negative width, so 0 is the
            // floor.
            doc.format(std::max(0, m_col_w[c] - pad2));
            h = std::max(h, doc.height());
        }
        // The tallest cell sets the height of the whole row.
        m_row_y[r] = y;
        m_row_h[r] = h + 2 * cell_padding_v;
        y += m_row_h[r] + cell_spacing_v;
    }
    m_height = m_rows > 0 ? y - cell_spacing_v + frame_v() : 2 * frame_v();
}

// The table's width when every column takes what its widest cell needs.
int RtTable::needed_width(int (RtDocument::*cell_need)() const) const
{
    // Adds frame, gaps and padding just as format() does, so the two must change together.
    int w = 2 * frame_h() + std::max(0, m_cols - 1) * cell_spacing_h;
    for (int c = 0; c < m_cols; ++c) {
        int col = 0;
        for (int r = 0; r < m_rows; ++r)
            col = std::max(col, (cell(r, c).*cell_need)() + 2 * cell_padding_h);
        w += col;
    }
    return w;
}

int RtTable::min_width() const
{
    return needed_width(&RtDocument::min_width);
}

int RtTable::max_width() const
{
    return needed_width(&RtDocument::max_width);
}

QRect RtTable::cell_rect(int row, int col) const
{
    if (row < 0 || row >= m_rows || col < 0 || col >= m_cols)
        return QRect();
    return QRect(m_col_x[col], m_row_y[row], m_col_w[col], m_row_h[row]);
}

QPoint RtTable::cell_origin(int row, int col) const
{
    // Outside the table the rectangle is null with its corner at (0, 0), so the result is the
    // padding alone.
    return cell_rect(row, col).topLeft() + QPoint(cell_padding_h, cell_padding_v);
}

bool RtTable::cell_at(QPoint point, int &row, int &col) const
{
    row = col = -1;
    // Padding belongs to the cell, but a point on the frame or in a gap hits none.
    for (int r = 0; r < m_rows; ++r)
        for (int c = 0; c < m_cols; ++c)
            if (cell_rect(r, c).contains(point)) {
                row = r;
                col = c;
                return true;
            }
    return false;
}

void RtTable::paint(QPainter &painter, const RtPaintContext &context) const
{
    QRect whole(context.origin, QSize(m_width, m_height));
    if (!whole.intersects(context.clip))
        return;
    if (color.isValid())
        painter.fillRect(whole, color);
    for (int r = 0; r < m_rows; ++r)
        for (int c = 0; c < m_cols; ++c) {
            QRect rect = cell_rect(r, c).translated(context.origin);
            // Skips the border hook as well, so it runs only for cells that touch the clip.
            if (!rect.intersects(context.clip))
                continue;
            QColor back = m_cell_colors[index(r, c)];
            if (back.isValid())
                painter.fillRect(rect, back);
            RtPaintContext inner = context;
            inner.origin = context.origin + cell_origin(r, c);
            // setClipRect() replaces the painter's clip, so the caller's clip is intersected in.
            // Limiting it to the cell keeps overflowing content out of the neighbours.
            inner.clip = context.clip & rect;
            painter.save();
            painter.setClipRect(inner.clip);
            cell(r, c).paint(painter, inner);
            // Brings back the former clip before the border is drawn, over the cell's contents.
            painter.restore();

            bool do_default = true;
            if (on_draw_border)
                on_draw_border(painter, rect, r, c, do_default);
            if (do_default && cell_border_width > 0 && cell_border_color.isValid()) {
                fill_frame(painter, rect, cell_border_width, cell_border_color);
            }
        }
    // Drawn last, so the outer border lies on top of the cells.
    if (border_width > 0 && border_color.isValid()) {
        fill_frame(painter, whole, border_width, border_color);
    }
}
