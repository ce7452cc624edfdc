#pragma once
// The items that stand for objects in the editor's document. A control keeps
// the parsed fields of its markup; the markup itself, exactly as written,
// is the item's text. A table item's cells hold the table's text, styled by
// the cell parser.
//
// These are the plain forms the document model needs; the pictures, menus,
// buttons and AI block faces are drawn by the embedded-object controls that
// replace them.

#include "library/sheet_text.h"
#include "library/table.h"
#include "platform/richview/table.h"

#include <QtWidgets/QWidget>

class TkqRVEditor;

class TkqAttachmentItem : public QWidget
{
    Q_OBJECT

public:
    // kind: OBJECT_IMAGE, OBJECT_LINK, OBJECT_FOOTNOTE, OBJECT_AI_THINKING
    // or OBJECT_AI_CONFIRM.
    TkqAttachmentItem(int kind, const TkqAttachmentItemStyle &style, QWidget *parent = nullptr);

    int kind() const { return m_kind; }
    const TkqAttachmentItemStyle &item_style() const { return m_style; }
    void set_item_style(const TkqAttachmentItemStyle &style);
    // Footnotes: the number shown.
    int footnote_no() const { return m_footnote_no; }
    void set_footnote_no(int no);
    // Images: the display size in use ("small" ... "tag"), the image's own
    // or the option's when it names none.
    QString show_size() const;
    bool shown_as_tag() const;
    // The picture is known to be missing (set by the image loading).
    bool missing() const { return m_missing; }
    void set_missing(bool on);
    void set_colors(const QColor &text, const QColor &background, const QColor &border);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void resize_for_style();
    QString face_text() const;

    int m_kind;
    TkqAttachmentItemStyle m_style;
    int m_footnote_no = 0;
    bool m_missing = false;
    QColor m_text = QColor(0x90, 0x90, 0x90);
    QColor m_background = QColor(0xf4, 0xf4, 0xf4);
    QColor m_border = QColor(0xd0, 0xd0, 0xd0);
};

class TkqTableItemInfo : public RtTable
{
public:
    // Cells as many as the table has; an empty table (a text that did not
    // decode) has none.
    explicit TkqTableItemInfo(TkqTable table);

    const TkqTable &table() const { return m_table; }

private:
    TkqTable m_table;
};
