// The table dialog with our real table page in the browser engine,
// off screen: hostile cell text round-trips and stays text, typed keys and
// page edits come back, the bridge (copy, paste, cancel) and its refusals,
// the close query, a page that never answers, and the screenshots.

#include "core/fonts.h"
#include "editor_views/table/add_table_form.h"
#include "editor_views/type_ahead.h"

#include "core/clipboard.h"
#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "editor_views/editor_dialog_marker.h"
#include "library/table.h"
#include "ui/base_form.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/msg_box.h"
#include "ui/web/tests/page_script.h"
#include "ui/web/web_page.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace table_dialog_test {

// The result is false when the time runs out, so callers wrap it in EXPECT_TRUE or ASSERT_TRUE.
// The 20-second default leaves room for an engine start and a page load.
bool wait_until(const std::function<bool()> &pred, int ms = 20000)
{
    return run_events_until(pred, ms);
}

// For checks that something does not happen: there is no condition to wait for, so events simply
// run for a fixed time.
void run_loop_for(int ms)
{
    run_events_for(ms);
}

// The first row sets the column count, so the list needs at least one row and the rows should be
// equally long. {{"a","b"},{"c","d"}} becomes a 2 x 2 table.
QString table_text_of(const QList<QStringList> &cells, bool header_row = false)
{
    TkqTable t;
    t.set_size(int(cells.size()), int(cells.first().size()));
    for (int r = 0; r < cells.size(); ++r)
        for (int c = 0; c < cells[r].size(); ++c)
            t.set_cell(r, c, cells[r][c]);
    t.set_has_row_header(header_row);
    return t.get_table_text();
}

// Reads table text back into rows of strings, the reverse of table_text_of. Tests compare cells
// this way and don't depend on how the table text is laid out; header flags are not part of the
// result.
QList<QStringList> cells_of(const QString &table_text)
{
    const TkqTable t(table_text);
    QList<QStringList> out;
    for (int r = 0; r < t.row_count(); ++r) {
        QStringList row;
        for (int c = 0; c < t.col_count(); ++c)
            row << t.get_cell(r, c);
        out << row;
    }
    return out;
}

// Runs the step once a shown table dialog's page has loaded, inside its
// modal loop.
void when_page_ready(const std::function<void(TAddTableForm *)> &step)
{
    // The timer has no parent and frees itself once it has found its form. It is armed before the
    // dialog's exec, which blocks its caller; the ticks then arrive through the modal loop.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *form = dynamic_cast<TAddTableForm *>(w);
            // Both conditions count: a page can have loaded while its view is still hidden, and
            // keys sent to a hidden view would be lost.
            if (form && form->isVisible() && form->page_loaded() && form->view() && form->view()->isVisible()) {
                // Stopped before the step runs, because steps spin events themselves while
                // waiting; a live timer would find the same form again and start the step a second
                // time.
                timer->stop();
                timer->deleteLater();
                step(form);
                return;
            }
        }
    });
    timer->start();
}

// Clicks a button of the next message box: 0 Discard Changes, 1 Continue
// Editing.
void answer_box(int button, bool *asked)
{
    // Arm this before sending the key that raises the box, so that the poll is already running in
    // whichever loop then spins.
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, button, asked] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = dynamic_cast<TMsgBoxForm *>(w);
            if (box && box->isVisible()) {
                timer->stop();
                timer->deleteLater();
                *asked = true;
                // The caption and both button labels are checked at each answer, so a reordered
                // box fails here and is not silently answered with the wrong button.
                EXPECT_EQ(box->get_caption(), QStringLiteral("Table"));
                EXPECT_EQ(box->box_buttons().at(0)->Caption(), QStringLiteral("Discard Changes"));
                EXPECT_EQ(box->box_buttons().at(1)->Caption(), QStringLiteral("Continue Editing"));
                box->box_buttons().at(button)->click();
                return;
            }
        }
    });
    timer->start();
}

void key(QWebEngineView *view, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // The web view takes its input through an inner widget of the engine, its focus proxy; key
    // events sent to the view itself would not reach the page.
    QTest::keyClick(view->focusProxy(), k, mods);
}

// Types into the focused cell the way a user's keys would.
void type_text(QWebEngineView *view, const QString &text)
{
    QTest::keyClicks(view->focusProxy(), text);
}

// The values come in document order, row after row, so cell (r, c) of a table with n columns is
// entry r * n + c. In a 3 x 3 table, cell (1, 1) is entry 4.
const QString kCellValues =
    QStringLiteral("Array.from(document.querySelectorAll('textarea')).map(function(t){return t.value;})");

// Gives each test fresh options, the image resources, the message box, the light theme and an
// empty clipboard. Tests either show the dialog through open() and question its page with run(),
// or drive a modal one through when_page_ready().
class TableDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        init_option();
        register_image_resources();
        register_msg_box();
        colors().set_theme_silently(QStringLiteral("light"));
        // Text left by an earlier test could otherwise satisfy a wait for a copy before the copy
        // has happened.
        QGuiApplication::clipboard()->clear();
        // Answers come late on a loaded machine; the one-second wait itself
        // is tested on its own.
        TAddTableForm::set_default_query_timeout_ms(15000);
    }
    void TearDown() override
    {
        // The dialog goes first, while the message box and the options it may use still exist; the
        // events it leaves behind run before those are taken down.
        form.reset();
        QCoreApplication::processEvents();
        // The default wait is static and outlives the fixture, so it is put back for whatever runs
        // next in the process.
        TAddTableForm::set_default_query_timeout_ms(TAddTableForm::kQueryTimeoutMs);
        unregister_msg_box();
        colors().set_theme_silently(QStringLiteral("light"));
        free_option();
    }

    // A dialog shown without its modal loop, once its page has loaded and
    // its view shows.
    TAddTableForm *open(const QString &table_text, int row = -1, int col = -1)
    {
        // Replaces the previous dialog, so a pointer returned by an earlier open() is dead after
        // this.
        form.reset(TkqBaseForm::Create<TAddTableForm>(nullptr));
        form->set_caption(QStringLiteral("Table"));
        // The table and the cell are handed over before the form is shown. A row and column of -1
        // ask for no particular cell.
        form->init_with(table_text, row, col);
        form->show();
        form->activateWindow();
        EXPECT_TRUE(wait_until([&] { return form->page_loaded() && form->view()->isVisible(); }));
        form->view()->setFocus();
        QApplication::setActiveWindow(form.get());
        // The page has the focus once a cell reports it; keys sent before
        // that go nowhere. A cell asked for takes it a moment later.
        wait_until([&] { return page_script_result(form->page(), "document.hasFocus()").toBool(); }, 3000);
        // Document focus alone doesn't mean that a cell has the caret. When a cell was asked for,
        // typing has to wait until a textarea is the active element.
        if (row >= 0 && col >= 0) {
            EXPECT_TRUE(wait_until([&] {
                return page_script_result(form->page(), "document.activeElement.tagName").toString() ==
                       QLatin1String("TEXTAREA");
            }));
        }
        return form.get();
    }
    // Needs a live form whose page has loaded: call open() first, or wait for the page as the
    // tests that show the form themselves do.
    QVariant run(const QString &script) { return page_script_result(form->page(), script); }

    std::unique_ptr<TAddTableForm> form;
};

TEST_F(TableDialogTest, HostileCellsRoundTripAsText)
{
    // Each cell aims at one layer the text passes through: template string marks, JSON escapes,
    // HTML tags and comments, characters outside ASCII and a line break inside a cell.
    const QList<QStringList> cells = {
        {QStringLiteral("back`tick"), QStringLiteral("back\\slash"), QStringLiteral("\"double\" 'single'")},
        {QStringLiteral("${x}"), QStringLiteral("</script><script>window.pwned=1</script>"), QStringLiteral("<!--")},
        {QStringLiteral("表格中文"), QStringLiteral("emoji 😀"), QStringLiteral("two\nlines")},
    };
    const QString table_text = table_text_of(cells);
    open(table_text);
    // Had the cell with the script tags been parsed as markup, its script would have set
    // window.pwned and the document would hold more than its own single script element.
    EXPECT_EQ(run("typeof window.pwned").toString(), QStringLiteral("undefined"));
    EXPECT_EQ(run("document.querySelectorAll('script').length").toInt(), 1);
    // Appending a row adds its strings one by one, which flattens the 3 x 3 list into the nine
    // values kCellValues returns.
    QStringList expected;
    for (const QStringList &row : cells)
        expected << row;
    EXPECT_EQ(run(kCellValues).toStringList(), expected);
    // Untouched, the page hands back the document it was given.
    EXPECT_TRUE(table_json_equal(form->query_table_data(), form->original_text()));
    // The comparison is on the full table text, not just the cells, so a round trip without edits
    // must not change its formatting either.
    EXPECT_EQ(form->get_text(), table_text);
    // The page file went once the page had loaded.
    EXPECT_TRUE(form->html_file().isEmpty());
}

TEST_F(TableDialogTest, OkOnUnchangedTableGivesFalse)
{
    const QString table_text = table_text_of({{"a", "b"}, {"c", "d"}}, true);
    when_page_ready([](TAddTableForm *f) { f->btn_done()->click(); });
    // A value that must vanish: it shows that the call clears the result on false and doesn't
    // merely leave it alone.
    QString result = QStringLiteral("stale");
    EXPECT_FALSE(show_add_table_dialog(table_text, 0, 1, result, nullptr));
    EXPECT_TRUE(result.isEmpty());
}

TEST_F(TableDialogTest, NewTableStartsFromThreeByThree)
{
    // Empty table text stands for a new table; the page then supplies nine empty cells, which must
    // match default_table_json() as JSON.
    open(QString());
    EXPECT_EQ(run(kCellValues).toStringList().size(), 9);
    EXPECT_TRUE(table_json_equal(form->query_table_data(), default_table_json()));
    EXPECT_EQ(cells_of(form->get_text()), (QList<QStringList>{{"", "", ""}, {"", "", ""}, {"", "", ""}}));
    EXPECT_TRUE(is_editor_dialog(form.get()));
}

TEST_F(TableDialogTest, TypedKeysChangeExactlyThatCell)
{
    const QList<QStringList> cells = {{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}};
    open(table_text_of(cells), 2, 1);
    EXPECT_EQ(run("document.activeElement.dataset.r + ',' + document.activeElement.dataset.c").toString(),
              QStringLiteral("2,1"));
    // The caret stands behind the existing "h", so typed text is appended: "xy", Return and "z"
    // turn the cell into "hxy" and "z" on two lines.
    EXPECT_EQ(run("document.activeElement.selectionStart").toInt(), 1);
    type_text(form->view(), QStringLiteral("xy"));
    key(form->view(), Qt::Key_Return);
    type_text(form->view(), QStringLiteral("z"));
    // Arrows and Tab move between cells.
    key(form->view(), Qt::Key_Up);
    // Two presses for one row: the cell now has two lines, so one Up is spent inside it and the
    // other moves to cell (1, 1), where "1" makes "e1". Tab then goes to (1, 2), where "2" makes
    // "f2".
    key(form->view(), Qt::Key_Up);
    type_text(form->view(), QStringLiteral("1"));
    key(form->view(), Qt::Key_Tab);
    type_text(form->view(), QStringLiteral("2"));
    // Keys reach the page asynchronously. Once the last one typed shows in its cell, the earlier
    // ones have arrived too, and the table can be read.
    ASSERT_TRUE(wait_until([&] { return run("document.activeElement.value").toString() == QLatin1String("f2"); }));
    QList<QStringList> expected = cells;
    expected[2][1] = QStringLiteral("hxy\nz");
    expected[1][1] = QStringLiteral("e1");
    expected[1][2] = QStringLiteral("f2");
    EXPECT_EQ(cells_of(form->get_text()), expected);
}

TEST_F(TableDialogTest, KeysTypedAsTheDialogOpensReachTheirCellsAcrossTab)
{
    // Must be installed before the form is shown, as the typing below starts before there is a
    // page to receive it.
    type_ahead().install();
    form.reset(TkqBaseForm::Create<TAddTableForm>(nullptr));
    form->set_caption(QStringLiteral("Table"));
    form->init_with(QString(), -1, -1);
    form->show();
    form->activateWindow();
    QApplication::setActiveWindow(form.get());
    // Typed at once: the page has neither loaded nor shown yet.
    const auto type = [this](const QString &text) {
        // The focus may move while the dialog opens, so the target is looked up for each part;
        // with no focus widget yet, the keys go to the form.
        QWidget *to = QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
        if (text == QLatin1String("\t"))
            QTest::keyClick(to, Qt::Key_Tab);
        else
            QTest::keyClicks(to, text);
    };
    // Traced: "Ship" in (0, 0), Tab, "Crew" in (0, 1), two Tabs past the empty (0, 2) to (1, 0),
    // "Ada", Tab, "12" in (1, 1).
    for (const char *part : {"Ship", "\t", "Crew", "\t", "\t", "Ada", "\t", "12"})
        type(QString::fromLatin1(part));
    // No longer holding means the stored keys were passed on, not that the page has handled them,
    // hence the second wait on the cell values.
    ASSERT_TRUE(wait_until([] { return !type_ahead().holding(); }));
    const QStringList expected = {"Ship", "Crew", "", "Ada", "12", "", "", "", ""};
    EXPECT_TRUE(wait_until([&] { return run(kCellValues).toStringList() == expected; }))
        << run(kCellValues).toStringList().join('|').toStdString();
    EXPECT_EQ(cells_of(form->get_text()), (QList<QStringList>{{"Ship", "Crew", ""}, {"Ada", "12", ""}, {"", "", ""}}));
}

TEST_F(TableDialogTest, CellOutsideTableIsIgnored)
{
    // Cell (9, 9) doesn't exist in a 2 x 2 table. The caret falls back to (0, 0), which also
    // satisfies the wait for a textarea in open().
    open(table_text_of({{"a", "b"}, {"c", "d"}}), 9, 9);
    EXPECT_EQ(run("document.activeElement.dataset.r + ',' + document.activeElement.dataset.c").toString(),
              QStringLiteral("0,0"));
    EXPECT_EQ(cells_of(form->get_text()), (QList<QStringList>{{"a", "b"}, {"c", "d"}}));
}

TEST_F(TableDialogTest, ToolbarEditsRoundTrip)
{
    open(table_text_of({{"h1", "h2"}, {"a", "b"}}), 1, 1);
    const auto click = [&](const char *act) {
        run(QStringLiteral("document.querySelector('#toolbar [data-act=\"%1\"]').click()").arg(QLatin1String(act)));
    };
    click("rowBelow"); // new row 2, caret there
    // Setting value from script raises no input event, so one is sent by hand; the page would
    // otherwise not be told of the edit.
    run("var t=document.activeElement; t.value='new'; t.dispatchEvent(new Event('input',{bubbles:true}));");
    // The caret ends up in the new, empty column 1, which is why delCol further down removes that
    // column and leaves "h1" and "h2" standing.
    click("colLeft"); // a column before column 1
    click("headerRow");
    // The page answers in JSON; the static get_table_text turns it into table text, which the
    // constructor then parses.
    const TkqTable t(TkqTable::get_table_text(form->query_table_data()));
    ASSERT_EQ(t.row_count(), 3);
    ASSERT_EQ(t.col_count(), 3);
    EXPECT_TRUE(t.has_row_header());
    EXPECT_FALSE(t.has_col_header());
    EXPECT_EQ(cells_of(t.get_table_text()), (QList<QStringList>{{"h1", "", "h2"}, {"a", "", "b"}, {"", "", "new"}}));
    click("delRow");
    click("delCol");
    click("headerCol");
    const TkqTable u(TkqTable::get_table_text(form->query_table_data()));
    EXPECT_EQ(cells_of(u.get_table_text()), (QList<QStringList>{{"h1", "h2"}, {"a", "b"}}));
    EXPECT_TRUE(u.has_col_header());
    // The header row was switched on before the deletions and has to survive them, next to the
    // header column just added.
    EXPECT_TRUE(u.has_row_header());
}

TEST_F(TableDialogTest, TheToolbarAndMenuUseTheUIFaceTheCellsTheSheets)
{
    // Set before open(), so that the page is loaded with this face as the sheet font.
    option().set_font_name(QStringLiteral("Lora"));
    open(table_text_of({{"h1", "h2"}, {"a", "b"}}), 1, 1);
    const auto family = [&](const char *selector) {
        return run(QStringLiteral("getComputedStyle(document.querySelector('%1')).fontFamily")
                       .arg(QLatin1String(selector)))
            .toString()
            .remove(QLatin1Char('"'));
    };
    for (const char *ui : {"#toolbar button", "#menu"}) {
        EXPECT_TRUE(family(ui).startsWith(default_ui_font_name() + ",")) << ui << family(ui).toStdString();
        EXPECT_FALSE(family(ui).contains("Lora")) << ui;
    }
    EXPECT_TRUE(family("textarea").startsWith("Lora,")) << family("textarea").toStdString();
}

TEST_F(TableDialogTest, ACopyIsRewrittenWhenTheClipboardGetsItAfterThePageCalls)
{
    open(table_text_of({{"x"}}), 0, 0);
    // The page's call first, the engine's plain text on the clipboard after.
    const QString copied = QStringLiteral("late **mark**");
    // Calling the bridge directly fixes the order that is tested. The text is percent-encoded, so
    // its spaces and asterisks survive the trip through the address.
    form->page()->OnBridge(
        QUrl(QStringLiteral("nivra://table/copy?text=") + QString::fromLatin1(QUrl::toPercentEncoding(copied))));
    QGuiApplication::clipboard()->setText(copied);
    // The own format keeps the marks while the plain text drops them, so "late **mark**" reads
    // "late mark" in other programs.
    EXPECT_TRUE(wait_until([&] { return clipboard_own_text(QGuiApplication::clipboard()->mimeData()) == copied; }));
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->text(), QStringLiteral("late mark"));
}

TEST_F(TableDialogTest, CopyLeavesThreeFormsAndPastePrefersOwnFormat)
{
    open(table_text_of({{"one **bold**", "two"}}), 0, 0);
    // Nothing is selected here, only a caret stands in the cell, and yet the copy holds the cell's
    // whole text.
    key(form->view(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(wait_until([] {
        const QMimeData *m = QGuiApplication::clipboard()->mimeData();
        return m && !clipboard_own_text(m).isEmpty();
    }));
    const QMimeData *m = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(clipboard_own_text(m), QStringLiteral("one **bold**"));
    EXPECT_TRUE(m->hasHtml());
    EXPECT_TRUE(m->html().contains(QStringLiteral("bold")));
    EXPECT_EQ(m->text(), QStringLiteral("one bold"));

    // Paste: the own format wins over the plain text.
    set_clipboard(QStringLiteral("plain `x`"), QString(), QStringLiteral("own `x` ${y}"));
    // The caret goes behind the third letter of "two", so the pasted own text is appended: "two"
    // becomes "twoown `x` ${y}". Seeing "plain" there would mean the wrong format won.
    run("var t=document.querySelector('textarea[data-r=\"0\"][data-c=\"1\"]'); t.focus(); "
        "t.setSelectionRange(3,3);");
    key(form->view(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(wait_until([&] { return run("document.activeElement.value").toString() != QLatin1String("two"); }));
    EXPECT_EQ(cells_of(form->get_text()), (QList<QStringList>{{"one **bold**", "twoown `x` ${y}"}}));

    // Plain text alone is pasted too.
    set_clipboard(QStringLiteral("</script>"), QString(), QString());
    key(form->view(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(wait_until([&] { return run("document.activeElement.value").toString().endsWith("</script>"); }));
}

TEST_F(TableDialogTest, EscapeUnchangedClosesChangedAsks)
{
    const QString table_text = table_text_of({{"a", "b"}});
    bool asked = false;
    // Armed before exec(), which doesn't return until the dialog closes. Without an edit, Escape
    // ends it with MR_CANCEL and no box to answer.
    when_page_ready([](TAddTableForm *f) { key(f->view(), Qt::Key_Escape); });
    form.reset(TkqBaseForm::Create<TAddTableForm>(nullptr));
    form->set_caption(QStringLiteral("Table"));
    form->init_with(table_text, 0, 0);
    EXPECT_EQ(form->exec(), int(MR_CANCEL));

    // Changed: the box asks; Continue Editing keeps the dialog and the edit,
    // then Discard Changes closes it.
    form.reset(TkqBaseForm::Create<TAddTableForm>(nullptr));
    form->set_caption(QStringLiteral("Table"));
    form->init_with(table_text, 0, 1);
    QString kept;
    when_page_ready([&](TAddTableForm *f) {
        type_text(f->view(), QStringLiteral("!"));
        // Escape must not overtake the typed key: a page that still reports "b" would count as
        // unchanged and close without asking.
        EXPECT_TRUE(wait_until([&] {
            return cells_of(TkqTable::get_table_text(f->query_table_data())) == QList<QStringList>{{"a", "b!"}};
        }));
        answer_box(1, &asked);
        key(f->view(), Qt::Key_Escape);
        EXPECT_TRUE(wait_until([&] { return asked; }, 5000));
        // Gives a dialog that wrongly closes after Continue Editing the time to do so before its
        // visibility is checked.
        run_loop_for(100);
        EXPECT_TRUE(f->isVisible());
        kept = f->get_text();
        // Cleared so that the final check proves the second box appeared, not only the first.
        asked = false;
        answer_box(0, &asked);
        key(f->view(), Qt::Key_Escape);
    });
    EXPECT_EQ(form->exec(), int(MR_CANCEL));
    EXPECT_TRUE(asked);
    EXPECT_EQ(cells_of(kept), (QList<QStringList>{{"a", "b!"}}));
}

TEST_F(TableDialogTest, CaptionCloseKeepsEdits)
{
    const QString table_text = table_text_of({{"a", "b"}});
    when_page_ready([](TAddTableForm *f) {
        page_script_result(f->page(),
                           "var t=document.querySelector('textarea'); t.value='edited'; "
                           "t.dispatchEvent(new Event('input',{bubbles:true}));");
        // Queued, so the dialog ends after this step has returned to the modal loop. Closing with
        // the form's own close result hands the edit back and makes the call return true.
        QMetaObject::invokeMethod(
            f, [f] { f->done(f->close_modalresult()); }, Qt::QueuedConnection);
    });
    QString result;
    EXPECT_TRUE(show_add_table_dialog(table_text, -1, -1, result, nullptr));
    EXPECT_EQ(cells_of(result), (QList<QStringList>{{"edited", "b"}}));
}

TEST_F(TableDialogTest, SilentPageGivesNothingAfterItsWait)
{
    open(table_text_of({{"a"}}));
    // SetUp raised the wait to 15 seconds; this test measures the real one, so it is set back on
    // this form.
    form->set_query_timeout_ms(TAddTableForm::kQueryTimeoutMs);
    // The page's answers travel through console.log; with that emptied, the query gets no reply
    // and has to run out of time.
    run("console.log = function () {};");
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(form->query_table_data().isEmpty());
    // A little under the full wait, to allow for timer rounding while still catching a query that
    // gives up at once.
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_TRUE(form->get_text().isEmpty());
}

TEST_F(TableDialogTest, NavigationAwayIsRefused)
{
    open(table_text_of({{"a"}}));
    const QUrl before = form->page()->url();
    // Refusals are compared with a count taken beforehand, since loading the page may already have
    // added some.
    const int refused = form->page()->refused_count();
    run("location.href = 'https://example.com/';");
    ASSERT_TRUE(wait_until([&] { return form->page()->refused_count() > refused; }));
    EXPECT_TRUE(run("window.open('file:///etc/passwd') === null").toBool());
    run_loop_for(100);
    // The address must be unchanged and the table still readable: a refused navigation leaves the
    // page working.
    EXPECT_EQ(form->page()->url(), before);
    EXPECT_EQ(cells_of(form->get_text()), (QList<QStringList>{{"a"}}));
}

TEST(WebPageHost, BridgeOnlyFromMainFrame)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("frames.html");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The inner frame tries the cancel bridge address as soon as it loads; the attempt must show
    // up as a refusal and not as a bridge call.
    f.write("<!DOCTYPE html><body><iframe srcdoc=\"<script>location.href='nivra://table/cancel'</script>\">"
            "</iframe></body>");
    f.close();
    TkqWebPage page;
    QStringList bridged;
    page.OnBridge = [&](const QUrl &url) { bridged << url.toString(); };
    page.load_page(QUrl::fromLocalFile(file));
    ASSERT_TRUE(wait_until([&] { return page.refused_count() > 0; }));
    // The same scheme from the main frame does pass. The final list holds this one address alone,
    // so the frame's cancel never came through.
    page_script_result(&page, "location.href = 'nivra://table/copy';");
    ASSERT_TRUE(wait_until([&] { return !bridged.isEmpty(); }));
    run_loop_for(100);
    EXPECT_EQ(bridged, QStringList{QStringLiteral("nivra://table/copy")});
}

// build/editor_views/screenshots/table_dialog_{light,dark}.png
TEST_F(TableDialogTest, Screenshots)
{
    const QString folder = QStringLiteral(NIVRA_TABLE_OUT_DIR);
    QDir().mkpath(folder);
    const QString table_text = table_text_of({{"Month", "Words", "Notes"},
                                              {"January", "12,400", "Outline done"},
                                              {"February", "18,950", "Draft of part one\nrevised twice"},
                                              {"March", "9,300", "Research trip"}},
                                             true);
    for (const char *theme : {"light", "dark"}) {
        // The theme is switched before open(), so the dialog and its page are both built in it.
        colors().set_theme_silently(QString::fromLatin1(theme));
        open(table_text, 1, 1);
        form->theme_changed();
        run_loop_for(300);
        QImage shot = form->grab().toImage();
        // The page draws itself off the widget tree: painted in at its place.
        const QImage page = form->view()->grab().toImage();
        // The temporary painter ends with this statement, so the image is complete and no longer
        // being painted on when it is saved.
        QPainter(&shot).drawImage(form->view()->geometry().topLeft(), page);
        EXPECT_TRUE(shot.save(folder + "/table_dialog_" + theme + ".png"));
        // Closed before the next round changes the theme, so no old dialog is alive during the
        // switch.
        form.reset();
    }
}

} // namespace table_dialog_test
