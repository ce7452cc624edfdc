// Single-line mode: no wrapping, no line breaks, a placeholder while empty
// and password masking.

#include "platform/richview/single_line.h"

#include "platform/richview/painting.h"
#include "platform/richview/view.h"

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

RtStyleTable::DrawTextPiece rt_password_drawer(QChar mask)
{
    return [mask](QPainter &painter, const RtTextPiece &piece, bool &do_default) {
        // Cleared before the early returns, so that none of them asks for the default drawing of
        // the real text.
        do_default = false;
        const RtStyleTable *st = piece.doc ? piece.doc->style_table() : nullptr;
        if (!st || piece.length <= 0)
            return;
        const RtTextStyle &base = st->text_style(0);
        QFont font = base.font();
        font.setBold(false);
        font.setItalic(false);
        font.setUnderline(false);
        font.setStrikeOut(false);
        QColor color = piece.selected ? st->selection_text_color : st->text_style(piece.style).color;
        if (!color.isValid())
            return;
        painter.save();
        painter.setFont(font);
        painter.setPen(color);
        // x_at takes offsets within the item, so the piece's own start is added: the third mask of
        // a piece at offset 5 stands at offset 7.
        for (int i = 0; i < piece.length; ++i)
            painter.drawText(QPointF(piece.x_at(piece.offset + i), piece.baseline), QString(mask));
        painter.restore();
    };
}

void RtView::set_single_line(bool on)
{
    // Wrapping is tied to the mode: turning it off switches word wrap on, whatever it was before.
    m_single_line = on;
    set_word_wrap(!on);
    format();
}

void RtView::set_placeholder(const QString &text, const QColor &color)
{
    m_placeholder = text;
    m_placeholder_color = color;
    update();
}

void RtView::set_password_char(const QString &mask)
{
    m_password_char = mask;
    if (m_styles) {
        // Only the first character of the string is used; an empty string removes both the hook
        // and the mask character.
        m_styles->draw_style_text = mask.isEmpty() ? RtStyleTable::DrawTextPiece() : rt_password_drawer(mask.front());
        m_styles->mask_char = mask.isEmpty() ? QChar() : mask.front();
        format();
    }
    update();
}

void RtView::paint_placeholder(QPainter &painter)
{
    if (m_placeholder.isEmpty() || composing())
        return;
    // One control, table or non-empty text item is enough to hide the placeholder; an empty
    // document or only empty text items let it show.
    for (int i = 0; i < m_doc.item_count(); ++i)
        if (!m_doc.is_text_item(i) || !m_doc.item_text(i).isEmpty())
            return;
    QFont font = m_styles ? m_styles->text_style(0).font() : this->font();
    if (!m_password_char.isEmpty()) {
        // The masked field's own font is for masks; the hint reads better
        // in the interface font.
        QFont ui = QApplication::font();
        ui.setPointSizeF(font.pointSizeF());
        font = ui;
    }
    painter.save();
    painter.setFont(font);
    painter.setPen(m_placeholder_color);
    painter.setBrush(Qt::NoBrush);
    // The corners are inclusive: a view 100 wide and 20 high gives x 2 to 96 and y 0 to 19.
    painter.drawText(QRect(QPoint(2, 0), QPoint(width() - 4, height() - 1)),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     m_placeholder);
    painter.restore();
}
