// Draws the kit's small dialogs into gallery pages, one per theme, at the
// screen's density: the folder overview with and without sub-folders; both
// password dialogs empty, with mismatched entries, with a wrong old password
// and busy; the folder editor over a row with its icon picker open.
#include "core/packed_text.h"
#include "library/group.h"
#include "library_views/edit_group_form.h"
#include "library_views/password_forms.h"
#include "testing/held_account_calls.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/folder_overview_form.h"
#include "ui/images.h"
#include "ui/kit_timer.h"
#include "ui/momentum_dots.h"
#include "ui/msg_box.h"
#include "ui/round_rect_edit.h"
#include "ui/single_line_editor.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QLocale>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace dialog_gallery {

// The pixmap carries its own device pixel ratio, so layout code must ask for
// deviceIndependentSize(), not size().
struct Shot {
    QString title;
    QPixmap picture;
};

// Shots in two columns, each with its title above it.
QImage build_page(const std::vector<Shot> &shots, qreal dpr)
{
    const int margin = 16, gap = 14, caption = 18;
    // Even indexes go to the left column and odd ones to the right, each column as wide as its
    // widest shot.
    int col_w[2] = {0, 0};
    for (size_t i = 0; i < shots.size(); ++i)
        col_w[i % 2] = std::max(col_w[i % 2], int(shots[i].picture.deviceIndependentSize().width()));
    // First pass: a row is as high as its taller shot and is closed by the right-hand shot or by
    // the last one. Two shots 100 and 150 high give 18 + 150 + 14 = 182, so h becomes 16 + 182 =
    // 198 and the page 214 with its bottom margin.
    int h = margin, row_h = 0;
    for (size_t i = 0; i < shots.size(); ++i) {
        row_h = std::max(row_h, caption + int(shots[i].picture.deviceIndependentSize().height()) + gap);
        if (i % 2 == 1 || i + 1 == shots.size()) {
            h += row_h;
            row_h = 0;
        }
    }
    const int w = col_w[0] + col_w[1] + 3 * margin;
    // The image is allocated in device pixels; setting the ratio afterwards lets the painter below
    // work in the same logical units as the measuring pass.
    QImage page(QSize(w, h + margin) * dpr, QImage::Format_ARGB32_Premultiplied);
    page.setDevicePixelRatio(dpr);
    // A new QImage holds uninitialized pixels, so it is filled before painting.
    page.fill(kit_qcolor(colors().editor_background()));
    QPainter p(&page);
    int y = margin;
    row_h = 0;
    for (size_t i = 0; i < shots.size(); ++i) {
        const Shot &s = shots[i];
        // The right column starts after the left margin, the left column and one more margin: with
        // a left column of 400 that is 432.
        const int x = i % 2 == 0 ? margin : 2 * margin + col_w[0];
        p.setPen(kit_qcolor(colors().gray_text()));
        // The point given is the text's baseline, so 12 down keeps the title inside its strip of
        // 18.
        p.drawText(QPointF(x, y + 12), s.title);
        p.drawPixmap(QPointF(x, y + caption), s.picture);
        const QSizeF size = s.picture.deviceIndependentSize();
        p.setPen(QPen(kit_qcolor(colors().editor_line()), 1, Qt::DotLine));
        // Half a unit outward on each side, so the dotted frame runs around the picture and not
        // over its edge.
        p.drawRect(QRectF(x - 0.5, y + caption - 0.5, size.width() + 1, size.height() + 1));
        row_h = std::max(row_h, caption + int(size.height()) + gap);
        // Only the right-hand shot moves y on. An odd last shot needs no step, since nothing is
        // drawn after it.
        if (i % 2 == 1) {
            y += row_h;
            row_h = 0;
        }
    }
    return page;
}

// Several passes, because handling one event can post others, such as a layout or a repaint.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// Sends each character straight to the inner editor, so no keyboard focus is needed, and sendEvent
// returns only after the key is handled. It steps by UTF-16 unit, so a character outside the basic
// plane would arrive as two presses.
void type(TkqRoundRectEdit *box, const QString &text)
{
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(box->editor(), &press);
    }
}

// Shows the form without putting it on the screen, so it gets its show and layout events before
// being grabbed. The attribute has to be set before show(). The form has no parent, and the
// returned pointer owns it.
template <class Form>
std::unique_ptr<Form> make_form()
{
    std::unique_ptr<Form> form(TkqBaseForm::Create<Form>(nullptr));
    form->setAttribute(Qt::WA_DontShowOnScreen);
    form->show();
    settle();
    return form;
}

enum class PasswordState { Empty, Mismatched, WrongOld, Busy };

// Builds a new form for each state, so no typed text or busy state carries over to the next shot.
// One template serves both dialogs because they share the same accessor names.
template <class Form>
void add_password_shots(std::vector<Shot> &shots, const char *name, HeldAccountCalls &calls, TkqTestClock &clock)
{
    const bool lock = std::is_same_v<Form, TChangeLockPasswordForm>;
    // For the lock dialog this has to be the password whose hash write_page stores in user.md5, or
    // the busy state would start from a wrong old password.
    const QString good_old = lock ? QStringLiteral("old123") : QStringLiteral("Abcdefg1");
    const QString good_new = lock ? QStringLiteral("new456") : QStringLiteral("Zyxwvut9");
    for (const PasswordState state :
         {PasswordState::Empty, PasswordState::Mismatched, PasswordState::WrongOld, PasswordState::Busy}) {
        auto form = make_form<Form>();
        QString title = QString::fromLatin1(name);
        switch (state) {
        case PasswordState::Empty:
            title += QStringLiteral(", empty");
            break;
        case PasswordState::Mismatched:
            title += QStringLiteral(", mismatched");
            type(form->old_password_box(), good_old);
            type(form->new_password_box(), good_new);
            // One extra character makes the repeated entry differ from the new one.
            type(form->repeat_password_box(), good_new + QStringLiteral("x"));
            break;
        case PasswordState::WrongOld:
            title += QStringLiteral(", wrong old password");
            type(form->old_password_box(), QStringLiteral("wrong1"));
            // The new and repeated entries agree here, so the old password is the only thing
            // wrong.
            type(form->new_password_box(), good_new);
            type(form->repeat_password_box(), good_new);
            break;
        case PasswordState::Busy:
            title += QStringLiteral(", busy");
            type(form->old_password_box(), good_old);
            type(form->new_password_box(), good_new);
            type(form->repeat_password_box(), good_new);
            // The request stays held until main calls release_all, so the dialog is still waiting
            // when it is grabbed. The clock is moved after the click, so that timers started by it
            // advance without real waiting.
            form->done_button()->click();
            clock.advance(700);
            break;
        }
        settle();
        shots.push_back({title, form->grab()});
        // Nothing clicks the done button in this state, so the answer box is built by hand, and
        // only for the account dialog.
        if (state == PasswordState::WrongOld && !lock) {
            // The account dialog answers a wrong old password with a box.
            std::unique_ptr<TMsgBoxForm> box = TMsgBoxForm::make(QStringLiteral("Incorrect old password."),
                                                                 QStringLiteral("Change Password"),
                                                                 TkqMsgDlgType::Error,
                                                                 MB_OK,
                                                                 MB_OK,
                                                                 {QStringLiteral("&OK")},
                                                                 QString(),
                                                                 nullptr);
            box->setAttribute(Qt::WA_DontShowOnScreen);
            box->show();
            settle();
            shots.push_back(
                {QString::fromLatin1(name) + QStringLiteral(", wrong old password: the answer"), box->grab()});
        }
    }
}

// The editor over a folder row with its picker open, composed as the
// screen shows the windows.
QPixmap editor_with_picker()
{
    const QRect row(40, 120, 240, 28);
    edit_group(TkqGroup(QStringLiteral("g"),
                        QStringLiteral("Travel plans"),
                        QString(),
                        QString(),
                        0,
                        0,
                        0,
                        true,
                        false,
                        false,
                        false,
                        QStringLiteral("icon-07"),
                        QString()),
               row,
               nullptr);
    // This is the shared editor that edit_group opened, not a new one; main releases it with
    // free_edit_group_form.
    TEditGroupForm &form = edit_group_form();
    // The editor is active before its icon button can be clicked.
    settle();
    form.icon_button()->click();
    settle();
    TGroupIconSelectForm *picker = form.icon_select_form();
    // Covers editor, picker and row with 20 spare on each side. The row alone would give 280 by 68
    // at (20, 100).
    const QRect area = form.geometry().united(picker->geometry()).united(row).adjusted(-20, -20, 20, 20);
    const qreal dpr = form.devicePixelRatioF();
    QPixmap shot(area.size() * dpr);
    shot.setDevicePixelRatio(dpr);
    shot.fill(kit_qcolor(colors().window_background()));
    QPainter p(&shot);
    // Moves the area's corner to the origin, so everything below can be drawn at its window
    // position.
    p.translate(-area.topLeft());
    // The tree's rows behind the editor.
    p.setPen(kit_qcolor(colors().text()));
    // Draws seven rows, Folder 1 to Folder 7. The edited one is i = 0, Folder 4, and alone gets
    // the selection color; i = -3 lies at y = 120 - 84 = 36.
    for (int i = -3; i < 4; ++i) {
        const QRect r = row.translated(0, i * row.height());
        if (i == 0)
            p.fillRect(r, kit_qcolor(colors().sheet_card_selected_focus_background()));
        p.drawText(r.adjusted(36, 0, 0, 0), Qt::AlignVCenter, QStringLiteral("Folder %1").arg(i + 4));
    }
    // The editor is drawn first, so the picker covers it where they overlap.
    p.drawPixmap(form.pos(), form.grab());
    p.drawPixmap(picker->pos(), picker->grab());
    p.end();
    // Closed only after both grabs, so the next theme's page can open the shared editor again.
    form.close_edit(true);
    return shot;
}

bool write_page(const QString &out, const QString &theme, const QString &screen, HeldAccountCalls &calls,
                LockPasswordUser &user)
{
    // The theme comes first: the images are reloaded for it, and the forms made below are drawn in
    // its colors.
    colors().set_theme_silently(theme);
    images().reload_for_theme();
    std::vector<Shot> shots;
    TkqTestClock clock;

    for (const bool sub : {true, false}) {
        auto form = make_form<TFolderOverviewForm>();
        form->set_val(128, 1234567, 7654321, 342, 4567890, 23456789, sub);
        settle();
        shots.push_back({sub ? QStringLiteral("folder overview") : QStringLiteral("folder overview, no sub-folders"),
                         form->grab()});
    }
    // The user object is shared by both pages, so the hash left by the first theme is cleared
    // before the second reaches the "none set yet" shot.
    user.md5.clear();
    add_password_shots<TChangePasswordForm>(shots, "account password", calls, clock);
    {
        auto form = make_form<TChangeLockPasswordForm>();
        shots.push_back({QStringLiteral("lock password, none set yet"), form->grab()});
    }
    // Set only after that shot is taken and its form is gone.
    user.md5 = md5_hex(QStringLiteral("old123"));
    add_password_shots<TChangeLockPasswordForm>(shots, "lock password", calls, clock);
    shots.push_back({QStringLiteral("folder editor with its icon picker"), editor_with_picker()});

    QWidget probe;
    const QString path = QStringLiteral("%1/small_dialogs_%2_%3.png").arg(out, theme, screen);
    if (!build_page(shots, probe.devicePixelRatioF()).save(path)) {
        std::fprintf(stderr, "dialog_gallery: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace dialog_gallery

int main(int argc, char **argv)
{
    // The 0 keeps a platform already chosen in the environment. It must run before QApplication,
    // which picks its platform on construction.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // Checked after QApplication has taken its own options out of argc, so only the program's
    // arguments count.
    if (argc != 2) {
        std::fprintf(stderr, "usage: dialog_gallery <output folder>\n");
        return 2;
    }
    register_image_resources();
    // Fixes the separators in the counts, so the pages do not depend on the machine's locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    QWidget probe;
    const QString screen = probe.devicePixelRatioF() > 1.2 ? QStringLiteral("1.5x") : QStringLiteral("1x");
    HeldAccountCalls calls;
    LockPasswordUser user;
    // Both must be in place before the first dialog is made, and both objects outlive the pages.
    set_account_calls(&calls);
    set_user_mgr(&user);
    bool ok = true;
    // The call stands before ok, so the dark page is still written when the light one failed.
    for (const char *theme : {"light", "dark"})
        ok = dialog_gallery::write_page(out, QString::fromLatin1(theme), screen, calls, user) && ok;
    // The busy dialogs are gone; their held requests end with nobody to
    // answer.
    calls.release_all();
    QElapsedTimer waited;
    waited.start();
    // Events must keep running for the requests to finish; the limit of ten seconds keeps a stuck
    // one from hanging the program.
    while (calls.running() > 0 && waited.elapsed() < 10000)
        QApplication::processEvents();
    // Handles whatever the last finished requests have still queued.
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    free_edit_group_form();
    set_account_calls(nullptr);
    set_user_mgr(nullptr);
    colors().set_theme_silently("light");
    return ok ? 0 : 1;
}
