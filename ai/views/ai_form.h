#pragma once
// The one-line AI prompt floating over the sheet: the user types an
// instruction and presses Enter; the prompt hands the text, the AI type and
// the AI block it belongs to to the editor and hides. A chip at its left
// (or Tab) switches between asking the AI and brainstorming; over an AI
// answer it asks what to edit. A few typed words run insert commands.

#include "editor/ai_services.h"

#include <QtCore/QHash>
#include <QtCore/QRect>
#include <QtWidgets/QWidget>

#include <memory>

class QActionGroup;
class QLabel;
class QMenu;
class QAction;
class TkqKitTimer;
class TkqRVSingleLineEditor;

class TAIForm : public QWidget
{
public:
    TAIForm(QWidget *owner, IkqAIFormDelegate *delegate);
    ~TAIForm() override;

    // Places the prompt at the screen point, w wide, clears it, lays it out
    // and shows it active with the keyboard in the input.
    void show_at(const QString &ai_type, int x, int y, int w, bool for_continue, const QString &prior_key);

    const QString &ai_type() const { return m_ai_type; }
    void set_ai_type(const QString &value);
    bool for_continue() const { return m_for_continue; }
    const QString &prior_key() const { return m_prior_key; }
    IkqAIFormDelegate *delegate() const { return m_delegate; }
    void set_delegate(IkqAIFormDelegate *delegate) { m_delegate = delegate; }

    TkqRVSingleLineEditor *input() const { return m_editor; }
    QLabel *ai_type_label() const { return m_ai_type_label; }
    QRect chip_rect() const { return m_chip_rect; }
    QMenu *ai_type_menu() const { return m_popmenu_aitype; }
    bool showing_ai_type_menu() const { return m_showing_ai_type_menu; }

    // Enter: sends the text or runs the typed insert command, then hides.
    void submit();
    // Tab: chat <-> brainstorm.
    void switch_ai_type();
    // A press on the chip: the type menu opens 200 ms later.
    void chip_pressed();
    void lay_out();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // The preview of every key of the input; true when taken.
    bool preview_key(QKeyEvent *event);
    void open_ai_type_menu();
    void theme_changed();
    int sc(int px) const;

    QString m_ai_type = QStringLiteral("chat");
    QString m_prior_key;
    bool m_for_continue = false;
    IkqAIFormDelegate *m_delegate = nullptr;
    QHash<QString, QString> m_cmds;
    QLabel *m_ai_type_label = nullptr;
    QLabel *m_ai_type_dropdown = nullptr;
    QRect m_chip_rect;
    TkqRVSingleLineEditor *m_editor = nullptr;
    QMenu *m_popmenu_aitype = nullptr;
    QAction *m_popmenu_askai = nullptr;
    QAction *m_popmenu_brainstorm = nullptr;
    TkqKitTimer *m_menu_open_timer = nullptr;
    TkqKitTimer *m_menu_closed_timer = nullptr;
    bool m_showing_ai_type_menu = false;
    bool m_keydone = false;
    int m_last_doc_height = -1;
};

// The editor's prompt box: the window behind the editor's interface.
std::unique_ptr<IkqAIForm> make_ai_form(QWidget *owner, IkqAIFormDelegate *delegate);
// The window behind a prompt made by make_ai_form.
TAIForm *ai_form_window(IkqAIForm *form);
