/*
 * Drives a whole global search view through its fixture, on a clock that moves only when a test
 * advances it. Typed text waits out a delay, a worker then searches, and a later tick collects the
 * answer, looks up the folders and builds the rows. The fixture counts the workers started and can
 * hold their answers back, while its library can play busy or failing and its event list records
 * what the view asks of its owner. Much of the checking is about order: an answer may arrive after
 * the query, the account or the sheets have changed, and must then not be shown. The last class
 * saves pictures of the view's states.
 */
#include "library_views/tests/global_search_fixture.h"

#include <QtGui/QInputMethodEvent>

namespace global_search_view_test {

// Each key restarts the delay. When the 249 have passed, the first key is 449 old and still no
// worker exists.
TEST_F(GlobalSearchView, TypingStartsOneSearchAQuarterSecondAfterTheLastKey)
{
    view->set_query_text("a");
    clock->advance(100);
    view->set_query_text("ap");
    clock->advance(100);
    view->set_query_text("apple");
    clock->advance(249);
    EXPECT_EQ(workers.made, 0);
    clock->advance(1);
    EXPECT_EQ(workers.made, 1);
    EXPECT_EQ(view->query(), "apple");
    finish_search();
    // The query has been searched, so idle time alone must not start it again.
    clock->advance(500);
    EXPECT_EQ(workers.made, 1);
    // The lists are compared in order, so the ranking is checked too, including the two sheets
    // named as equal.
    EXPECT_EQ(result_guids(*view),
              QStringList({"s-pie", "s-seasons", "s-meeting", "s-garden", "s-equal-a", "s-equal-b"}));
    EXPECT_FALSE(view->rows().isEmpty());
}

// Blank text and empty quotes parse to no terms. The view then drops the old query and its rows
// without a worker, so the count stays at the one made for "apple".
TEST_F(GlobalSearchView, QueriesWithoutTermsStartNoSearchAndEmptyTheList)
{
    search("apple");
    ASSERT_FALSE(view->rows().isEmpty());
    // (A lone operator is a literal word to the query parser.)
    for (const char *query : {"   ", "\"\"", "\t", "\"\" \"\""}) {
        view->set_query_text(QString::fromLatin1(query));
        clock->advance(300);
        EXPECT_FALSE(view->searching()) << query;
        EXPECT_TRUE(view->rows().isEmpty()) << query;
        EXPECT_TRUE(view->query().isEmpty()) << query;
    }
    EXPECT_EQ(workers.made, 1);
}

// While a composition runs, the delay keeps being pushed forward. The text is 1000 old when the
// composition ends, yet a full 250 of quiet must still follow: 200 is too early, 50 more is
// enough.
TEST_F(GlobalSearchView, AnInputMethodCompositionHoldsTheSearchBack)
{
    bool composing = true;
    // The callback reads the variable by reference, so flipping it below is all it takes to end
    // the composition.
    view->set_composing([&] { return composing; });
    view->set_query_text("apple");
    clock->advance(1000);
    EXPECT_EQ(workers.made, 0);
    composing = false;
    clock->advance(200);
    EXPECT_EQ(workers.made, 0);
    clock->advance(50);
    EXPECT_EQ(workers.made, 1);
}

// Does the same with real input method events sent to the field, without replacing the callback.
TEST_F(GlobalSearchView, TheFieldsPreeditCountsAsComposition)
{
    view->set_query_text("apple");
    QInputMethodEvent preedit(QStringLiteral("pin"), {});
    QCoreApplication::sendEvent(view->search_edit(), &preedit);
    ASSERT_TRUE(view->search_edit()->ime_inputting());
    clock->advance(600);
    EXPECT_EQ(workers.made, 0);
    // An event with neither preedit nor commit text ends the composition and leaves "apple" as it
    // was, so the search that follows is for the typed text.
    QInputMethodEvent commit;
    commit.setCommitString(QString());
    QCoreApplication::sendEvent(view->search_edit(), &commit);
    clock->advance(250);
    EXPECT_EQ(workers.made, 1);
}

TEST_F(GlobalSearchView, ClosingMidSearchAndReopeningNeverShowsTheOldResults)
{
    // The held worker stays unfinished across the close and the reopening. The stray sheet marks
    // its answer, so that any use of it would show.
    workers.hold = true;
    workers.extra = {stray_sheet("stray")};
    view->set_query_text("apple");
    clock->advance(250);
    ASSERT_EQ(workers.made, 1);
    view->deactivate(true);
    view->activate();
    // The remembered query is due at once, but waits for the old worker.
    clock->advance(100);
    // A second worker must not start while the first still runs, even though its query was
    // abandoned.
    EXPECT_EQ(workers.made, 1);
    workers.release();
    finish_search();
    EXPECT_TRUE(view->results().empty());
    // The tick that collected the old worker started the new search.
    ASSERT_EQ(workers.made, 2);
    workers.extra.clear();
    // Workers are still held, so the second one needs its own release.
    workers.release();
    finish_search();
    EXPECT_FALSE(result_guids(*view).contains("stray"));
    EXPECT_TRUE(result_guids(*view).contains("s-garden"));
}

// rows_query names the query the rows on screen belong to. It must be empty whenever the list has
// been taken away, and an answer is accepted only if the field still asks for it.
TEST_F(GlobalSearchView, HitsNeverShowUnderAQueryTheyDoNotBelongTo)
{
    search("apple");
    ASSERT_FALSE(view->results().empty());
    // A new query takes the old hits away at once, before its own search.
    workers.hold = true;
    view->set_query_text("garden");
    EXPECT_TRUE(view->results().empty());
    EXPECT_TRUE(view->rows().isEmpty());
    EXPECT_TRUE(view->rows_query().isEmpty());
    clock->advance(250);
    ASSERT_EQ(workers.made, 2);
    ASSERT_TRUE(view->searching());

    // The slow search of "garden" answers after the field says "pie".
    view->set_query_text("pie");
    workers.release();
    finish_search();
    EXPECT_TRUE(view->results().empty());
    EXPECT_TRUE(view->rows_query().isEmpty());
    clock->advance(250);
    ASSERT_EQ(workers.made, 3);
    workers.release();
    finish_search();
    EXPECT_EQ(view->rows_query(), "pie");
    EXPECT_TRUE(result_guids(*view).contains("s-pie"));
    EXPECT_FALSE(result_guids(*view).contains("s-garden"));

    // Back to the shown query before the search is due: the hits stay.
    view->set_query_text("pie ");
    EXPECT_EQ(view->rows_query(), "pie");
    EXPECT_FALSE(view->results().empty());
}

// Follows one rule through two cases: the window's thread must not touch the database while a sync
// holds it. A finished answer waits, and a later tick picks it up once the database is free.
TEST_F(GlobalSearchView, OpenedWhileASyncHoldsTheDatabaseTheTypedQueryWinsAndTheWindowNeverWaits)
{
    search("apple");
    // The locked folders come from the database too: the search's thread
    // reads them.
    EXPECT_GT(library.locked_reads.load(), 0);
    EXPECT_FALSE(library.locked_read_on_main.load());
    view->deactivate(true);
    // A sync job holds the database: the kept query's refresh waits behind
    // it, and so would every lookup of the window.
    library.busy = true;
    // Reset here, so the zero checked further down covers just the time the database is held.
    library.lookups = 0;
    workers.hold = true;
    view->activate();
    clock->advance(50);
    ASSERT_EQ(workers.made, 2);
    // Typed while the refresh of "apple" is still held, which makes that answer the wrong one when
    // it comes.
    view->set_query_text("garden");
    EXPECT_TRUE(view->results().empty());

    // The refresh of the old query answers late.
    workers.release();
    finish_search();
    EXPECT_EQ(view->search_edit()->get_content(), "garden");
    EXPECT_TRUE(view->results().empty());
    clock->advance(250);
    ASSERT_EQ(workers.made, 3);
    workers.hold = false;
    workers.release();
    finish_search();
    clock->advance(100);
    // The worker for "garden" has finished by now, but its hits need a folder lookup. The list
    // stays empty and no lookup has even been tried.
    EXPECT_TRUE(view->results().empty());
    EXPECT_EQ(library.lookups, 0);

    library.busy = false;
    // One tick after the database is free the waiting answer is applied, without another worker.
    clock->advance(50);
    EXPECT_EQ(view->rows_query(), "garden");
    EXPECT_TRUE(result_guids(*view).contains("s-garden"));
    EXPECT_FALSE(result_guids(*view).contains("s-pie"));
    EXPECT_EQ(view->search_edit()->get_content(), "garden");

    // A background refresh that ends while the database is held keeps its
    // answer until the lookup can run.
    const QStringList shown = result_guids(*view);
    library.busy = true;
    library.lookups = 0;
    view->refresh();
    clock->advance(100);
    ASSERT_EQ(workers.made, 4);
    finish_search();
    // A search counts as running until its answer is applied, not just until its worker ends.
    EXPECT_TRUE(view->searching());
    EXPECT_EQ(library.lookups, 0);
    library.busy = false;
    clock->advance(50);
    EXPECT_FALSE(view->searching());
    EXPECT_EQ(result_guids(*view), shown);
}

TEST_F(GlobalSearchView, ResultsOfAnotherAccountAreDropped)
{
    workers.hold = true;
    view->set_query_text("apple");
    clock->advance(250);
    ASSERT_TRUE(view->searching());
    // The account changes while the worker is out, so its hits belong to the library of the first
    // user and must be thrown away instead of shown.
    account.id = "user-2";
    workers.release();
    finish_search();
    EXPECT_FALSE(view->searching());
    EXPECT_TRUE(view->results().empty());
    EXPECT_TRUE(view->rows_query().isEmpty());
}

// The view polls the account on its tick. When the id is empty it asks its owner to close it,
// which the fixture records as an event.
TEST_F(GlobalSearchView, SigningOutClosesTheViewOnTheNextTick)
{
    account.id.clear();
    clock->advance(50);
    EXPECT_EQ(events, QStringList{"close"});
}

// Each message restarts the wait of a second. The loop alone lasts 1500, so a wait counted from
// the first message would already have fired. After it, 300 of the last wait are gone: 650 more
// makes 950, still too early, and 50 more completes it.
TEST_F(GlobalSearchView, ABurstOfLibraryRefreshesSearchesOnceASecondAfterTheLast)
{
    search("apple");
    for (int i = 0; i < 5; ++i) {
        send(MSG_SHEET_REFRESH_LIBRARY);
        clock->advance(300);
    }
    EXPECT_EQ(workers.made, 1);
    clock->advance(650);
    EXPECT_EQ(workers.made, 1);
    clock->advance(50);
    EXPECT_EQ(workers.made, 2);
}

// The open sheet's guid, text and time are handed over through the library, and the search for
// "kiwi" must then find that sheet alone.
TEST_F(GlobalSearchView, TheLiveTextOfTheEditorGoesToTheWorker)
{
    library.live_guid = fixture.live_guid;
    library.live_content = fixture.live_content;
    library.live_time = unix_to_datetime(fixture.live_update_time);
    search("kiwi");
    EXPECT_EQ(result_guids(*view), QStringList{"s-live"});
}

// Two steps follow a change of the sheets: hits now in the trash go at once, then a new search
// replaces the list. The selection has to survive both, although "s-meeting" stood above
// "s-garden" and the row numbers move up when it goes.
TEST_F(GlobalSearchView, ATrashedHitDropsAtOnceAndTheRefreshKeepsTheSelectedSentence)
{
    search("apple");
    const int garden = row_of("s-garden", 1);
    ASSERT_GE(garden, 0);
    const TkqSearchSnippet &sentence = view->rows().at(garden).document->snippets.at(1);
    // Copied out as a number, because it has to be compared after the refresh has delivered new
    // results.
    const int start = sentence.source_ranges.first().start;
    view->select_row(garden, 120);
    exec("UPDATE sheets SET folder = '1' WHERE guid = 's-meeting'");
    send(MSG_SHEETS_RELOAD);
    EXPECT_FALSE(result_guids(*view).contains("s-meeting"));
    EXPECT_EQ(view->rows().at(view->selected()).document->guid, "s-garden");
    clock->advance(100);
    ASSERT_EQ(workers.made, 2);
    finish_search();
    const TkqGlobalSearchRow &row = view->rows().at(view->selected());
    EXPECT_EQ(row.document->guid, "s-garden");
    ASSERT_GE(row.snippet, 0);
    // The sentence is recognised by where its first match starts in the source, not by its row or
    // its index.
    EXPECT_EQ(row.document->snippets.at(row.snippet).source_ranges.first().start, start);
    EXPECT_FALSE(result_guids(*view).contains("s-meeting"));
}

// Whether a sheet is folded is carried over by guid when the same query runs again. A new query
// starts with its sheets unfolded.
TEST_F(GlobalSearchView, ACollapsedSheetStaysCollapsedAcrossARefreshButNotANewQuery)
{
    search("apple");
    const int garden = row_of("s-garden", -1);
    ASSERT_GE(garden, 0);
    // The list's own toggle is not built here: fold the sheet in place.
    view->rows().at(garden).document->expanded = false;
    // Changing the flag does not touch the rows already built, so they are laid out again here.
    view->relayout();
    // row_of gives -1 for a row that is not listed. Snippet 0 is the first sentence, and -1 asks
    // for the card itself.
    EXPECT_EQ(row_of("s-garden", 0), -1);
    send(MSG_SHEETS_RELOAD);
    clock->advance(100);
    finish_search();
    EXPECT_EQ(row_of("s-garden", 0), -1);
    EXPECT_GE(row_of("s-garden", -1), 0);
    view->set_query_text("apple tree");
    clock->advance(250);
    finish_search();
    EXPECT_GE(row_of("s-garden", 0), 0);
}

// The worker succeeds and only the lookup after it fails. That must show as a failed search, not
// as one without hits.
TEST_F(GlobalSearchView, AFailedFolderLookupShowsAFailedSearch)
{
    library.fail_lookup = true;
    search("apple");
    EXPECT_TRUE(view->search_failed());
    EXPECT_TRUE(view->rows().isEmpty());
}

TEST_F(GlobalSearchView, OnlyHitsOfTheTypedQueryOpenAndInvalidOnesAreDropped)
{
    search("apple");
    const int pie = row_of("s-pie", -1);
    // A delay of 0 opens the sheet within the call. A card opens at the top, a sentence further
    // down at its line.
    view->select_row(pie, 0);
    EXPECT_EQ(events.last(), "open:s-pie:top:2");
    const int garden = row_of("s-garden", 0);
    view->select_row(garden, 120);
    // Still one event: the sentence waits out its 120 first, which has passed once the clock moves
    // 150.
    EXPECT_EQ(events.size(), 1);
    clock->advance(150);
    EXPECT_TRUE(events.last().startsWith("open:s-garden:line:"));
    // The field no longer holds the shown query.
    events.clear();
    // Fills the field directly instead of through set_query_text, so the old rows stay in the list
    // while the field says something else.
    view->search_edit()->load_content("x");
    view->open_row(pie);
    EXPECT_TRUE(events.isEmpty());
    view->set_query_text("apple");
    // A sheet moved to the trash is never opened.
    clock->advance(250);
    finish_search();
    // No message is sent about this change, so open_row has to check the sheet itself before
    // opening it, and it takes the row out when the check fails.
    exec("UPDATE sheets SET folder = '1' WHERE guid = 's-pie'");
    view->open_row(row_of("s-pie", -1));
    EXPECT_TRUE(events.isEmpty());
    EXPECT_FALSE(result_guids(*view).contains("s-pie"));
}

// Each selection replaces the pending one and restarts its 120. The steps are 100 apart, so rows 1
// and 2 are passed over, and only row 3 opens, 150 after it was selected.
TEST_F(GlobalSearchView, KeyboardPacedSelectionOpensOnlyAfterThePause)
{
    search("apple");
    view->select_row(1, 120);
    clock->advance(100);
    view->select_row(2, 120);
    clock->advance(100);
    view->select_row(3, 120);
    clock->advance(100);
    EXPECT_TRUE(events.isEmpty());
    clock->advance(50);
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(events.first().startsWith("open:" + view->rows().at(3).document->guid));
    // Invalid rows are ignored.
    view->select_row(-1, 0);
    // The row count is one past the last valid index. Both calls must leave the selection where it
    // was.
    view->select_row(int(view->rows().size()), 0);
    EXPECT_EQ(view->selected(), 3);
}

// Closing with true keeps the query and its rows for the next opening, while closing with false
// discards both. The worker count tells the two apart: the first reopening starts a refresh, the
// last one starts nothing.
TEST_F(GlobalSearchView, ReopeningShowsTheKeptResultsAndRefreshesThemInTheBackground)
{
    search("apple");
    const QStringList shown = result_guids(*view);
    view->deactivate(true);
    EXPECT_FALSE(view->isVisible());
    view->activate();
    // Shown at once, then searched again on the next tick.
    EXPECT_EQ(result_guids(*view), shown);
    EXPECT_EQ(view->selected(), -1);
    // The refresh is due on the first tick, without the delay that typing has.
    clock->advance(50);
    ASSERT_EQ(workers.made, 2);
    finish_search();
    EXPECT_EQ(result_guids(*view), shown);

    // The clear button empties the field and the list at once.
    view->clear_button()->OnClick(view->clear_button());
    EXPECT_TRUE(view->search_edit()->get_content().isEmpty());
    EXPECT_TRUE(view->clear_button()->isHidden());
    clock->advance(50);
    EXPECT_TRUE(view->rows().isEmpty());
    // An emptied field has nothing to search for, so clearing starts no worker.
    EXPECT_EQ(workers.made, 2);

    // Closing for good forgets the query and the results.
    search("apple");
    view->deactivate(false);
    EXPECT_TRUE(view->results().empty());
    EXPECT_TRUE(view->query().isEmpty());
    EXPECT_TRUE(view->search_edit()->get_content().isEmpty());
    view->activate();
    clock->advance(500);
    EXPECT_EQ(workers.made, 3);
}

// One way for a selection of three sheets to shrink: the sheets put into the trash, and the events
// expected in order, beginning with the one from making the selection.
struct ShrinkCase {
    const char *name;
    QStringList trashed;
    QStringList expected;
};

// Two or more sheets left are announced as a smaller selection. A single one is opened like an
// ordinary hit, and with none left the selection is announced as empty.
TEST_F(GlobalSearchView, AMultiSelectionThatLosesSheetsFollowsWhatIsLeft)
{
    const ShrinkCase cases[] = {
        {"one dropped", {"s-meeting"}, {"select:s-pie,s-meeting,s-garden", "select:s-pie,s-garden"}},
        {"one left", {"s-meeting", "s-pie"}, {"select:s-pie,s-meeting,s-garden", "open:s-garden:top:19"}},
        {"none left", {"s-meeting", "s-pie", "s-garden"}, {"select:s-pie,s-meeting,s-garden", "select:"}},
    };
    for (const ShrinkCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database, so the sheets trashed by the case before are put back
        // first.
        exec("UPDATE sheets SET folder = '0' WHERE guid IN ('s-garden', 's-pie')");
        exec("UPDATE sheets SET folder = 'f-work' WHERE guid = 's-meeting'");
        search("apple");
        events.clear();
        view->set_multi({"s-pie", "s-meeting", "s-garden"}, "s-pie");
        ASSERT_EQ(view->multi().size(), 3);
        for (const QString &guid : c.trashed)
            exec("UPDATE sheets SET folder = '1' WHERE guid = ?", {guid});
        send(MSG_SHEET_REFRESH);
        clock->advance(50);
        EXPECT_EQ(events, c.expected);
        // Empties the list, so the next case starts from a new search instead of the rows left
        // here.
        view->set_query_text(QString());
        clock->advance(300);
    }
}

// The second argument of set_multi is the anchor. Once the new query has its hits, the
// multi-selection is over and the view asks for the anchor alone on the next tick.
TEST_F(GlobalSearchView, ANewQueryEndsAMultiSelectionAndReturnsToTheAnchor)
{
    search("apple");
    view->set_multi({"s-garden", "s-pie"}, "s-pie");
    events.clear();
    view->set_query_text("apple pie");
    clock->advance(250);
    finish_search();
    EXPECT_TRUE(view->multi().isEmpty());
    clock->advance(50);
    EXPECT_EQ(events, QStringList{"open:s-pie:top:2"});
    // A refused open ends the owner's multi-sheet selection.
    search("apple");
    // The same two sheets as before but with the other anchor, so the sheet asked for must change
    // with it.
    view->set_multi({"s-garden", "s-pie"}, "s-garden");
    events.clear();
    // The owner now answers no. The view still asks to open the anchor, then sends an empty
    // selection so that the owner does not keep the old one.
    open_answer = false;
    view->set_query_text("garden");
    clock->advance(250);
    finish_search();
    clock->advance(50);
    EXPECT_EQ(events, QStringList({"open:s-garden:top:19", "select:"}));
}

TEST_F(GlobalSearchView, TheMetaLineNamesTodayAndYesterdayByLocalTime)
{
    // A default-constructed QLocale copies the current default, which is put back at the end. The
    // date format depends on it.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TkqSearchDocument document(QStringLiteral("x"), TkqSearchQuery(QStringLiteral("x")), 0);
    document.group_guid = "f-work";
    struct Case {
        TDateTime time;
        const char *expected;
    };
    // Local noon of a fixed day reads as that day in either time zone.
    const TDateTime fixed = qdatetime_to_tdatetime(QDateTime(QDate(2023, 11, 14), QTime(12, 0)));
    const QDateTime now = QDateTime::currentDateTime();
    const Case cases[] = {
        {qdatetime_to_tdatetime(now), "Work  \u00B7  Today"},
        {qdatetime_to_tdatetime(now.addDays(-1)), "Work  \u00B7  Yesterday"},
        {fixed, "Work  \u00B7  11/14/23"},
        {0, "Work  \u00B7  "},
    };
    for (const Case &c : cases) {
        document.update_time = c.time;
        EXPECT_EQ(view->meta_text(&document), QString::fromUtf8(c.expected)) << c.expected;
    }
    // Without a folder name the separator goes too and the date stands alone. With a folder and a
    // time of 0 it is the other way round: the name and the separator stay, with nothing after
    // them.
    document.group_guid = "f-unknown";
    document.update_time = fixed;
    EXPECT_EQ(view->meta_text(&document), "11/14/23");
    QLocale::setDefault(saved);
}

// Runs the choice of mark colours against the real theme colours. Outside the gold case the marks
// must be exactly those of the editor.
TEST_F(GlobalSearchView, MarksTurnGoldOnlyInThemesWhoseMarkFadesIntoTheLibrary)
{
    const TColor gold = TColor(255 | (215 << 8) | (10 << 16));
    const struct {
        const char *theme;
        bool gold;
    } cases[] = {{"light", false}, {"dark", false}, {"summer_rain", true}};
    for (const auto &c : cases) {
        colors().set_theme_silently(QString::fromLatin1(c.theme));
        // The theme was set silently, so the view has to be told before its mark colours are read.
        view->theme_changed();
        const TkqGlobalSearchMarkColors marks = view->mark_colors();
        if (c.gold) {
            EXPECT_EQ(marks.background, gold) << c.theme;
            EXPECT_EQ(marks.background_alpha, 153) << c.theme;
            EXPECT_EQ(marks.text, colors().group_button_text()) << c.theme;
        } else {
            EXPECT_EQ(marks.background, colors().editor_marked_background()) << c.theme;
            EXPECT_EQ(marks.text, colors().editor_marked_text()) << c.theme;
        }
    }
}

// Pictures under build/: each state in the Light and Dark themes.
class GlobalSearchScreens : public GlobalSearchView
{
protected:
    // Saves the view's current state once in each theme and returns to the light one, so the next
    // step starts from the same colours. Images have to be reloaded before the view is told, as it
    // draws with them.
    void shoot(const QString &name)
    {
        const QString folder = QStringLiteral(NIVRA_LIBRARY_VIEWS_OUT_DIR) + "/screenshots";
        QDir().mkpath(folder);
        for (const char *theme : {"light", "dark"}) {
            colors().set_theme_silently(QString::fromLatin1(theme));
            images().reload_for_theme();
            view->theme_changed();
            // The first paint settles the overlay scroll bar.
            view->grab();
            const QImage image = view->grab().toImage();
            EXPECT_TRUE(image.save(folder + "/global_search_" + name + "_" + theme + ".png"));
        }
        colors().set_theme_silently("light");
        images().reload_for_theme();
        view->theme_changed();
    }
};

// Walks one view through its states, each step building on the one before, so the order of the
// pictures matters.
TEST_F(GlobalSearchScreens, ResultsEmptyStatesAndSelection)
{
    shoot("empty_query");
    view->set_query_text("apple");
    clock->advance(250);
    // While the first search of a query runs, nothing shows.
    ASSERT_TRUE(view->searching());
    shoot("searching");
    // Until this call the answer has not been collected, which is what keeps the view in its
    // searching state for the picture above.
    finish_search();
    ASSERT_FALSE(view->rows().isEmpty());
    shoot("results");
    {
        // A theme whose own mark colour fades into the library: gold marks.
        colors().set_theme_silently("summer_rain");
        images().reload_for_theme();
        view->theme_changed();
        view->grab();
        EXPECT_TRUE(view->grab().toImage().save(QStringLiteral(NIVRA_LIBRARY_VIEWS_OUT_DIR) +
                                                "/screenshots/global_search_results_gold_marks.png"));
        colors().set_theme_silently("light");
        images().reload_for_theme();
        view->theme_changed();
    }
    // A sentence selected (not focused) and a card under the mouse.
    view->select_row(row_of("s-garden", 1), 120);
    shoot("selected");
    host.activateWindow();
    // A widget has focus only inside the active window, so the host is made active before the view
    // asks for it.
    QApplication::setActiveWindow(&host);
    view->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(view->hasFocus());
    view->select_row(row_of("s-pie", -1), 120);
    shoot("focused");
    // Mid-scroll: the first sheet's card sticks while its sentences pass.
    view->setGeometry(0, 0, 420, 300);
    view->grab();
    ASSERT_GT(view->rows().size(), 3);
    // Row 1 is a card as well, so the first sheet shows no sentences and the second sheet's card
    // is the one to stick.
    EXPECT_EQ(view->rows().at(1).snippet, -1);
    // Top plus inset minus the header puts the card's box exactly on the band's edge, where it
    // does not stick yet. The extra 20 moves it past.
    view->set_top_offset(view->rows().at(1).top + view->rows().at(1).inset - view->fixed_header() + 20);
    int y = 0;
    EXPECT_EQ(view->sticky_header(y), 1);
    shoot("sticky");
    view->setGeometry(0, 0, 420, 640);
    view->set_top_offset(0);
    view->set_query_text("zzzq");
    clock->advance(250);
    finish_search();
    shoot("no_results");
    // Set last, as it stays on and would fail each search after it.
    library.fail_lookup = true;
    view->set_query_text("apple");
    clock->advance(250);
    finish_search();
    ASSERT_TRUE(view->search_failed());
    shoot("failed");
}

} // namespace global_search_view_test
