/*
 * Tests the statistics window, which counts words away from the caller and shows the result later.
 * A test therefore starts a count with update_statistics and runs events until the label has the
 * expected text. The StatisticsForm fixture gives the navigation manager a small shell and gets
 * the window back from it, so the shell must be set first and outlive the manager. CountGate holds
 * back chosen counts to make them finish late. The rest checks how the window is shown, placed,
 * closed and painted, and a second fixture adds sheets from local folders.
 */
#include "core/lang_res.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "core/text_utils.h"
#include "editor_views/statistics_form.h"
#include "library/database.h"
#include "library/navi_mgr.h"
#include "library/navi_windows.h"
#include "library/sheets.h"
#include "library/tests/local_folder_fixture.h"
#include "ui/colors.h"
#include "ui/images.h"

#include <QtCore/QDir>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace statistics_form_test {

// Joins the words with single spaces, so the text holds exactly count words; 0 gives an empty
// text.
QString words(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("word");
    return list.join(QLatin1Char(' '));
}

// The main window's part the navigation manager reads.
class StatisticsShell : public IkqNaviShell
{
public:
    StatisticsShell() { m_main.setGeometry(100, 80, 600, 400); }
    QWidget *main_form() override { return &m_main; }
    int editor_left() override { return 0; }
    // Reads a field, so the placement test can move the editor's edge between cases. There 0 means
    // that no editor is open.
    int editor_right() override { return m_editor_right; }
    bool main_form_fullscreen() override { return false; }
    IkqEditorForm *create_editor_form() override { return nullptr; }
    // The leading colons matter: without them the method would call itself.
    QWidget *create_statistics_form() override { return ::create_statistics_form(); }
    void init_menuitem(QMenu *) override {}

    QWidget m_main;
    int m_editor_right = 450;
};

// Holds the workers of chosen generations until released.
class CountGate
{
public:
    // The numbers in held are generations, and the form's first count is generation 1. Counts that
    // are not listed pass straight through.
    explicit CountGate(std::initializer_list<int> held) : m_held(held)
    {
        TStatisticsForm::set_count_gate([this](int generation) { wait(generation); });
    }
    // Waiting workers are let go before the hook is emptied and the members are destroyed, since
    // they wait on this object's condition variable.
    ~CountGate()
    {
        release();
        TStatisticsForm::set_count_gate({});
    }
    void release()
    {
        // The flag changes under the lock, so a worker that has just tested it cannot miss the
        // wake-up. It is not set back, so a held generation that arrives after the release passes
        // as well.
        std::lock_guard guard(m_lock);
        m_released = true;
        m_cv.notify_all();
    }

private:
    void wait(int generation)
    {
        // m_held does not change after construction, so it can be read here without the lock.
        if (!m_held.contains(generation))
            return;
        std::unique_lock lock(m_lock);
        // The condition is tested before waiting and after each wake-up. That covers a release
        // that came first as well as a wake-up without a cause.
        m_cv.wait(lock, [this] { return m_released; });
    }
    QList<int> m_held;
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_released = false;
};

class StatisticsForm : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        init_option();
        // Must come before statistics_form(), because the window is created through the shell.
        navi_mgr().set_shell(&shell);
        form = dynamic_cast<TStatisticsForm *>(navi_mgr().statistics_form());
        // The pointer is borrowed from the manager. A failed cast gives null, which the tests
        // would otherwise go on to use.
        ASSERT_NE(form, nullptr);
    }
    void TearDown() override
    {
        // The window is hidden and the queued calls are run while it still exists.
        // finalize_navi_mgr comes after that, and form is not used again.
        form->hide();
        run_queued_calls();
        finalize_navi_mgr();
        finalize_sheets();
        TkqMessages::destroy_instance();
        free_option();
        // The language test installs its own reader. Removing it is not enough: the texts must be
        // applied again so that the next test starts with the usual ones.
        set_language_reader(nullptr);
        lang_res().apply_lang();
        colors().set_theme_silently("light");
        LibraryTest::TearDown();
    }

    // Stores a sheet with this text and returns its guid, the form in which update_statistics
    // takes sheets.
    QString sheet(const QString &content)
    {
        return db().new_sheet_with_group(QStringLiteral("0"), 0, content, false, 1000, 2000);
    }

    // Compares the label's text and not a number, so a larger count must be given with its
    // separator, as in "1,136". It is false if the text does not turn up while the events run.
    bool shows_words(const QString &count)
    {
        return run_events_until([&] { return form->word_count_label()->text() == count; });
    }

    StatisticsShell shell;
    TStatisticsForm *form = nullptr;
};

TEST_F(StatisticsForm, ALateFirstCountIsDroppedAndTheSecondStays)
{
    const QString many = sheet(words(3000));
    const QString few = sheet(words(2));
    // Holds the first count, so the second one, started later, is sure to finish before it.
    CountGate gate({1});
    form->update_statistics(TkqStringArray{many});
    form->update_statistics(TkqStringArray{few});
    ASSERT_TRUE(shows_words("2"));
    EXPECT_EQ(form->words_label()->text(), lang_res().get("statistics_words"));

    gate.release();
    // The released count of 3000 words arrives with an older generation than the latest. The form
    // adds it to dropped_results and leaves the label and the list of counted sheets alone.
    ASSERT_TRUE(run_events_until([&] { return form->dropped_results() == 1; }));
    EXPECT_EQ(form->word_count_label()->text(), "2");
    EXPECT_EQ(form->counted_sheets(), TkqStringArray{few});
}

TEST_F(StatisticsForm, CountsShowSeparatorsSingularCaptionsAndTheReadingTime)
{
    // A single word takes the singular caption, and at the default speed it is a fraction of a
    // second, shown as 00:00.
    form->update_statistics(TkqStringArray{sheet(words(1))});
    ASSERT_TRUE(shows_words("1"));
    EXPECT_EQ(form->words_label()->text(), lang_res().get("statistics_1_word"));
    EXPECT_EQ(form->time_label()->text(), "00:00");

    // The sheets are added up, 1000 + 136. At 284 words a minute, the speed the next test also
    // relies on, 1136 words take exactly four minutes.
    form->update_statistics(TkqStringArray{sheet(words(1000)), sheet(words(136))});
    ASSERT_TRUE(shows_words("1,136"));
    EXPECT_EQ(form->time_label()->text(), "04:00");
    EXPECT_EQ(form->words_label()->text(), lang_res().get("statistics_words"));

    // A string is counted as text itself and not looked up as a sheet. Zero takes the plural
    // caption again.
    form->update_statistics(QString());
    ASSERT_TRUE(shows_words("0"));
    EXPECT_EQ(form->chars_label()->text(), lang_res().get("statistics_chars"));
    EXPECT_EQ(form->time_label()->text(), "00:00");
}

TEST_F(StatisticsForm, AReadingSpeedChangeRecounts)
{
    form->update_statistics(TkqStringArray{sheet(words(284))});
    ASSERT_TRUE(shows_words("284"));
    EXPECT_EQ(form->time_label()->text(), "01:00");
    // No new update is asked for: the form has to notice the changed option itself. 284 words at
    // 142 a minute are two minutes.
    option().set_reading_speed(142);
    EXPECT_TRUE(run_events_until([&] { return form->time_label()->text() == "02:00"; }));
}

TEST_F(StatisticsForm, ALanguageChangeRecountsTheSheetsNotTheSelection)
{
    form->update_statistics(TkqStringArray{sheet(words(3))});
    ASSERT_TRUE(shows_words("3"));
    // The text replaces the shown count but not the sheets the form remembers, and the count of 3
    // after the language change depends on those.
    form->update_statistics(QStringLiteral("one two three four five"));
    ASSERT_TRUE(shows_words("5"));

    set_language_reader([] { return QStringLiteral("zh_cn"); });
    // The new texts are in place before the message is posted, so the form finds them when it
    // reacts.
    lang_res().apply_lang();
    messages().post_message(MSG_LANGUAGE_CHANGED);
    ASSERT_TRUE(shows_words("3"));
    EXPECT_EQ(form->words_label()->text(), QStringLiteral("\u5B57\u6570"));
    EXPECT_EQ(form->reading_time_label()->text(), lang_res().get("reading_time"));
}

TEST_F(StatisticsForm, ShowingWaitsTwoHopsAndNeverActivates)
{
    show_statistics_form(TkqStringArray{sheet(words(4))});
    // Showing is queued, so the window is still hidden when the call returns.
    EXPECT_FALSE(form->isVisible());
    ASSERT_TRUE(run_events_until([&] { return form->isVisible(); }));
    EXPECT_FALSE(form->show_close());
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(form->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(shows_words("4"));

    // The update functions count only while the window shows.
    update_statistics_form_for_content(QStringLiteral("a b"));
    EXPECT_TRUE(shows_words("2"));
    close_statistics_form();
    EXPECT_FALSE(form->isVisible());
    // The generation grows with each count that is started. An unchanged number after both updates
    // proves that a hidden window starts none.
    const int generation = form->generation();
    update_statistics_form_for_content(QStringLiteral("a b c"));
    update_statistics_form_for_sheets(TkqStringArray{});
    EXPECT_EQ(form->generation(), generation);
}

TEST_F(StatisticsForm, ClosingStoresTheBoundsAndOnlyHides)
{
    form->move(140, 90);
    form->show();
    // Taken before the key closes the window, so it is the place the form has to store, written as
    // left, top, width and height.
    const QRect bounds = form->geometry();
    QTest::keyClick(form, Qt::Key_6, Qt::ControlModifier);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(text_to_rect(db().load_info(kStatisticsWindowPosKey)), bounds);
    EXPECT_EQ(
        db().load_info(kStatisticsWindowPosKey),
        QStringLiteral("%1,%2,%3,%4").arg(bounds.left()).arg(bounds.top()).arg(bounds.width()).arg(bounds.height()));
    // The same window comes back.
    EXPECT_EQ(navi_mgr().statistics_form(), form);
}

struct PlaceCase {
    const char *name;
    QString stored; // empty: nothing stored
    int editor_right;
    bool takes_stored;
};

TEST_F(StatisticsForm, PlacementTakesAUsableStoredPlaceElseTheEditorsRightEdge)
{
    const QRect work = form->screen()->availableGeometry();
    // This is one past QRect::right(), the edge from which the cases below measure.
    const int right = work.left() + work.width();
    const int bottom = work.top() + work.height();
    // The limits are tested from both sides: a left edge 51 short of the right border is accepted,
    // one 50 short is refused, and the same distance of 50 is refused at the bottom. A zero width
    // or a left of 0 makes the stored place unusable too.
    const PlaceCase cases[] = {
        {"nothing stored", QString(), 450, false},
        {"usable", QStringLiteral("%1,%2,150,215").arg(right - 51).arg(bottom - 51), 450, true},
        {"left within 50 of the right edge", QStringLiteral("%1,40,150,215").arg(right - 50), 450, false},
        {"top within 50 of the bottom", QStringLiteral("40,%1,150,215").arg(bottom - 50), 450, false},
        {"no width", QStringLiteral("40,40,0,215"), 450, false},
        {"left at 0", QStringLiteral("0,40,150,215"), 450, false},
        {"no editor: the window's right edge", QString(), 0, false},
    };
    const QRect main = shell.m_main.frameGeometry();
    for (const PlaceCase &c : cases) {
        SCOPED_TRACE(c.name);
        db().save_info(kStatisticsWindowPosKey, c.stored);
        shell.m_editor_right = c.editor_right;
        form->place_and_show();
        const QRect stored = text_to_rect(c.stored);
        // The window's right edge is expected at this x. With the editor's edge at 450 that is the
        // main window's left plus 450; with 0 its full width is used instead.
        const int anchor = main.left() + (c.editor_right ? c.editor_right : main.width());
        // A stored place that hangs past the work area's edge comes back
        // wholly on it.
        const QPoint expected = c.takes_stored ? fitted_on(QRect(stored.topLeft(), form->size()), work).topLeft()
                                               : QPoint(anchor - form->width(), main.top() + 25);
        EXPECT_EQ(form->pos(), expected);
        form->hide();
    }
}

TEST_F(StatisticsForm, TheCloseCrossShowsOnlyWhileThePointerIsInside)
{
    form->show();
    // The cross has fractional bounds, so they are widened to whole pixels.
    const QRect cross = form->close_rect().toAlignedRect();
    // Inside the window's one-pixel border.
    const QRect inner = cross.adjusted(4, 4, -4, -4);
    const QColor background = kit_qcolor(colors().statistics_background());
    // Grabs the inside of the cross's area and takes one pixel that differs from the background as
    // proof that the cross is painted.
    const auto cross_drawn = [&] {
        const QImage image = form->grab(inner).toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (QColor(image.pixel(x, y)) != background)
                    return true;
        return false;
    };
    EXPECT_FALSE(cross_drawn());
    // The enter and leave events are sent by hand, so the result does not depend on where the real
    // pointer is.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), form->mapToGlobal(QPointF(10, 10)));
    QApplication::sendEvent(form, &enter);
    EXPECT_TRUE(form->mouse_in());
    EXPECT_TRUE(cross_drawn());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(form, &leave);
    EXPECT_FALSE(cross_drawn());

    // A press and release on the cross closes the window.
    QTest::mousePress(form, Qt::LeftButton, {}, cross.center());
    EXPECT_TRUE(form->isVisible());
    QTest::mouseRelease(form, Qt::LeftButton, {}, cross.center());
    EXPECT_FALSE(form->isVisible());
}

TEST_F(StatisticsForm, Screenshots)
{
    register_image_resources();
    form->update_statistics(TkqStringArray{sheet(words(1234))});
    ASSERT_TRUE(shows_words("1,234"));
    const QString folder = QStringLiteral(NIVRA_EDITOR_VIEWS_OUT_DIR) + "/screenshots";
    QDir().mkpath(folder);
    for (const char *theme : {"light", "dark"}) {
        colors().set_theme_silently(QString::fromLatin1(theme));
        form->theme_changed();
        form->show();
        // Makes the form think the pointer is inside, so that the picture includes the close
        // cross.
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), form->mapToGlobal(QPointF(10, 10)));
        QApplication::sendEvent(form, &enter);
        const QImage image = form->grab().toImage();
        EXPECT_TRUE(image.save(folder + "/statistics_window_" + theme + ".png"));
    }
}

} // namespace statistics_form_test

namespace statistics_form_test {

// Local-folder sheets live on the main thread; their texts reach the count
// all the same, beside stored sheets.
class StatisticsOfLocalSheets : public LocalFolderModel
{
protected:
    void SetUp() override
    {
        LocalFolderModel::SetUp();
        navi_mgr().set_shell(&shell);
        form = dynamic_cast<TStatisticsForm *>(navi_mgr().statistics_form());
        ASSERT_NE(form, nullptr);
    }
    void TearDown() override
    {
        // Queued calls are run before the base class takes down the folders and the library they
        // may still need.
        run_queued_calls();
        LocalFolderModel::TearDown();
    }
    StatisticsShell shell;
    TStatisticsForm *form = nullptr;
};

TEST_F(StatisticsOfLocalSheets, ALocalSheetIsCountedWithTheStoredOnes)
{
    const QString root = folder("notes");
    write_text("notes/a.md", "one two three\n");
    external_folders().add_folder(root);
    // The folder's files must have been read before the sheet can be opened and found.
    ASSERT_TRUE(settle_folders());
    open_local(root);
    // The guid of a local sheet is "ext:" and the file's path. The name is appended directly
    // because root already ends with a slash.
    const QString local = "ext:" + root + "a.md";
    ASSERT_TRUE(sheets().sheet_by_guid(local));
    const QString stored = db().new_sheet_with_group(QStringLiteral("0"), 0, words(4), false, 1000, 2000);

    // One sheet comes from a file and one from the database, and 3 + 4 words must appear as a
    // single sum.
    form->update_statistics(TkqStringArray{local, stored});
    EXPECT_TRUE(run_events_until([&] { return form->word_count_label()->text() == "7"; }));
}

} // namespace statistics_form_test
