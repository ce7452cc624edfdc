// The footnote dialog on a real library and attachment store: the answers
// of a modal run, dropped and pasted pictures (into the store, or into a
// local-folder sheet's media folder), picture loading that never deletes an
// original, the insert menu's guard, Open Link and the screenshots.

#include "editor_views/add_footnote_form.h"

#include "editor/image_item.h"
#include "editor_views/add_link_form.h"
#include "editor_views/editor_dialog_marker.h"
#include "modal_driver.h"

#include "core/delay.h"
#include "core/file_reveal.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "library/attachments.h"
#include "library/external_sheet.h"
#include "library/sheet_text.h"
#include "library/tests/library_fixture.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/menus.h"
#include "ui/round_rect_edit.h"
#include "ui/msg_box.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QMenu>

#include <memory>

namespace add_footnote_form_test {

// A clock that moves only when a test adds to ms. Real time spent in the event loop does not
// advance it, so delays can be checked to the millisecond.
class FootnoteClock : public TkqTickSource
{
public:
    uint64_t ms = 80000;
    uint64_t now() override { return ms; }
};

// Returns the path it was given, so that a call can stand directly in the list handed to
// drop_files().
QString write_png(const QString &path, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(0x3a, 0x7b, 0xd5));
    // The painter is a temporary that ends with this statement, so painting is finished before the
    // image is saved. It colours the top left quarter: 20x15 of a 40x30 picture.
    QPainter(&image).fillRect(0, 0, w / 2, h / 2, QColor(0xf2, 0xa1, 0x3c));
    image.save(path, "PNG");
    return path;
}

// Truncating replaces the whole content, which is how the tests turn a stored picture into bytes
// that no longer read as one.
void write_bytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// Clicks a button of the next message box: 0 Discard Changes, 1 Continue
// Editing.
void answer_box(int button)
{
    // Only arms the answer. Call it before the click that opens the box, because that click does
    // not return until the box is closed.
    when_shown<TMsgBoxForm>([button](TMsgBoxForm *box) {
        EXPECT_EQ(box->get_caption(), QStringLiteral("Footnote"));
        // A failed ASSERT leaves the lambda here, before at() could be asked for a button that
        // does not exist.
        ASSERT_EQ(box->box_buttons().size(), 2);
        EXPECT_EQ(box->box_buttons().at(0)->Caption(), QStringLiteral("Discard Changes"));
        EXPECT_EQ(box->box_buttons().at(1)->Caption(), QStringLiteral("Continue Editing"));
        box->box_buttons().at(button)->click();
    });
}

// Gives each test a fresh library, a temporary folder and a dialog that is not yet shown.
// Addresses the dialog would open on the desktop are collected in "opened" instead.
class FootnoteFormTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        init_option();
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // without its folder. TearDown still runs, with form null.
        ASSERT_TRUE(files.isValid());
        // The third function opens an address; here it only records it. The second, null here, is
        // the one that asks for a file name to save under, and the image menu test fills it in.
        set_footnote_desktop({nullptr, nullptr, [this](const QUrl &url) { opened << url.toString(); }});
        form.reset(TkqBaseForm::Create<TAddFootnoteForm>(nullptr));
    }
    void TearDown() override
    {
        // The dialog goes first, while the library, the attachment store and the options it was
        // built on still exist. Events its destruction left behind are then handled before those
        // are taken down.
        form.reset();
        QCoreApplication::processEvents();
        set_footnote_desktop({});
        set_footnote_local_sheet_source({});
        set_tick_source(nullptr);
        finalize_attachments();
        // The theme is shared by the whole program, and the screenshot test ends on "dark"; later
        // tests must start from "light".
        colors().set_theme_silently(QStringLiteral("light"));
        free_option();
        LibraryTest::TearDown();
    }
    QString file(const QString &name) const { return files.filePath(name); }
    // The nth image item of the document, counted from 0, or null when there are fewer.
    TkqImageItem *image(int nth = 0) const
    {
        const RtDocument &doc = form->editor()->document();
        // The cast is tested before nth is lowered, so links and other items do not count. With a
        // link, an image and an image, image(1) passes the first image as nth goes from 1 to 0 and
        // returns the second.
        for (int i = 0; i < doc.item_count(); ++i)
            if (auto *c = qobject_cast<TkqImageItem *>(doc.item_control(i)); c && nth-- == 0)
                return c;
        return nullptr;
    }

    QTemporaryDir files;
    QStringList opened;
    std::unique_ptr<TAddFootnoteForm> form;
};

TEST_F(FootnoteFormTest, ModalAnswers)
{
    // One modal run: the starting text, what the user does in the dialog, and what
    // show_add_footnote_dialog() must answer. The result is compared only when the answer is true.
    struct Case {
        const char *name;
        QString text;
        std::function<void(TAddFootnoteForm *)> act;
        bool answer;
        QString result;
    };
    auto ok = [](TAddFootnoteForm *f) { f->btn_done()->click(); };
    // Done answers false when nothing changed, with one exception: an empty footnote confirmed as
    // empty answers true. A cleared text also answers true with an empty result, so the caller
    // must look at the answer, not only at the text.
    const Case cases[] = {
        {"empty insert", QString(), ok, true, QString()},
        {"unchanged", QStringLiteral("note **b**"), ok, false, QString()},
        {"cleared",
         QStringLiteral("note"),
         [](TAddFootnoteForm *f) {
             f->editor()->sel_all();
             f->editor()->del_sel();
             f->btn_done()->click();
         },
         true,
         QString()},
        {"edited",
         QStringLiteral("note"),
         [](TAddFootnoteForm *f) {
             // Positions count from 1 and lie before a character: in "note", 5 is the end, so the
             // "s" gives "notes", and 1 is the start, so "a " gives "a note".
             f->editor()->set_sel_bounds(5, 5);
             f->editor()->insert_text(QStringLiteral("s"));
             f->btn_done()->click();
         },
         true,
         QStringLiteral("notes")},
        {"cancel", QStringLiteral("note"), [](TAddFootnoteForm *f) { f->btn_cancel()->click(); }, false, QString()},
        // Cancel after an edit asks first: Continue Editing keeps the
        // dialog, Discard Changes closes it.
        {"cancel after an edit, continue editing",
         QStringLiteral("note"),
         [](TAddFootnoteForm *f) {
             f->editor()->set_sel_bounds(1, 1);
             f->editor()->insert_text(QStringLiteral("a "));
             // Armed before Cancel is clicked, since the click waits for the box. Done afterwards
             // proves that Continue Editing kept the edit as well as the dialog.
             answer_box(1);
             f->btn_cancel()->click();
             EXPECT_TRUE(f->isVisible());
             f->btn_done()->click();
         },
         true,
         QStringLiteral("a note")},
        {"cancel after an edit, discard",
         QStringLiteral("note"),
         [](TAddFootnoteForm *f) {
             f->editor()->set_sel_bounds(1, 1);
             f->editor()->insert_text(QStringLiteral("a "));
             answer_box(0);
             f->btn_cancel()->click();
         },
         false,
         QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Registered before the dialog is opened, because the call below blocks until the dialog
        // closes. That is also why capturing c by reference is sound.
        when_shown<TAddFootnoteForm>([&c](TAddFootnoteForm *f) {
            EXPECT_TRUE(is_editor_dialog(f));
            EXPECT_EQ(f->get_caption(), QStringLiteral("Footnote"));
            c.act(f);
        });
        // Starts as a text no case expects, so a case with an empty result passes only if the
        // dialog really wrote it.
        QString result = QStringLiteral("untouched");
        EXPECT_EQ(show_add_footnote_dialog(c.text, result, false, nullptr), c.answer);
        if (c.answer) {
            EXPECT_EQ(result, c.result);
        }
    }
}

TEST_F(FootnoteFormTest, DroppedFilesInsertOnlyPictures)
{
    form->init_with(QString(), false);
    write_bytes(file(QStringLiteral("notes.txt")), "text");
    write_png(file(QStringLiteral("Pic.PNG")), 40, 30);
    EXPECT_FALSE(form->drop_files({file(QStringLiteral("notes.txt"))}));
    EXPECT_TRUE(form->editor()->get_content().isEmpty());

    // One picture in the list is enough for true, and the text file beside it is skipped. The
    // upper-case "PNG" must count as a picture too.
    EXPECT_TRUE(form->drop_files({file(QStringLiteral("notes.txt")), file(QStringLiteral("Pic.PNG"))}));
    TkqImageItem *ctrl = image();
    ASSERT_TRUE(ctrl);
    EXPECT_EQ(image(1), nullptr);
    EXPECT_FALSE(attachments().get_attachment_filename(ctrl->key(), false).isEmpty());
    // The markup holds the store's key, the original name with its case kept, and the size in
    // pixels: "?Pic.PNG?40x30" after the key.
    static const QRegularExpression shape(QStringLiteral("^!\\[img:\\S{32,}\\?Pic\\.PNG\\?40x30\\]$"));
    EXPECT_TRUE(shape.match(form->editor()->get_content()).hasMatch()) << form->editor()->get_content().toStdString();

    // The picture loads; its file answers get_image_size.
    QImage picture;
    int status = -5, progress = -5, w = 0, h = 0;
    EXPECT_TRUE(
        form->load_image(ctrl->key(), ctrl->original_name(), QStringLiteral("original"), picture, status, progress));
    EXPECT_EQ(picture.size(), QSize(40, 30));
    EXPECT_TRUE(form->get_image_size(ctrl->key(), w, h));
    EXPECT_EQ(QSize(w, h), QSize(40, 30));
}

TEST_F(FootnoteFormTest, UnreadableOriginalIsKeptAndPreviewIsRebuilt)
{
    form->init_with(QString(), false);
    ASSERT_TRUE(form->drop_files(
        {write_png(file(QStringLiteral("a.png")), 64, 48), write_png(file(QStringLiteral("b.png")), 64, 48)}));
    // Both files hold the same pixels, yet they need separate keys here: spoiling the original of
    // b must leave that of a readable.
    const QString good = image(0)->key(), bad = image(1)->key();
    const QString original = attachments().get_attachment_filename(bad, false);
    // Confirms that the original is there beforehand; otherwise the later check that it was kept
    // would prove nothing.
    ASSERT_TRUE(QFileInfo(original).isFile());

    // The original turned unreadable (a broken upload, or the user's file):
    // missing, never deleted.
    write_bytes(original, QByteArray(100, 'x'));
    QImage picture;
    int status = 0, progress = 0;
    EXPECT_FALSE(form->load_image(bad, QStringLiteral("b.png"), QStringLiteral("original"), picture, status, progress));
    EXPECT_EQ(status, int(IMAGE_STATUS_MISSING));
    EXPECT_TRUE(QFileInfo(original).isFile());

    // A broken preview is thrown away: the store makes it again.
    const QString preview = attachments().get_preview_filename(good, QStringLiteral("small"));
    ASSERT_TRUE(QFileInfo(preview).isFile());
    write_bytes(preview, QByteArray(100, 'x'));
    // The load that meets the broken preview fails and removes the file; only the next load gets a
    // new one, made from the intact original. An original has no such source, which is why it is
    // reported missing and kept.
    EXPECT_FALSE(form->load_image(good, QStringLiteral("a.png"), QStringLiteral("small"), picture, status, progress));
    EXPECT_FALSE(QFileInfo(preview).exists());
    EXPECT_TRUE(form->load_image(good, QStringLiteral("a.png"), QStringLiteral("small"), picture, status, progress));

    // Only a picture that reads is handed to the desktop.
    form->open_attachment(bad);
    EXPECT_TRUE(opened.isEmpty());
    form->open_attachment(good);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.first().startsWith(QLatin1String("file:")));
}

TEST_F(FootnoteFormTest, PastedPictureGoesToTheStoreOrTheLocalSheetsMediaFolder)
{
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    // The second argument says whether the dialog belongs to the main window. Only then does the
    // local-folder sheet set further down decide where pictures go; with none set, they go to the
    // store.
    form->init_with(QString(), true);
    int w = 0, h = 0;
    QString key;
    // Width, key and height are all filled in by the call, in that order, with the key between the
    // two numbers.
    form->save_pasted_image(picture, w, key, h);
    ASSERT_FALSE(key.isEmpty());
    EXPECT_EQ(QSize(w, h), QSize(30, 20));
    EXPECT_FALSE(attachments().get_attachment_filename(key, false).isEmpty());

    // The main window edits a local-folder sheet: its media folder.
    QTemporaryDir work;
    auto sheet = std::make_unique<TkqExternalSheet>(
        file(QStringLiteral("local.md")), work.path(), 0, 0, 0, 0.0, 0.0, false, false, false);
    // The lambda refers to the local variable "sheet", so the source is cleared at the end of the
    // test, before the sheet is destroyed.
    set_footnote_local_sheet_source([&sheet] { return sheet.get(); });
    QMimeData mime;
    mime.setImageData(picture);
    // Pastes through the editor rather than calling save_pasted_image(), so the markup it inserts
    // is covered as well.
    form->editor()->paste_mime(&mime);
    const QString content = form->editor()->get_content();
    // In the media folder the key is itself a file name, 32 hexadecimal digits and ".jpg", and the
    // name part has the same form, since a pasted picture has no name of its own.
    static const QRegularExpression shape(
        QStringLiteral("!\\[img:([0-9a-f]{32}\\.jpg)\\?[0-9a-f]{32}\\.jpg\\?30x20\\]"));
    const QRegularExpressionMatch m = shape.match(content);
    ASSERT_TRUE(m.hasMatch()) << content.toStdString();
    const QString local_key = m.captured(1);
    EXPECT_TRUE(QFileInfo(sheet->media_dir() + local_key).isFile());
    EXPECT_TRUE(attachments().get_attachment_filename(local_key, false).isEmpty());

    // A dialog of another window stores into the attachment store as before.
    form->init_with(QString(), false);
    // The local sheet is still set at this point; the false given to init_with() alone must keep
    // the picture out of its media folder.
    form->save_pasted_image(picture, w, key, h);
    EXPECT_FALSE(key.endsWith(QLatin1String(".jpg")) && QFileInfo(sheet->media_dir() + key).isFile());
    set_footnote_local_sheet_source({});
}

TEST_F(FootnoteFormTest, InsertMenuOpensLaterAndIsNotReopenedByTheClosingClick)
{
    FootnoteClock clock;
    set_tick_source(&clock);
    form->show();
    form->insert_clicked();
    // The menu is due 100 ms after the click. At 99 the events are run for a while to give a menu
    // that comes too early the chance to show; one more millisecond must open it.
    clock.ms += 99;
    run_events_for(30);
    EXPECT_FALSE(form->showing_insert_menu());
    clock.ms += 1;
    ASSERT_TRUE(run_events_until([&] { return form->showing_insert_menu(); }));
    EXPECT_TRUE(form->menu_insert()->isVisible());

    // The click on Insert that closes the menu does not open it again.
    form->menu_insert()->hide();
    // With the clock at 80100 the menu closes and the same click reaches Insert. At 80250
    // showing_insert_menu() is still true although the menu is hidden, which is what blocks the
    // reopening; by 80300 it has dropped, and the menu must still be closed.
    form->insert_clicked();
    clock.ms += 150;
    run_events_for(30);
    EXPECT_TRUE(form->showing_insert_menu());
    EXPECT_FALSE(form->menu_insert()->isVisible());
    clock.ms += 50;
    ASSERT_TRUE(run_events_until([&] { return !form->showing_insert_menu(); }));
    EXPECT_FALSE(form->menu_insert()->isVisible());
    form->hide();
}

TEST(FootnoteOpenLink, OnlyWebAndMailAddresses)
{
    struct Case {
        QString url;
        QString opened;
        QString caption; // '' when the item is hidden
    };
    // The address is opened as typed, spaces and capitals included, while the caption is tidied:
    // scheme and host in lower case, the path cut to "...", a mail address trimmed. A bare address
    // gains "mailto:", but only with text on both sides of the "@" and no space.
    const Case cases[] = {
        {QStringLiteral("https://example.com/a/b?c=1"),
         QStringLiteral("https://example.com/a/b?c=1"),
         QStringLiteral("Open Link: https://example.com/...")},
        {QStringLiteral("HTTP://Example.com"),
         QStringLiteral("HTTP://Example.com"),
         QStringLiteral("Open Link: http://example.com/...")},
        {QStringLiteral("mailto: someone@example.com "),
         QStringLiteral("mailto: someone@example.com "),
         QStringLiteral("Open Link: someone@example.com")},
        {QStringLiteral("name@host.org"),
         QStringLiteral("mailto:name@host.org"),
         QStringLiteral("Open Link: name@host.org")},
        {QStringLiteral("@host.org"), QString(), QString()},
        {QStringLiteral("name@"), QString(), QString()},
        {QStringLiteral("a b@c"), QString(), QString()},
        {QStringLiteral("file:///etc/passwd"), QString(), QString()},
        {QStringLiteral("javascript:alert(1)"), QString(), QString()},
        {QStringLiteral("/usr/bin/tool"), QString(), QString()},
    };
    // This test does not use the fixture, so it sets up the options and frees them itself.
    init_option();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        EXPECT_EQ(footnote_openable_url(c.url), c.opened);
        EXPECT_EQ(footnote_open_link_caption(c.url), c.caption);
    }
    free_option();
}

TEST_F(FootnoteFormTest, LinkMenuShowsOpenLinkOnlyForOpenableAddresses)
{
    // The two links stand side by side with no text between them, so they are items 0 and 1 of the
    // document.
    form->init_with(link_markup(QStringLiteral("site"), QStringLiteral("javascript:alert(1)"), QString()) +
                        link_markup(QStringLiteral("mail"), QStringLiteral("x@y.org"), QString()),
                    false);
    const RtDocument &doc = form->editor()->document();
    auto *bad = qobject_cast<TkqLinkItem *>(doc.item_control(0));
    auto *mail = qobject_cast<TkqLinkItem *>(doc.item_control(1));
    ASSERT_TRUE(bad && mail);
    form->popup_link_menu(bad, 10, 10);
    // This asks the menu's action, not the screen, whether it is offered. The menu is hidden
    // before the next popup so that each link is judged on its own.
    EXPECT_FALSE(form->menu_link_open()->isVisible());
    form->menu_link()->hide();
    form->popup_link_menu(mail, 10, 10);
    EXPECT_TRUE(form->menu_link_open()->isVisible());
    form->menu_link_open()->trigger();
    EXPECT_EQ(opened, QStringList{QStringLiteral("mailto:x@y.org")});
    form->menu_link()->hide();
}

TEST_F(FootnoteFormTest, ImageMenuSavesACopyAndShowsItInTheFileManager)
{
    form->init_with(QString(), false);
    ASSERT_TRUE(form->drop_files({write_png(file(QStringLiteral("photo.png")), 32, 24)}));
    TkqImageItem *ctrl = image();
    QString proposed;
    // Stands in for the save dialog: notes the name it was offered and answers with a path that
    // has no extension, so that the dialog has to add one.
    set_footnote_desktop({nullptr,
                          [&proposed, this](QWidget *, const QString &name, const QString &) {
                              proposed = name;
                              return file(QStringLiteral("copy"));
                          },
                          [this](const QUrl &url) { opened << url.toString(); }});
    QStringList revealed;
    set_file_reveal_handler([&revealed](const QString &path) { revealed << path; });
    form->popup_image_menu(ctrl, QStringLiteral("small"), 10, 10);
    EXPECT_TRUE(form->menu_image_save()->isVisible());
    form->menu_image_save()->trigger();
    form->menu_image()->hide();
    // The handler writes to the local list "revealed", so it is removed before that list goes out
    // of scope.
    set_file_reveal_handler({});
    EXPECT_EQ(proposed, QStringLiteral("photo.png"));
    // The extension of the original name is added; the copy is the picture.
    const QString saved = file(QStringLiteral("copy.png"));
    EXPECT_EQ(revealed, QStringList{QFileInfo(saved).absoluteFilePath()});
    EXPECT_EQ(QImage(saved).size(), QSize(32, 24));

    // A missing picture offers only Delete.
    ctrl->set_status(IMAGE_STATUS_MISSING);
    form->popup_image_menu(ctrl, QStringLiteral("small"), 10, 10);
    EXPECT_FALSE(form->menu_image_save()->isVisible());
    EXPECT_FALSE(form->menu_image_open()->isVisible());
    form->menu_image()->hide();
}

TEST_F(FootnoteFormTest, KeysInsertALinkAndMoveToInsert)
{
    form->init_with(QStringLiteral("see here"), false);
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->editor()->setFocus();
    // "see " takes positions 1 to 4, so 5 to 9 selects exactly "here", up to the end of the text.
    form->editor()->set_sel_bounds(5, 9);
    // Ctrl+K: the link dialog with the selected text; its answer replaces
    // the selection.
    when_shown<TAddLinkForm>([](TAddLinkForm *link) {
        EXPECT_EQ(link->edt_text()->get_content(), QStringLiteral("here"));
        EXPECT_TRUE(is_editor_dialog(link));
        link->init_with(QStringLiteral("here"), QStringLiteral("https://x.org"), QString());
        link->btn_done()->click();
    });
    QTest::keyClick(form->editor(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(form->editor()->get_content(),
              QStringLiteral("see ") + link_markup(QStringLiteral("here"), QStringLiteral("https://x.org"), QString()));
    // The link dialog took the activation with it. Without an active window the editor would not
    // get the focus, and the Tab check would fail for the wrong reason.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->editor()->setFocus();
    QTest::keyClick(form->editor(), Qt::Key_Tab);
    EXPECT_TRUE(form->btn_insert()->hasFocus());
    form->hide();
}

TEST_F(FootnoteFormTest, HubMessages)
{
    form->init_with(QString(), false);
    ASSERT_TRUE(form->drop_files({write_png(file(QStringLiteral("a.png")), 20, 20)}));
    const QString key = image()->key();
    messages().post_message(MSG_ATTACHMENT_MISSING, {{QStringLiteral("key"), key}});
    // A posted message is delivered by the event loop, not by the post itself, so the status is
    // awaited. The item is looked up again at each turn.
    ASSERT_TRUE(run_events_until([&] { return image()->status() == IMAGE_STATUS_MISSING; }));

    // The store's refusals show as error boxes captioned with the program.
    bool shown = false;
    when_shown<TMsgBoxForm>([&shown](TMsgBoxForm *box) {
        shown = true;
        EXPECT_EQ(box->get_caption(), QStringLiteral("Nivra"));
        ASSERT_EQ(box->box_buttons().size(), 1);
        box->box_buttons().first()->click();
    });
    // The box opens only once events run. The handler sets "shown" before its own checks, so a
    // wrong number of buttons is reported there and not as a box that never came.
    messages().post_message(MSG_SPACE_FULL);
    EXPECT_TRUE(run_events_until([&] { return shown; }));
}

// build/editor_views/screenshots/footnote_dialog_{light,dark}.png
TEST_F(FootnoteFormTest, Screenshots)
{
    register_image_resources();
    write_png(file(QStringLiteral("chart.png")), 120, 80);
    const QString folder = QStringLiteral(NIVRA_EDITOR_VIEWS_OUT_DIR) + "/screenshots";
    QDir().mkpath(folder);
    for (const char *theme : {"light", "dark"}) {
        // The theme is set before the dialog is built anew, so nothing is carried over from the
        // one drawn in the other theme.
        colors().set_theme_silently(QString::fromLatin1(theme));
        form.reset(TkqBaseForm::Create<TAddFootnoteForm>(nullptr));
        form->set_caption(QStringLiteral("Footnote"));
        form->init_with(
            QStringLiteral("See **the survey** of 2024, `table 3` and ") +
                link_markup(QStringLiteral("the source"), QStringLiteral("https://example.com"), QString()) +
                QStringLiteral(".\nA chart: "),
            false);
        form->drop_files({file(QStringLiteral("chart.png"))});
        form->theme_changed();
        form->show();
        QCoreApplication::processEvents();
        // Checks only that the picture could be written; how the dialog looks is left to whoever
        // opens the file.
        EXPECT_TRUE(form->grab().toImage().save(folder + "/footnote_dialog_" + theme + ".png"));
    }
}

} // namespace add_footnote_form_test
