#pragma once
// The floating Copy / Send to Sheet menu of the chat messages: a small
// non-activating tool window, and the one caller that decides when and where
// it shows. Every show waits 150 ms; a request is named by a key made of the
// asking bubble's guid and its anchor, so that repeated requests for the same
// place neither restart the wait nor show the window again. Main thread only.

#include <QtCore/QList>
#include <QtCore/QPoint>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <memory>

class TkqButton;

enum TkqAIChatFloatMenuItem { fmCopy, fmSendToSheet };
using TkqAIChatFloatMenuItems = QList<TkqAIChatFloatMenuItem>;

class IkqAIChatFloatMenuFormDelegate
{
public:
    virtual ~IkqAIChatFloatMenuFormDelegate() = default;
    virtual void float_menu_copy() = 0;
    virtual void float_menu_send_to_sheet() = 0;
    virtual void float_menu_shown() = 0;
    virtual void float_menu_hidden() = 0;
};

class TAIChatFloatMenuForm : public QWidget
{
public:
    TAIChatFloatMenuForm();
    ~TAIChatFloatMenuForm() override;

    // False, changing nothing, when the array is as long as the current one.
    bool set_menu_items(const TkqAIChatFloatMenuItems &items);
    void show_noactive();

    IkqAIChatFloatMenuFormDelegate *m_delegate = nullptr;
    QString m_cur_key;
    const TkqAIChatFloatMenuItems &cur_items() const { return m_cur_items; }
    TkqButton *copy_button() const { return m_btn_copy; }
    TkqButton *send_button() const { return m_btn_send_to_sheet; }
    void place_buttons();
    void apply_theme();
    void lang_changed();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    int sc(int px) const;
    TkqButton *m_btn_copy = nullptr;
    TkqButton *m_btn_send_to_sheet = nullptr;
    TkqAIChatFloatMenuItems m_cur_items;
};

class TkqAIChatFloatMenuCaller
{
public:
    TkqAIChatFloatMenuCaller();
    ~TkqAIChatFloatMenuCaller();

    static QString make_key(QPoint base_point, bool point_left, bool point_top, int max_x, const QString &guid);

    // min_x: the screen limit of the window's left edge (the chat pane's left),
    // so that the strip never reaches over the editor beside the pane.
    void show(const TkqAIChatFloatMenuItems &menu_items, QPoint base_point, bool point_left, bool point_top, int max_x,
              int max_y, IkqAIChatFloatMenuFormDelegate *delegate, const QString &guid, int min_x);
    void hide(QPoint base_point, bool point_left, bool point_top, int max_x, int max_y, const QString &guid);
    void force_hide();
    void unregister_delegate(IkqAIChatFloatMenuFormDelegate *delegate);

    TAIChatFloatMenuForm *form() const { return m_float_menu_form.get(); }
    const QString &pending_key() const { return m_pending_check_key; }
    IkqAIChatFloatMenuFormDelegate *pending_delegate() const { return m_pending_delegate; }

    // Where the window goes for an anchor, by the rules of the delayed show
    // (screen coordinates; size the window's).
    static QPoint place_window(QSize size, QPoint base_point, bool point_left, bool point_top, int max_x, int max_y,
                               int min_x);

private:
    void delayed_show();
    void clear_pending();

    std::unique_ptr<TAIChatFloatMenuForm> m_float_menu_form;
    TkqAIChatFloatMenuItems m_pending_menu_items;
    QPoint m_pending_base_point;
    bool m_pending_point_left = false;
    bool m_pending_point_top = false;
    int m_pending_max_x = 0;
    int m_pending_max_y = 0;
    int m_pending_min_x = 0;
    IkqAIChatFloatMenuFormDelegate *m_pending_delegate = nullptr;
    QString m_pending_check_key;
};

// The one caller, made on first use; the chat message list frees it when it
// goes away.
TkqAIChatFloatMenuCaller &ai_chat_float_menu_caller();
void free_ai_chat_float_menu_caller();
// Whether the caller exists now (without making one).
bool ai_chat_float_menu_caller_exists();
