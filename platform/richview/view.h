#pragma once
// The widget that shows a document: formats it at its client width, scrolls
// it vertically (no scroll bars of its own: an outside bar follows the
// vscrolled signal and calls set_vscroll_pos), places the embedded controls
// and paints everything else through one off-screen image.

#include "platform/richview/document.h"
#include "platform/richview/undo.h"

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <algorithm>

class RtStyleTable;

enum class RtCaretOut { top, bottom }; // where the caret was pushed against

class RtView : public QWidget
{
    Q_OBJECT

public:
    explicit RtView(QWidget *parent = nullptr);
    ~RtView() override;

    RtDocument &document() { return m_doc; }
    const RtDocument &document() const { return m_doc; }

    // Not owned; the owner keeps it alive as long as the view.
    void set_style_table(RtStyleTable *styles);
    RtStyleTable *style_table() const { return m_styles; }

    QColor color() const { return m_color; }
    void set_color(const QColor &color);

    // Document margins, and wrapping at the client width (off: one line per
    // paragraph, scrolled horizontally).
    void set_margins(int left, int top, int right, int bottom);
    QMargins margins() const { return m_doc.margins(); }
    void set_word_wrap(bool on);

    // Lays out everything at the client width; format_changed only the
    // paragraphs changed since. Both keep the scroll position in range,
    // place the controls and repaint.
    void format();
    void format_changed();

    int document_height() const { return m_doc.height(); }
    int vscroll_pos() const { return m_vpos; }
    int vscroll_max() const;
    void set_vscroll_pos(int pos);
    int hscroll_pos() const { return m_hpos; }
    int hscroll_max() const;
    void set_hscroll_pos(int pos);
    // Scrolling steps in pixels: a small step, and the wheel's step per
    // notch in small steps.
    int vsmall_step() const { return m_vsmall_step; }
    void set_vsmall_step(int px) { m_vsmall_step = std::max(1, px); }
    int wheel_step() const { return m_wheel_step; }
    void set_wheel_step(int steps) { m_wheel_step = std::max(1, steps); }
    // The small step the owner reports for its scroller; the engine's own
    // keyboard and scroller steps ask this.
    virtual int small_step() const { return m_vsmall_step; }
    void scroll_small_steps(int steps); // positive: down

    QPoint client_to_document(QPoint client) const { return client + QPoint(m_hpos, m_vpos); }
    QPoint document_to_client(QPoint doc) const { return doc - QPoint(m_hpos, m_vpos); }
    QRect item_client_rect(int item) const;
    // The first and last items with anything on screen, or -1.
    int first_visible_item() const;
    int last_visible_item() const;
    // The item under a client point (inside table cells too).
    RtHit item_at(QPoint client) const;

    // The whole client area as painted, without the embedded controls.
    QImage render_image();

    // Editing (view_editing.cpp). Each operation asks BeforeChange first (a
    // refusal leaves no trace), works at the document's selection, records
    // its undo entry, lays out what changed (when the batch ends, while one
    // runs), calls DoChange and reports the caret and selection. Each returns
    // whether the document changed.
    RtUndo &undo_lists() { return m_doc.undo(); }
    bool read_only() const { return m_read_only; }
    void set_read_only(bool on) { m_read_only = on; }
    // Typed text: keystrokes that go on from each other make one undo entry.
    virtual bool InsertTextTyping(const QString &text);
    // Text from commands and input methods, as one entry; caret_before leaves
    // the caret in front of it. In both, LF starts a paragraph.
    virtual bool InsertTextW(const QString &text, bool caret_before = false);
    bool insert_para_break(); // Enter
    // Deletes the selection; false when there is none.
    virtual bool DeleteSelection(bool backspace);
    // Backspace or Delete: the selection, else one character, object or
    // paragraph break.
    bool delete_at_caret(bool backspace);
    bool apply_para_style(int para_style, bool scroll = true);
    // Gives the selected text the styles convert_text_style returns.
    bool apply_style_conversion(int user_data, bool scroll = true);
    // The document owns the control from here on, also when refused.
    bool insert_control(const QString &name, QWidget *control, RtVAlign valign);
    bool insert_table_item(const QString &markup, std::unique_ptr<RtTable> table, int para_style);
    bool change_item_text(int item, const QString &text); // controls and tables
    bool change_item_tag(int item, const QString &tag);   // a tag change only
    bool resize_control(int item, QSize size);
    bool change_control_valign(int item, RtVAlign valign);
    virtual void Undo(); // one entry
    virtual void Redo();
    // Layout and painting wait until the outermost end_batch.
    void begin_batch();
    void end_batch();
    bool in_batch() const { return m_batch > 0; }
    // While locked, selection_changed waits; one follows the last unlock
    // when the selection changed meanwhile.
    void lock_selection_events();
    void unlock_selection_events();
    // Emits caret_moved and selection_changed; whatever moves the caret or
    // changes the selection calls it.
    void report_selection_change();

signals:
    void vscrolled();
    void changed(); // after every change (DoChange)
    void caret_moved();
    void selection_changed();
    void caret_get_out(RtCaretOut where);
    void focus_entered();
    void focus_left();
    // The mouse button was released over an item of the document (-1: none).
    void item_mouse_up(Qt::MouseButton button, int item, QPoint client);
    void control_action(RtControlAction action, QWidget *control);
    // Files dropped on the view; the view itself inserts nothing.
    void files_dropped(const QStringList &files);

protected:
    // Runs after the default painting, on the off-screen image.
    virtual void paint_overlay(QPainter &painter);
    // False keeps an item out of the selected look.
    virtual bool draws_selected(const RtDocument &data, int item) const;

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

    // Editing hooks. BeforeChange may refuse any change but a tag change;
    // DoChange clears the redo list when asked and emits changed;
    // convert_text_style gives a selected text item's new style for
    // apply_style_conversion (the requested number by default).
    virtual bool BeforeChange();
    virtual void DoChange(bool clear_redo, bool tag_change);
    virtual int convert_text_style(int style, int user_data);
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void after_format();
    void ensure_formatted();
    void place_controls();
    void place_controls_of(const RtDocument &doc, QPoint origin);
    int client_height() const { return height(); }
    void paint_into(QImage &image, const QRect &clip);
    void init_editing();
    bool after_edit(bool changed, bool clear_redo, bool scroll);
    void scroll_caret_into_view();

    RtDocument m_doc;
    RtStyleTable *m_styles = nullptr;
    QColor m_color = QColor(255, 255, 255);
    int m_vpos = 0;
    int m_hpos = 0;
    int m_vsmall_step = 1;
    int m_wheel_step = 10;
    int m_wheel_rest = 0;
    QImage m_buffer;
    bool m_read_only = false;
    int m_batch = 0;
    bool m_batch_scroll = false;
    int m_selection_lock = 0;
    bool m_selection_pending = false;
};
