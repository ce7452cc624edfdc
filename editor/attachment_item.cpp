#include "editor/attachment_item.h"

#include "core/options.h"

#include <QtGui/QPainter>

#include <algorithm>

TkqAttachmentItem::TkqAttachmentItem(int kind, const TkqAttachmentItemStyle &style, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_style(style)
{
    resize_for_style();
}

void TkqAttachmentItem::set_item_style(const TkqAttachmentItemStyle &style)
{
    m_style = style;
    resize_for_style();
    update();
}

void TkqAttachmentItem::set_footnote_no(int no)
{
    m_footnote_no = no;
    update();
}

QString TkqAttachmentItem::show_size() const
{
    if (m_kind != OBJECT_IMAGE)
        return QString();
    return m_style.show_size.isEmpty() ? option().show_image_size() : m_style.show_size;
}

bool TkqAttachmentItem::shown_as_tag() const
{
    return m_kind == OBJECT_IMAGE && show_size() == QLatin1String("tag");
}

void TkqAttachmentItem::set_missing(bool on)
{
    m_missing = on;
    update();
}

void TkqAttachmentItem::set_colors(const QColor &text, const QColor &background, const QColor &border)
{
    m_text = text;
    m_background = background;
    m_border = border;
    update();
}

QString TkqAttachmentItem::face_text() const
{
    switch (m_kind) {
    case OBJECT_IMAGE:
        return m_style.original_name.isEmpty() ? QStringLiteral("image") : m_style.original_name;
    case OBJECT_LINK:
        return m_style.original_name.isEmpty() ? QStringLiteral("link") : m_style.original_name;
    case OBJECT_FOOTNOTE:
        return QString::number(m_footnote_no);
    case OBJECT_AI_THINKING:
        return QStringLiteral("AI …");
    case OBJECT_AI_CONFIRM:
        return QStringLiteral("AI");
    default:
        return QString();
    }
}

void TkqAttachmentItem::resize_for_style()
{
    if (m_kind == OBJECT_IMAGE && !shown_as_tag()) {
        // A picture frame of the image's proportions, at most 240 wide.
        int w = m_style.w > 0 ? m_style.w : 160;
        int h = m_style.h > 0 ? m_style.h : 100;
        if (w > 240) {
            h = std::max(1, h * 240 / w);
            w = 240;
        }
        resize(std::max(w, 8), std::max(h, 8));
        return;
    }
    if (m_kind == OBJECT_AI_THINKING || m_kind == OBJECT_AI_CONFIRM) {
        resize(240, 32);
        return;
    }
    const QFontMetrics fm(font());
    resize(std::clamp(fm.horizontalAdvance(face_text()) + 12, 20, 240), fm.height() + 4);
}

void TkqAttachmentItem::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(m_border);
    p.setBrush(m_background);
    p.drawRoundedRect(r, 4, 4);
    p.setPen(m_text);
    p.drawText(rect(), Qt::AlignCenter, QFontMetrics(font()).elidedText(face_text(), Qt::ElideRight, width() - 6));
}

TkqTableItemInfo::TkqTableItemInfo(TkqTable table)
    : RtTable(table.row_count(), table.col_count()), m_table(std::move(table))
{
}
