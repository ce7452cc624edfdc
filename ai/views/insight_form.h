#pragma once
// The slash palette: a small owner-drawn window at the caret that never
// takes the keyboard focus. Its top offers the AI root and three AI
// features, its middle the grid of seventeen quick-reference cells, its
// bottom the insert commands. The editor keeps the focus and passes the
// navigation keys; Enter or a click runs the selected entry through the
// delegate or opens its submenu inside the palette.

#include "ai/views/insight_nav.h"
#include "editor/ai_services.h"

#include <QtCore/QList>
#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <memory>

struct TkqItemRectRec {
    QString name;
    QRect rect;
};

class TInsightForm : public QWidget
{
public:
    // owner: the editor; the palette is a tool window of the editor's window.
    TInsightForm(QWidget *owner, IkqInsightFormDelegate *delegate);
    ~TInsightForm() override;

    IkqInsightFormDelegate *delegate() const { return m_delegate; }
    const QString &cur_selected_feature() const { return m_cur_selected_feature; }
    bool hide_ai() const { return m_hide_ai; }
    void set_hide_ai(bool value);
    // The open submenus' parents' entry lists, innermost last.
    const QList<QStringList> &menus_stack() const { return m_menus_stack; }
    const QList<TkqItemRectRec> &item_areas() const { return m_item_areas; }
    QStringList area_names() const;
    const QStringList &disabled_items() const { return m_disabled_items; }
    bool mouse_moving() const { return m_mouse_moving; }
    const QImage &cache() const { return m_cache; }

    // Selects the top entry, keeps the flags, renders and shows the window
    // without activating it.
    void show_noactive(bool at_empty, bool full_empty, bool enough);

    void key_up();
    void key_down();
    void key_left();
    void key_right();
    void key_home();
    void key_end();
    void key_confirm();
    void key_cancel();

    // Draws everything into the cache and gives the client height.
    int render();
    void select_feature(const QString &name, const QStringList &fallback);
    void open_submenu();
    void close_submenu();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void navigate(TkqInsightKey key);
    bool ai_disabled() const;
    bool entry_disabled(const QString &name, bool ai_off) const;
    // The submenu the entry opens ('' when none), by the palette's flags.
    QString submenu_key(const QString &name) const;
    void draw_rows(QPainter &p, const QStringList &names, int &y, bool ai_off);
    QPixmap picture(const QString &name) const;
    int sc(int px) const;

    IkqInsightFormDelegate *m_delegate = nullptr;
    QString m_cur_selected_feature;
    QList<QStringList> m_menus_stack;
    QList<TkqItemRectRec> m_item_areas;
    QImage m_cache;
    bool m_full_empty = false;
    bool m_at_empty = false;
    bool m_enough = false;
    bool m_mouse_moving = false;
    QPoint m_last_mouse_point{-100, -100};
    QStringList m_disabled_items;
    bool m_hide_ai = false;
};

// The editor's palette: the window behind the editor's interface.
std::unique_ptr<IkqInsightForm> make_insight_form(QWidget *owner, IkqInsightFormDelegate *delegate);
// The window behind a palette made by make_insight_form.
TInsightForm *insight_form_window(IkqInsightForm *form);
