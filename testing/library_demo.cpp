// The library pane over the sample library, beside a stand-in main panel
// that shows the text of the sheet open in the editor: the pane as a new
// user meets it. `library_demo` runs until its window closes;
// `library_demo --screenshots DIR` writes the window in the Light and Dark
// themes into DIR and quits. The library is built into NIVRA_DATA_DIR, or
// into a temporary folder when that is not set.

#include "core/display_utils.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "core/user_mgr.h"
#include "library/attachments.h"
#include "library/database.h"
#include "library/external_folders.h"
#include "library/groups.h"
#include "library/navi_mgr.h"
#include "library/sheets.h"
#include "library/tags.h"
#include "library_views/groups_view.h"
#include "library_views/library_view.h"
#include "library_views/sheets_view.h"
#include "testing/recording_api_scheduler.h"
#include "testing/sample_library_builder.h"
#include "ui/colors.h"
#include "ui/images.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include <cstdio>
#include <memory>

namespace {

// A user who counts as signed in under a fixed id. main keeps it on its stack and hands its
// address to set_user_mgr, so it has to stay alive until set_user_mgr(nullptr) at the end.
class DemoUser : public IkqUserMgr
{
public:
    bool signed_in() const override { return true; }
    QString user_id() const override { return QStringLiteral("demo-user"); }
};

// Where the editor and the chat would be: the open sheet's title and text.
class DemoMainPanel : public QWidget, public IkqLibraryViewDelegate
{
public:
    explicit DemoMainPanel(QWidget *parent) : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 20, 24, 20);
        layout->setSpacing(12);
        m_title = new QLabel(this);
        QFont big = m_title->font();
        // Scaled from the default font rather than fixed: a 10 pt default gives a 14 pt title.
        big.setPointSizeF(big.pointSizeF() * 1.4);
        big.setBold(true);
        m_title->setFont(big);
        m_text = new QPlainTextEdit(this);
        m_text->setReadOnly(true);
        m_text->setFrameShape(QFrame::NoFrame);
        QFont font(option().font_name());
        font.setPointSize(option().font_size());
        m_text->setFont(font);
        layout->addWidget(m_title);
        layout->addWidget(m_text, 1);
        setAutoFillBackground(true);
        // The model tells the editor through the hub; polling keeps the
        // stand-in free of that wiring.
        auto *poll = new QTimer(this);
        // The timer is a child of the panel and stops with it, so the captured this can't outlive
        // the panel.
        connect(poll, &QTimer::timeout, this, [this] { show_editing_sheet(); });
        poll->start(150);
    }

    // Pulls the open sheet's text from the model and redraws only on a change. Setting the same
    // text again at every poll would throw away the reader's scroll position and selection.
    void show_editing_sheet()
    {
        const TkqSheet *sheet = sheets().editing_sheet();
        const QString text = sheet ? sheet->content() : QString();
        // An empty QTextDocument still counts one character, its closing paragraph mark. So an
        // empty panel never returns here, which matters on the first call with no sheet: text and
        // m_shown are both empty, yet the title "No sheet open" must still be set.
        if (text == m_shown && m_text->document()->characterCount() > 1)
            return;
        m_shown = text;
        m_title->setText(sheet ? TkqSheet::get_title_of_sheet_content(text) : QStringLiteral("No sheet open"));
        m_text->setPlainText(text);
    }

    // Copies the current theme's colours into the palettes, so the theme must be switched in
    // colors() first. Window fills the panel itself and Base is the background of the text box.
    void apply_theme()
    {
        QPalette p = palette();
        p.setColor(QPalette::Window, tcolor_to_qcolor(colors().editor_background()));
        p.setColor(QPalette::Base, tcolor_to_qcolor(colors().editor_background()));
        p.setColor(QPalette::WindowText, tcolor_to_qcolor(colors().editor_text()));
        p.setColor(QPalette::Text, tcolor_to_qcolor(colors().editor_text()));
        setPalette(p);
        m_title->setPalette(p);
        m_text->setPalette(p);
    }

    // Opens a search hit by selecting its sheet; the ranges and the other arguments are ignored,
    // so nothing is highlighted. The panel shows the text at its next poll.
    bool library_view_open_search_result(const QString &guid, const QList<TkqSearchRange> &, const QStringList &,
                                         bool) override
    {
        return sheets().set_cur_selected_sheets({guid}, true);
    }
    void library_view_cancel_search_navigation() override {}
    // Agrees every time: the text box is read-only, so a change of sheet can't lose an edit made
    // here.
    bool library_view_prepare_to_set_sheet() override { return true; }
    void library_view_focus_editor() override { m_text->setFocus(); }
    void library_view_mouse_move(int, int) override {}
    void library_view_focus_changed() override {}
    void library_view_global_search_toggled() override {}
    void library_view_loaded() override {}
    void library_view_show_publishing_settings() override {}
    void library_view_get_selected_text(QString &text) override { text = m_text->textCursor().selectedText(); }
    int library_view_get_headings(TkqStringArray &, TkqIntegerArray &) override { return 0; }
    void library_view_nav_heading(qint32) override {}
    bool library_view_editor_loading() override { return false; }
    void library_view_format_sheet(const QString &) override {}
    qint32 library_view_editor_width() override { return width(); }

private:
    QLabel *m_title = nullptr;
    QPlainTextEdit *m_text = nullptr;
    // The text last put into m_text, against which show_editing_sheet detects a change.
    QString m_shown;
};

// What the main window does with the library's hub messages, for the pane.
class DemoHubDispatch : public QObject
{
public:
    // Observes the hub for exactly its own lifetime. The pane is borrowed and must outlive this
    // object.
    explicit DemoHubDispatch(TkqLibraryView *pane) : m_pane(pane) { messages().add_observer(this); }
    ~DemoHubDispatch() override { messages().remove_observer(this); }

protected:
    // Hub messages arrive as Qt events of one registered type; other events go on to QObject. A
    // hub message with no branch below is still reported as handled.
    bool event(QEvent *event) override
    {
        if (event->type() != TkqMessageEvent::event_type())
            return QObject::event(event);
        const auto *message = static_cast<TkqMessageEvent *>(event);
        if (message->msg() == MSG_GROUPS_CHANGED) {
            // Only a wparam of 1 passes false here; 0 or any other number passes true.
            m_pane->groups_view()->reload_groups(message->wparam() != 1);
        } else if (message->msg() == MSG_EXTERNAL_FOLDERS_LOADED || message->msg() == MSG_EXTERNAL_FOLDERS_CHANGED) {
            m_pane->groups_view()->reload_groups(false);
        } else if (message->msg() == MSG_SHEETS_RELOAD) {
            // A message may come without userinfo. An empty dict then stands in, so no selection
            // is given and the four flags are false.
            const TkqDict info = message->userinfo() ? *message->userinfo() : TkqDict();
            // Flags travel as numbers, and anything but 0 is true.
            auto number = [&](const char *key) { return info.value(QString::fromLatin1(key)).toInt() != 0; };
            m_pane->sheets_view()->reload_sheets(info.value(QStringLiteral("select")),
                                                 number("for_search"),
                                                 number("focus_editor"),
                                                 number("keep_pos"),
                                                 number("animation"));
        }
        return true;
    }

private:
    TkqLibraryView *m_pane;
};

// Runs events until sheets, groups and external folders are idle at the same moment. Testing them
// in one condition means that work started in one while another finishes prolongs the wait.
bool settle_library()
{
    return run_events_until(
        [] { return !sheets().busy() && !groups().loading_groups() && !external_folders().busy(); });
}

// Clicks at a point given in the view's own coordinates. sendEvent delivers directly, so the view
// has handled both events on return. The release names the left button as its cause but lists none
// as still held.
void click_demo_row(QWidget *view, QPoint at)
{
    const QPointF local(at), global(view->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &release);
}

// The theme is set first because the steps after it read the new colours: the window's palette and
// the panel's are both filled from colors().
void apply_demo_theme(const QString &theme, QWidget *window, TkqLibraryView *pane, DemoMainPanel *panel)
{
    colors().set_theme_silently(theme);
    images().reload_for_theme();
    QPalette p = window->palette();
    p.setColor(QPalette::Window, tcolor_to_qcolor(colors().library_background()));
    window->setPalette(p);
    pane->theme_changed();
    panel->apply_theme();
}

} // namespace

int main(int argc, char **argv)
{
    QString shots;
    // DIR is consumed together with its option. A final --screenshots with nothing after it is
    // ignored, and the demo opens its window as usual.
    for (int i = 1; i < argc; ++i)
        if (QString::fromLocal8Bit(argv[i]) == "--screenshots" && i + 1 < argc)
            shots = QString::fromLocal8Bit(argv[++i]);
    // QApplication picks its platform when constructed, so this must come before it. The last
    // argument, 0, keeps a platform already set in the environment.
    if (!shots.isEmpty())
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Removed with its contents when main returns. Being declared before app and the library
    // set-up, it is destroyed after them, so the database is closed before its folder goes.
    QTemporaryDir data;
    if (qEnvironmentVariableIsEmpty("NIVRA_DATA_DIR"))
        qputenv("NIVRA_DATA_DIR", data.path().toUtf8());
    QTemporaryDir runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());

    QApplication app(argc, argv);
    init_option();
    register_image_resources();
    DemoUser user;
    set_user_mgr(&user);
    InstalledRecordingScheduler scheduler;
    // build() returns a description of the problem, and an empty string means success.
    if (const QString problem = sample_library::build(); !problem.isEmpty()) {
        std::fprintf(stderr, "library_demo: the sample library was not built: %s\n", qPrintable(problem));
        return 1;
    }
    init_external_folders();
    external_folders().reload();

    // Declared outside the block below because it becomes the exit code. The block's end destroys
    // the window, with the pane and panel it owns, before the models they show are finalized.
    int result = 0;
    {
        QWidget window;
        window.setWindowTitle(QStringLiteral("Nivra library demo"));
        window.setAutoFillBackground(true);
        window.resize(1040, 680);
        auto *row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto *pane = new TkqLibraryView(&window, &window);
        auto *panel = new DemoMainPanel(&window);
        pane->set_delegate(panel);
        // Declared after window, so it is destroyed first and leaves the hub while the pane still
        // exists.
        DemoHubDispatch dispatch(pane);
        pane->setFixedWidth(560);
        row->addWidget(pane);
        row->addWidget(panel, 1);
        apply_demo_theme(QStringLiteral("light"), &window, pane, panel);
        window.show();

        // The model loads first, and the pane's tree is reloaded only once that has settled.
        groups().reload_groups(false);
        settle_library();
        pane->groups_view()->reload_groups(false);
        settle_library();
        run_queued_calls();
        // All sheets, with the newest open.
        const QString first = kGroupAll;
        // The tree restores the selection it kept, as at start: the pane
        // places its children once both have loaded, and then the row can be
        // clicked as a user would.
        groups().deselect_all_groups();
        // Groups and external folders keep separate selections, so both are cleared to leave the
        // one group selected below as the only one.
        external_folders().deselect_all_folders();
        if (TkqGroup *node = groups().get_group_by_guid(first))
            node->set_selected(true);
        sheets().open_groups({first}, true);
        settle_library();
        run_queued_calls();
        // The click below aims at the row's rectangle, so the pane is laid out and the tree
        // rendered before the row is looked up. If the row isn't found, the click is skipped.
        pane->place_controls();
        pane->groups_view()->render();
        if (PTkqGroupsViewGroup row = pane->groups_view()->row(first))
            click_demo_row(pane->groups_view(), row->rect.center());
        settle_library();
        run_queued_calls();
        // Called directly so that the first screenshot doesn't depend on the poll timer having
        // fired.
        panel->show_editing_sheet();

        if (shots.isEmpty()) {
            result = app.exec();
        } else {
            QDir().mkpath(shots);
            for (const char *theme : {"light", "dark"}) {
                apply_demo_theme(QString::fromLatin1(theme), &window, pane, panel);
                // Gives events set off by the theme change a moment to run before the picture is
                // taken.
                run_events_for(50);
                const QString file = shots + "/library_demo_" + theme + ".png";
                // grab() paints the widget into a pixmap, so no visible screen is needed. A failed
                // save sets the exit code to 1, but the other theme is still tried.
                if (!window.grab().save(file)) {
                    std::fprintf(stderr, "library_demo: %s was not written\n", qPrintable(file));
                    result = 1;
                }
            }
        }
    }
    // Lets work still under way finish while the objects it uses exist; the finalizers come only
    // after that.
    settle_library();
    finalize_sheets();
    finalize_groups();
    finalize_tags();
    finalize_navi_mgr();
    finalize_external_folders();
    finalize_attachments();
    free_option();
    // Drops the pointer to the local user before it goes out of scope. The database is freed last,
    // after the modules built on it.
    set_user_mgr(nullptr);
    free_db();
    return result;
}
