#pragma once
// What the Connections page and the connect wizard are built from: a
// scrolling page rebuilt from scratch by a build hook (texts, cards and field
// frames are painted items; buttons, check boxes, radios and edit fields are
// real child controls placed at page coordinates), the folder picker of a
// connection's one folder, and the helpers both screens share. Main thread.

#include "service/service_access.h"
#include "ui/base_view.h"
#include "ui/kit_paint.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtGui/QFont>

#include <functional>

class QLineEdit;
class TkqButton;
class TkqCheckBox;
class TkqRadioButton;

enum class TkqServiceItemKind { text, card, field };

// One painted item of a page, in page coordinates (not scrolled).
struct TkqServiceItem {
    TkqServiceItemKind kind = TkqServiceItemKind::text;
    QRect rect;
    QString text;
    int size = 11; // points
    bool secondary = false;
    bool bold = false;
    bool mono = false;
    TColor color = clNone;     // clNone: the theme's
    QPointer<QWidget> control; // the edit a field frames
};

class TkqServicePage : public TkqBaseView
{
public:
    TkqServicePage(QWidget *owner, QWidget *form);
    ~TkqServicePage() override;

    // A full build through the build hook; nothing while one runs.
    void rebuild();
    // Runs proc after the current event, outside any build.
    void defer(std::function<void()> proc);
    int sp(int value) const { return scale(value); }

    int text_height(const QString &text, int size, int width, bool bold = false, bool mono = false) const;
    // Returns the item's bottom.
    int add_text(int x, int y, int width, const QString &text, int size, bool secondary = false, bool bold = false,
                 bool mono = false, TColor color = clNone);
    void set_text(int index, const QString &text, TColor color);
    // left < 0: sp(40); right < 0: page width - sp(40). Returns the index.
    int add_card(int top, int left = -1, int right = -1);
    void finish_card(int index, int bottom);
    void add_control(const QString &key, QWidget *control, const QRect &rect);
    void move_control(QWidget *control, int x, int y);
    QWidget *control_by_key(const QString &key) const;
    QString key_of(const QWidget *control) const;
    TkqButton *add_button(const QString &key, const QString &caption, int x, int y,
                          std::function<void(TkqButton *)> on_click, bool primary = false, TColor back_color = clNone,
                          int min_width = 0, int height = 0);
    TkqCheckBox *add_check(const QString &key, const QString &caption, int x, int y, int width, bool checked,
                           std::function<void(TkqCheckBox *)> on_click, TColor back_color = clNone);
    TkqRadioButton *add_radio(const QString &key, const QString &caption, int x, int y, int width, bool checked,
                              std::function<void(TkqRadioButton *)> on_click);
    QLineEdit *add_edit(const QString &key, const QRect &rect, const QString &text, const QString &hint, int max_length,
                        std::function<void()> on_change);

    int item_count() const { return int(m_items.size()); }
    const TkqServiceItem &item(int index) const { return m_items[index]; }
    // Every text item's text, in build order (tests and signatures).
    QStringList texts() const;
    QStringList keys() const { return m_keys; }
    QRect control_rect(const QString &key) const;
    void layout_controls();
    TColor card_color() const;
    int page_height() const { return m_page_height; }
    bool building() const { return m_building; }
    int builds() const { return m_builds; }

    std::function<void()> on_build;

    // The fonts the page draws its items with.
    QFont item_font(int size, bool bold, bool mono) const;

protected:
    virtual void build();

    void init_view(QWidget *form) override;
    void done_view() override;
    int paint_content() override;
    int measure_content() override { return m_page_height; }
    void apply_theme() override;
    void apply_ppi() override;
    void view_scrolled() override;
    int wheel_step() override { return sp(40); }
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void run_deferred();
    void grow(int bottom);
    void clear_controls();

    QList<TkqServiceItem> m_items;
    QList<QPointer<QWidget>> m_controls;
    QList<QRect> m_bounds;
    QStringList m_keys;
    QList<std::function<void()>> m_deferred;
    int m_page_height = 0;
    int m_built_width = -1;
    bool m_building = false;
    bool m_destroying = false;
    int m_builds = 0;
};

// One folder of the picker.
struct TkqServiceFolder {
    QString id;
    QString title;
    int icon = -1;
    int level = 0;
    TkqServiceFolder *parent = nullptr;
    QList<TkqServiceFolder *> children;
};

class TkqServiceFolderPicker : public TkqBaseView
{
public:
    TkqServiceFolderPicker(QWidget *owner, QWidget *form);
    ~TkqServiceFolderPicker() override;

    // choices: the service's folder list (objects with id, name, parent).
    void load(const TkqJson &choices);
    void select(const QString &id);
    void expand(const QString &id);
    bool is_empty() const { return m_folders.empty(); }
    QString selected() const { return m_selected; }
    // The visible rows' ids, in order.
    QStringList row_ids() const;
    bool is_expanded(const QString &id) const { return m_expanded.contains(id); }
    int row_height() const { return scale(28); }
    // Clicks and keys as the user gives them.
    void select_row(int index);
    void toggle(const QString &id);

    std::function<void()> on_change;
    // folder: the one the user tried to open; locked: its locked chain,
    // nearest first.
    std::function<void(const QString &folder, const QStringList &locked)> on_unlock;

protected:
    void init_view(QWidget *form) override;
    int paint_content() override;
    int measure_content() override;
    void apply_theme() override;
    void mouse_down(int x, int y, bool left, bool ctrl, bool shift) override;
    void double_click() override;
    int wheel_step() override { return row_height(); }
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QStringList locked_chain(const TkqServiceFolder *node) const;
    void set_expanded(TkqServiceFolder *node, bool expand);
    void make_rows();
    void add_rows(TkqServiceFolder *node);
    int row_of(const QString &id) const;
    void scroll_row_into_view(int row);
    int indent(const TkqServiceFolder *node) const { return scale(6) + scale(16) * node->level; }
    TkqServiceFolder *add_node(const QString &id, const QString &title, int icon, TkqServiceFolder *parent);

    std::vector<std::unique_ptr<TkqServiceFolder>> m_folders;
    QList<TkqServiceFolder *> m_roots;
    QHash<QString, TkqServiceFolder *> m_by_id;
    QSet<QString> m_expanded;
    QList<TkqServiceFolder *> m_rows;
    QString m_selected;
    int m_click_row = -1;
    QFont m_font;
};

// Shared helpers.
TColor secondary_text_color();
QString last_used_text(int64_t seconds);
bool connection_confirmed(const TkqJson &record, const TkqJson &usage);
QSet<QString> shareable_folders(const TkqJson &choices);
QHash<QString, QString> folder_names(const TkqJson &choices);
QString scope_text(const TkqJson &record, const QHash<QString, QString> &names);

// The screens' boxes: a warning with the confirming caption and Cancel
// (Cancel the default; only the confirming button is a yes), a box with one
// OK button, and the action-failed box.
bool service_confirm_box(QWidget *parent, const QString &caption, const QString &text, const QString &yes);
void service_ok_box(QWidget *parent, bool error, const QString &caption, const QString &text);
void service_action_failed_box(QWidget *parent);
