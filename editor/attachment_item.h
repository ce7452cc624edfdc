#pragma once
// The small custom-drawn controls that stand for objects inside the sheet
// editor's text: the common base with its keyboard, mouse and focus
// behaviour and its cached look, the link and footnote controls, and the
// table item. The markup of each object, exactly as written, is the item's
// text in the document; get_text gives the markup of the control's current
// data, which the editor writes into the item when that data changes.
//
// The picture control is in image_item.h, the AI block controls in
// ai_block_items.h.

#include "library/sheet_text.h"
#include "library/table.h"
#include "platform/richview/table.h"

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <functional>

class TkqRVEditor;

class TkqAttachmentItem : public QWidget
{
    Q_OBJECT

public:
    using Handler = std::function<void(TkqAttachmentItem *)>;
    // Button and screen position of a released mouse button.
    using MouseHandler = std::function<void(TkqAttachmentItem *, Qt::MouseButton, QPoint screen)>;

    // kind: OBJECT_IMAGE, OBJECT_LINK, OBJECT_FOOTNOTE, OBJECT_AI_THINKING
    // or OBJECT_AI_CONFIRM. form: the window whose DPI the control follows.
    TkqAttachmentItem(int kind, const TkqAttachmentItemStyle &style, QWidget *parent = nullptr,
                      QWidget *form = nullptr);
    ~TkqAttachmentItem() override;

    int kind() const { return m_kind; }
    // How many AI controls (thinking strips and confirm bars) exist in the
    // process: the editor's checks for them skip the walk over its
    // controls while there are none.
    static int ai_controls_alive();
    // The parsed fields of the markup the control was made from (the AI
    // controls keep their context in original_name).
    const TkqAttachmentItemStyle &item_style() const { return m_style; }
    virtual void set_item_style(const TkqAttachmentItemStyle &style);
    QString key() const { return m_style.key; }
    QWidget *form() const { return m_form; }

    // The object's markup for the control's current data.
    virtual QString get_text() const;

    // Asked by the editor's layout code; the picture control answers.
    virtual bool shown_as_tag() const { return false; }
    virtual bool missing() const { return false; }
    virtual int footnote_no() const { return 0; }
    virtual void set_footnote_no(int) {}

    // The ground the control stands on (its paragraph's background).
    QColor color() const { return m_color; }
    void set_color(const QColor &color);
    void free_buffers();
    // The look as painted: render_buffers' result, or the fallback frame.
    QImage render_look(bool selected);

    // Events the host wires; an unset one is a no-op. Tab and the Ctrl+C,
    // X and V events are left to hosts other than the sheet editor.
    Handler on_tabpress, on_delpress, on_uppress, on_downpress, on_leftpress, on_rightpress;
    Handler on_shiftuppress, on_shiftdownpress, on_shiftleftpress, on_shiftrightpress;
    Handler on_ctrl_c_press, on_ctrl_v_press, on_ctrl_x_press;
    Handler on_got_focus, on_lost_focus;
    Handler on_dblclick;
    MouseHandler on_mouse_up;
    std::function<void(TkqAttachmentItem *, QPoint screen)> on_mouse_move;

    // Runs the double-click action, as a double click or Space or Enter
    // released on the focused control does.
    void double_click();

protected:
    virtual void init_parts() {}
    virtual void free_parts() {}
    // Draws m_buf and m_sel_buf (either may stay null).
    virtual void render_buffers() {}
    int scale(int value) const;
    float scalef(float value) const;
    QImage new_buffer() const;

    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

    int m_kind;
    TkqAttachmentItemStyle m_style;
    QWidget *m_form = nullptr;
    QColor m_color = QColor(255, 255, 255);
    QImage m_buf;
    QImage m_sel_buf;
};

// A link: its text shows in a rounded frame.
class TkqLinkItem : public TkqAttachmentItem
{
    Q_OBJECT

public:
    TkqLinkItem(const TkqAttachmentItemStyle &style, QWidget *parent = nullptr, QWidget *form = nullptr);

    QString text() const { return m_text; }
    QString url() const { return m_url; }
    QString title() const { return m_title; }
    void set_text(const QString &text);
    void set_url(const QString &url) { m_url = url; }
    void set_title(const QString &title) { m_title = title; }
    QString get_text() const override;

protected:
    void render_buffers() override;

private:
    QString m_text;
    QString m_url;
    QString m_title;
};

// A footnote: its number shows; the footnote text is sheet text itself.
class TkqFootnoteItem : public TkqAttachmentItem
{
    Q_OBJECT

public:
    TkqFootnoteItem(const TkqAttachmentItemStyle &style, QWidget *parent = nullptr, QWidget *form = nullptr);

    QString text() const { return m_text; }
    void set_text(const QString &text) { m_text = text; }
    int number() const { return m_number; }
    void set_number(int number);
    int footnote_no() const override { return m_number; }
    void set_footnote_no(int no) override { set_number(no); }
    QString get_text() const override;

protected:
    void render_buffers() override;

private:
    QString m_text;
    int m_number = 0;
};

// A table built whole from its payload; the payload in the item text stays
// the truth, the cells only show it.
class TkqTableItemInfo : public RtTable
{
public:
    // Cells as many as the table has; an empty table (a text that did not
    // decode) has none.
    explicit TkqTableItemInfo(TkqTable table);

    const TkqTable &table() const { return m_table; }
    bool has_row_header() const { return m_table.has_row_header(); }
    bool has_col_header() const { return m_table.has_col_header(); }
    bool header_cell(int row, int col) const
    {
        return (row == 0 && has_row_header()) || (col == 0 && has_col_header());
    }

private:
    TkqTable m_table;
};

// Draws text on one line, vertically centred in rect, cut with an ellipsis
// at a word when it does not fit; the controls' texts all go this way.
void draw_control_text(QPainter &painter, const QRect &rect, const QString &text, int align = Qt::AlignCenter);
