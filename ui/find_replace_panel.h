/*
 * Puts a search field, a replace field and seven buttons on one QWidget, and declares the
 * interface through which the bar talks to its owner. The search and replace calls carry the
 * needed texts as arguments, so the owner need not read the fields back. The delegate pointer
 * starts null, so set_delegate belongs right after construction, before the user can reach the
 * bar. The same panel serves as a one-row find bar and a two-row replace bar, with m_show_replace
 * telling which.
 */
#pragma once
// The bar that slides down over the top of the editor view to find and to
// replace in the open sheet. It never searches itself: every search, step,
// replace and close goes to its owner.

#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

// Forward declarations are enough for the pointers below; code that calls into a button or field,
// such as more_button()->click(), must include the header that defines it.
class TkqButton;
class TkqClearButton;
class TkqDownArrowButton;
class TkqLeftArrowButton;
class TkqRightArrowButton;
class TkqRVSingleLineEditor;
class TkqUpArrowButton;

class IkqFindReplacePanelDelegate
{
public:
    // Virtual, so deleting an implementer through this interface runs its own destructor.
    virtual ~IkqFindReplacePanelDelegate() = default;
    virtual void find_start(const QString &text) = 0;
    virtual void find_next(const QString &text) = 0;
    virtual void find_prior(const QString &text) = 0;
    virtual void find_cleared() = 0;
    virtual void replace(const QString &text, const QString &replace_text) = 0;
    virtual void replace_all(const QString &text, const QString &replace_text) = 0;
    virtual void panel_closed() = 0;
    virtual void panel_focus_changed() = 0;
    virtual void close_requested() = 0;
};

// Without Q_OBJECT the class can declare no signals of its own, so its news travels through the
// delegate's calls.
class TkqFindReplacePanel : public QWidget
{
public:
    TkqFindReplacePanel(QWidget *owner, QWidget *form);
    ~TkqFindReplacePanel() override;

    // Not owned.
    IkqFindReplacePanelDelegate *delegate() const { return m_delegate; }
    // Only swaps the pointer: neither the old nor the new delegate is told. The object must stay
    // alive for as long as the panel may call it.
    void set_delegate(IkqFindReplacePanelDelegate *value) { m_delegate = value; }
    // The search field's text now (not the remembered one).
    QString last_find_text() const;

    void open_find();
    void open_replace();
    // Hides QWidget::close(), which is not virtual: a call through a QWidget pointer runs Qt's
    // version and bypasses this one.
    void close();
    void close_immediatelly();
    void set_margin(int margin_left, int content_width);
    void place_controls();
    void theme_changed();
    void lang_changed();
    void form_activate(bool activate);
    bool focused_editor() const;
    void focus_search();

    bool can_cut() const;
    bool can_paste() const;
    bool can_undo() const;
    bool can_redo() const;
    void copy();
    void cut();
    void del();
    void paste();
    void select_all();
    void undo();
    void redo();

    bool show_replace() const { return m_show_replace; }
    // The getters hand out the live child widgets, so loading text or clicking through them
    // changes the bar itself.
    TkqRVSingleLineEditor *search_edit() const { return m_search_edit; }
    TkqRVSingleLineEditor *replace_edit() const { return m_replace_edit; }
    TkqClearButton *clear_button() const { return m_btn_clear; }
    TkqLeftArrowButton *prior_button() const { return m_btn_prior; }
    TkqRightArrowButton *next_button() const { return m_btn_next; }
    TkqUpArrowButton *close_button() const { return m_btn_close; }
    TkqDownArrowButton *more_button() const { return m_btn_more; }
    TkqButton *replace_button() const { return m_btn_replace; }
    TkqButton *all_button() const { return m_btn_all; }
    QRectF search_text_rect() const { return m_search_text_rect; }
    QRectF replace_text_rect() const { return m_replace_text_rect; }
    // Hides the QWidget::render overloads that take a paint device or painter; those need a call
    // qualified with QWidget::.
    QImage render();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    // Unless mouse tracking is on, Qt sends move events only while a button is held down.
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    TkqRVSingleLineEditor *make_field(QWidget *form);
    void search_step();
    void search_changed();
    void field_focus(TkqRVSingleLineEditor *field, bool entered);
    TkqRVSingleLineEditor *focused_field() const;
    void clear_clicked();
    void replace_clicked();
    void all_clicked();
    void more_clicked();
    void open_bar(bool replace);
    int scale(int value) const;

    int m_margin_left = 0;
    int m_content_width = 0;
    QRectF m_search_text_rect;
    QRectF m_replace_text_rect;
    TkqRVSingleLineEditor *m_search_edit = nullptr;
    TkqRVSingleLineEditor *m_replace_edit = nullptr;
    TkqClearButton *m_btn_clear = nullptr;
    TkqLeftArrowButton *m_btn_prior = nullptr;
    TkqRightArrowButton *m_btn_next = nullptr;
    TkqUpArrowButton *m_btn_close = nullptr;
    TkqDownArrowButton *m_btn_more = nullptr;
    TkqButton *m_btn_replace = nullptr;
    TkqButton *m_btn_all = nullptr;
    bool m_form_activate = true;
    QString m_last_find_text;
    bool m_show_replace = false;
    QWidget *m_form = nullptr;
    IkqFindReplacePanelDelegate *m_delegate = nullptr;
};
