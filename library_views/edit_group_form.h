#pragma once
// The inline folder editor and its icon picker. TEditGroupForm is a small
// frameless stay-on-top window that opens over a folder's row: an icon
// button and a name field. Enter, or leaving the editor, commits the name
// and icon to the folder tree through IkqEditGroupFormDelegate; Escape
// cancels. The icon button opens TGroupIconSelectForm, a grid of the 165
// folder icons. Local folders are renamed with the same editor; their icon
// cannot change. Main thread only.

#include "ui/base_form.h"
#include "ui/images.h"

#include <QtCore/QMap>
#include <QtCore/QRect>

class QLineEdit;
class TkqButton;
class TkqExternalFolder;
class TkqGroup;

// Implemented by the folder tree.
class IkqEditGroupFormDelegate
{
public:
    virtual ~IkqEditGroupFormDelegate() = default;
    // The lowest screen y the editor may reach.
    virtual int get_bottom_limit() = 0;
    virtual void group_edited(const QString &group_guid, const QString &name, const QString &icon_name) = 0;
    virtual void edit_cancelled() = 0;
};

// Implemented by the editor.
class IkqGroupIconSelectFormDelegate
{
public:
    virtual ~IkqGroupIconSelectFormDelegate() = default;
    // The picker lost the focus without a choice.
    virtual void icon_select_closed() = 0;
    // Escape or Enter closed it.
    virtual void icon_select_cancelled() = 0;
    virtual void icon_selected(const QString &icon_name) = 0;
};

// The stored icon name of a picker number: "icon-01" ... "icon-65",
// "iocn-Introduce" for 66, "icon-81" ... "icon-179".
QString group_icon_base_name(int number);
// The picker's numbers in the order it shows them.
const QList<int> &group_icon_picker_order();
// The folder-icon list for a picture density: 2x from 168 PPI, 1.5x above
// 120, else the plain one.
TkqImageArray group_images_for_ppi(int ppi);
// The local-folder picture's entry in that list.
inline constexpr int kExtFolderImageIndex = 7;

class TGroupIconSelectForm : public TkqBaseForm
{
public:
    TGroupIconSelectForm(QWidget *owner, QWidget *parent_form);

    IkqGroupIconSelectFormDelegate *delegate() const { return m_delegate; }
    void set_delegate(IkqGroupIconSelectFormDelegate *value) { m_delegate = value; }
    const QMap<int, TkqButton *> &icon_buttons() const { return m_iconbtns; }
    TkqButton *icon_button(int number) const { return m_iconbtns.value(number); }
    bool click_done() const { return m_clickdone; }

protected:
    void do_init() override;
    void do_theme_changed() override;
    void do_place_controls() override;
    void do_ppi_changed() override;
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void icon_clicked(int number);
    void deactivated();

    IkqGroupIconSelectFormDelegate *m_delegate = nullptr;
    bool m_clickdone = false;
    QMap<int, TkqButton *> m_iconbtns;
};

class TEditGroupForm : public TkqBaseForm, public IkqGroupIconSelectFormDelegate
{
public:
    TEditGroupForm(QWidget *owner, QWidget *parent_form);
    ~TEditGroupForm() override;

    void set_group(const TkqGroup &group);
    void set_group(const TkqExternalFolder &folder);
    // Shows the editor over (or, near the delegate's bottom limit, above)
    // the row's screen rectangle, with view as the delegate.
    void start_edit(const QRect &screen_rect, IkqEditGroupFormDelegate *view);
    // Reports the name and icon, then closes.
    void commit();
    // Hides the picker and the editor, reports a cancel when cancelled and
    // forgets the edit.
    void close_edit(bool cancelled);
    // The icon button's action.
    void open_icon_select();

    IkqEditGroupFormDelegate *delegate() const { return m_delegate; }
    void set_delegate(IkqEditGroupFormDelegate *value) { m_delegate = value; }
    QLineEdit *edt_name() const { return m_edt_name; }
    QWidget *shape() const { return m_shape; }
    TkqButton *icon_button() const { return m_iconbtn; }
    TGroupIconSelectForm *icon_select_form() const { return m_icon_select_form; }
    const QString &group_guid() const { return m_group_guid; }
    const QString &icon_name() const { return m_iconname; }
    bool showing_icon_select() const { return m_showing_icon_select; }
    bool icon_changed() const { return m_icon_changed; }

    // IkqGroupIconSelectFormDelegate
    void icon_select_closed() override;
    void icon_select_cancelled() override;
    void icon_selected(const QString &icon_name) override;

protected:
    void do_init() override;
    void do_theme_changed() override;
    void do_place_controls() override;
    void do_ppi_changed() override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh_icon_button();
    void deactivated();
    bool handle_key(QKeyEvent *event);
    void take_focus();

    QLineEdit *m_edt_name = nullptr;
    QWidget *m_shape = nullptr;
    IkqEditGroupFormDelegate *m_delegate = nullptr;
    QString m_group_guid;
    TkqImageArray m_images;
    TkqButton *m_iconbtn = nullptr;
    QString m_iconname;
    bool m_keydone = false;
    TGroupIconSelectForm *m_icon_select_form = nullptr;
    bool m_showing_icon_select = false;
    bool m_icon_changed = false;
    // Inside close_edit: the window events it causes report nothing.
    bool m_closing = false;
};

// The one editor, created on first use.
TEditGroupForm &edit_group_form();
// Frees it (at shut-down, and between tests).
void free_edit_group_form();

void edit_group(const TkqGroup &group, const QRect &screen_rect, IkqEditGroupFormDelegate *view);
void edit_external_folder(const TkqExternalFolder &folder, const QRect &screen_rect, IkqEditGroupFormDelegate *view);
// Commits the edit under way, as Enter does; nothing when none is.
void hide_edit_group();
