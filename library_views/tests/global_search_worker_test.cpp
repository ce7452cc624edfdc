/*
 * Checks the global search worker: which sheets are hits, how titles and snippets are cut, and in
 * what order the hits come. A test sets the worker's inputs, calls run_search() to search on the
 * test's own thread or start() to search on the worker's, and then reads error and results. The
 * sheets come from the fixture's library or from a candidates callback that hands in sheets built
 * in memory. Golden files pin the complete output for a set of queries; the other tests pin single
 * rules such as the snippet budget, stopping, and taking hits during the walk.
 */
#include "library/tests/library_fixture.h"
#include "library_views/global_search_worker.h"
#include "testing/search_sample_library.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <memory>

namespace global_search_worker_test {

// A range goes out as [start, count], not [start, end]: five units from offset 2 are [2, 5].
QJsonArray ranges_json(const QList<TkqSearchRange> &ranges)
{
    QJsonArray out;
    for (const TkqSearchRange &r : ranges)
        out.append(QJsonArray{r.start, r.count});
    return out;
}

// The array keeps the order of the results, so comparing two such texts checks the ranking along
// with the content. QJsonObject sorts its keys, so the order they are listed in here does not
// reach the goldens.
QJsonArray results_json(const TkqSearchDocumentList &results)
{
    QJsonArray out;
    for (const TkqSearchDocumentPtr &doc : results) {
        QJsonArray snippets;
        for (const TkqSearchSnippet &snippet : doc->snippets) {
            snippets.append(QJsonObject{{"text", snippet.text},
                                        {"highlights", ranges_json(snippet.highlights)},
                                        {"source_ranges", ranges_json(snippet.source_ranges)}});
        }
        out.append(QJsonObject{{"guid", doc->guid},
                               {"folder", doc->group_guid},
                               {"title", doc->title},
                               {"title_ranges", ranges_json(doc->title_ranges)},
                               {"match_count", doc->match_count},
                               {"title_snippet", doc->title_snippet},
                               {"title_snippets", doc->title_snippets},
                               {"update_time", QString::number(datetime_to_unix(doc->update_time))},
                               {"snippets", snippets}});
    }
    return out;
}

QStringList guids_of(const TkqSearchDocumentList &results)
{
    QStringList guids;
    for (const TkqSearchDocumentPtr &doc : results)
        guids << doc->guid;
    return guids;
}

class GlobalSearchWorker : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running on a half-built library.
        ASSERT_EQ(sample_library::build_search_fixture(fixture), QString());
    }

    // Must run before the search starts. The live_ fields describe the sheet open in the editor,
    // whose unsaved text and time count instead of the stored ones.
    void fill(TkqGlobalSearchWorker &worker, const QString &query, bool guide = false) const
    {
        worker.query = query;
        worker.including_guide = guide;
        worker.locked = {fixture.locked_folder};
        worker.live_guid = fixture.live_guid;
        worker.live_content = fixture.live_content;
        worker.live_update_time = unix_to_datetime(fixture.live_update_time);
        worker.account = "user-1";
    }

    sample_library::SearchFixture fixture;
};

struct GoldenCase {
    const char *name;
    const char *query;
    bool guide;
};

// The checked-in goldens were read line by line when written; with
// NIVRA_UPDATE_GOLDENS=1 the test writes them again instead of comparing.
TEST_F(GlobalSearchWorker, ResultsMatchTheGoldens)
{
    // The name is also the golden's file name, so it must be unique, and renaming a case means
    // renaming its file.
    const GoldenCase cases[] = {
        {"apple", "apple", false},
        {"apple_with_guide", "apple", true},
        {"chinese", "\xE8\x8B\xB9\xE6\x9E\x9C", false},
        {"surrogate_title", "year", false},
        {"unsaved_word", "kiwi", false},
        {"deleted_word", "pears", false},
        {"phrase", "\"apple harvest\"", false},
        {"or_group", "budget OR \xE8\xAF\xBB\xE4\xB9\xA6", false},
        {"two_terms", "apple account", false},
        {"nothing", "zzzq", false},
    };
    // An unset or non-numeric variable reads as 0, which leaves the test comparing.
    const bool update = qEnvironmentVariableIntValue("NIVRA_UPDATE_GOLDENS") == 1;
    const QString folder = QStringLiteral(NIVRA_GLOBAL_SEARCH_GOLDENS);
    for (const GoldenCase &c : cases) {
        SCOPED_TRACE(c.name);
        TkqGlobalSearchWorker worker;
        fill(worker, QString::fromUtf8(c.query), c.guide);
        worker.run_search();
        // This leaves the whole test, so later cases do not run after a search error; a mere
        // difference from a golden below lets them go on.
        ASSERT_FALSE(worker.error);
        const QByteArray got = QJsonDocument(results_json(worker.results)).toJson(QJsonDocument::Indented);
        QFile file(folder + "/" + c.name + ".json");
        if (update) {
            QDir().mkpath(folder);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(got);
            continue;
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(file.fileName());
        EXPECT_EQ(QString::fromUtf8(got), QString::fromUtf8(file.readAll()));
    }
}

TEST_F(GlobalSearchWorker, TitleHitsComeFirstThenNewestThenGuidAndHiddenSheetsNeverShow)
{
    TkqGlobalSearchWorker worker;
    fill(worker, "apple");
    worker.run_search();
    // s-pie matches only in its title and is older than every other hit;
    // the editor's sheet counts with its live time; s-seasons's title match
    // lies beyond its cut and does not count; s-equal-a and s-equal-b share
    // their update time. The downloading, trashed, trashed-folder, locked
    // and guide sheets are never hits.
    EXPECT_EQ(guids_of(worker.results),
              QStringList({"s-pie", "s-live", "s-seasons", "s-meeting", "s-garden", "s-equal-a", "s-equal-b"}));
}

TEST(GlobalSearchTitle, TitlesAreCutAtTwentyUnitsWithoutSplittingAPair)
{
    // Four bytes in UTF-8, but two units in a QString: a surrogate pair.
    const QString pair = QString::fromUtf8("\xF0\x9F\x8D\x8E");
    struct Case {
        QString title;
        QString shown;
        bool cut;
    };
    // Nineteen letters and a pair put the cut at 20 between the pair's halves, so the whole pair
    // stays and 21 units precede the ellipsis. Eighteen letters and a pair fill exactly 20, so the
    // cut falls cleanly behind the pair.
    const Case cases[] = {
        {QString(20, 'a'), QString(20, 'a'), false},
        {QString(21, 'a'), QString(20, 'a') + QChar(0x2026), true},
        {QString(19, 'a') + pair + "b", QString(19, 'a') + pair + QChar(0x2026), true},
        {QString(18, 'a') + pair + "bc", QString(18, 'a') + pair + QChar(0x2026), true},
        {QString(), QString(), false},
    };
    for (const Case &c : cases) {
        bool cut = false;
        EXPECT_EQ(global_search_shown_title(c.title, cut), c.shown) << qPrintable(c.title);
        EXPECT_EQ(cut, c.cut);
    }
}

TEST(GlobalSearchTitle, TheTitleLineRangeCountsEveryLineEnd)
{
    struct Case {
        const char *text;
        bool found;
        qint32 start;
        qint32 end;
    };
    // Offsets count units of the raw text and the end is exclusive: two CRLF pairs take 4 units,
    // so the five-letter title spans 4 to 9. The "%% note" line is passed over, its 7 units and
    // line end putting the title at 8.
    const Case cases[] = {
        {"Title\nbody", true, 0, 5},
        {"\n\nTitle\nbody", true, 2, 7},
        {"\r\n\r\nTitle\r\nbody", true, 4, 9},
        {"\r\rTitle\rbody", true, 2, 7},
        {"%% note\nTitle", true, 8, 13},
        {"", false, 0, 0},
    };
    for (const Case &c : cases) {
        qint32 start = -1;
        qint32 end = -1;
        EXPECT_EQ(global_search_title_line(QString::fromUtf8(c.text), start, end), c.found) << c.text;
        if (c.found) {
            EXPECT_EQ(start, c.start) << c.text;
            EXPECT_EQ(end, c.end) << c.text;
        }
    }
}

// Builds a sheet in memory without a database row, so the content has to be set and marked ready
// by hand.
TkqSheetPtr made_sheet(const QString &guid, qint64 update_time, const QString &content)
{
    auto sheet = std::make_shared<TkqSheet>(
        guid, "0", "0", 0, 0, 0, 0, 1, unix_to_datetime(update_time), unix_to_datetime(100), false, false, false);
    sheet->set_loaded_content(content);
    sheet->set_content_ready(true);
    return sheet;
}

TEST(GlobalSearchBudget, ThirtySheetsOfTwoHundredSentencesSpendTheBudgetInDatabaseOrder)
{
    QStringList sentences;
    for (int i = 0; i < 200; ++i)
        sentences << QStringLiteral("Sentence %1 has a match.").arg(i);
    const QString body = "# Notes\n" + sentences.join(' ');
    TkqSheetList sheets;
    // The zero padding makes guid order match number order, and the falling times make g00 the
    // newest, so the list is already in the expected result order.
    for (int i = 0; i < 30; ++i)
        sheets << made_sheet(QStringLiteral("g%1").arg(i, 2, 10, QLatin1Char('0')), 100000 - i, body);

    TkqGlobalSearchWorker worker;
    worker.query = "match";
    // Replaces the library as the source of sheets, so this test needs no database.
    worker.candidates = [&](const TkqGlobalSearchCandidateRequest &request) {
        EXPECT_EQ(request.keyword, "match");
        return sheets;
    };
    worker.run_search();
    ASSERT_FALSE(worker.error);
    ASSERT_EQ(worker.results.size(), 30u);
    for (int i = 0; i < 30; ++i) {
        const TkqSearchDocument &doc = *worker.results.at(size_t(i));
        EXPECT_EQ(doc.guid, QStringLiteral("g%1").arg(i, 2, 10, QLatin1Char('0')));
        EXPECT_EQ(doc.match_count, 200);
        // 25 sheets of 200 sentences spend the budget of 5000. Later sheets are still hits with
        // their full match count, but carry no snippets.
        EXPECT_EQ(doc.snippets.size(), i < 25 ? 200 : 0) << i;
    }
}

TEST_F(GlobalSearchWorker, ADatabaseFailureIsAnErrorNotAnEmptyResult)
{
    // Without its table the query fails. The checks before the rename back are EXPECTs, which do
    // not leave the test, so the table gets its name back even when one fails.
    exec("ALTER TABLE sheets RENAME TO sheets_moved");
    TkqGlobalSearchWorker worker;
    fill(worker, "apple");
    worker.run_search();
    EXPECT_TRUE(worker.error);
    EXPECT_TRUE(worker.results.empty());
    exec("ALTER TABLE sheets_moved RENAME TO sheets");
}

TEST(GlobalSearchStop, AStoppedWalkKeepsNoCandidate)
{
    // Weak pointers watch the sheets without keeping them alive.
    QList<std::weak_ptr<TkqSheet>> watched;
    TkqGlobalSearchWorker worker;
    worker.query = "apple";
    worker.candidates = [&](const TkqGlobalSearchCandidateRequest &) {
        TkqSheetList sheets;
        for (int i = 0; i < 5; ++i) {
            sheets << made_sheet(QString::number(i), 1000, "# Apple\napple");
            watched << sheets.last();
        }
        // Stopping inside the callback makes the timing certain: the worker receives five
        // candidates when it has already been told to stop.
        worker.stop();
        return sheets;
    };
    worker.run_search();
    EXPECT_FALSE(worker.error);
    EXPECT_TRUE(worker.results.empty());
    // The worker still exists here, so an expired pointer means it let go of the sheet itself, not
    // that its destructor did.
    for (const std::weak_ptr<TkqSheet> &sheet : watched)
        EXPECT_TRUE(sheet.expired());
}

// Hits taken while the walk goes on, followed by what the finished worker
// holds, are the hits and the order of a walk nobody took from: title hits
// newer than every sheet still to walk go first, and the live sheet counts
// with its editor time.
TEST(GlobalSearchReady, HitsTakenDuringTheWalkAreTheHeadOfTheFinalOrder)
{
    TkqSheetList sheets;
    for (int i = 0; i < 1500; ++i) {
        // Runs of equal times, titles with the word now and then, a
        // sentence count that spends the budget part way.
        const qint64 time = 200000 - (i / 3) * 7;
        QString text = i % 5 == 0 ? QStringLiteral("# Plum tart %1\n").arg(i) : QStringLiteral("# Notes %1\n").arg(i);
        // The counts run from 1 to 7 and add up to 5995 sentences, more than the 5000 that the
        // budget test above shows being spent.
        for (int k = 0; k < 1 + i % 7; ++k)
            text += QStringLiteral("A plum in sentence %1. ").arg(k);
        sheets << made_sheet(QStringLiteral("g%1").arg(i, 4, 10, QLatin1Char('0')), time, text);
    }
    // The callback reads the shared list by reference, from the worker's thread once started, so
    // the list must outlive the workers and stay unchanged while they run.
    const auto fill = [&](TkqGlobalSearchWorker &worker) {
        worker.query = "plum";
        worker.live_guid = "g0700";
        worker.live_content = "# Plum live\nplum";
        worker.live_update_time = unix_to_datetime(300000);
        worker.candidates = [&](const TkqGlobalSearchCandidateRequest &) { return sheets; };
    };
    TkqGlobalSearchWorker whole;
    fill(whole);
    whole.run_search();
    ASSERT_FALSE(whole.error);
    // Hits that nobody took during the walk end up in results, not in the ready list.
    EXPECT_TRUE(whole.take_ready().empty());
    ASSERT_EQ(whole.results.size(), 1500u);
    EXPECT_EQ(whole.results.front()->guid, "g0700");
    const QByteArray expected = QJsonDocument(results_json(whole.results)).toJson();

    for (int round = 0; round < 5; ++round) {
        TkqGlobalSearchWorker worker;
        fill(worker);
        worker.start();
        TkqSearchDocumentList taken;
        // How many hits are taken here depends on thread timing and differs between rounds; the
        // joined sequence must not. Hits that become ready after the last take are picked up from
        // results below.
        while (!worker.isFinished()) {
            for (TkqSearchDocumentPtr &doc : worker.take_ready())
                taken.push_back(std::move(doc));
        }
        // Results belong to the worker's thread until it has ended, so they are read after this
        // wait.
        ASSERT_TRUE(worker.wait(QDeadlineTimer(20000)));
        for (TkqSearchDocumentPtr &doc : worker.results)
            taken.push_back(std::move(doc));
        EXPECT_EQ(QJsonDocument(results_json(taken)).toJson(), expected) << round;
    }
}

TEST_F(GlobalSearchWorker, RunsOnItsOwnThreadAndFinishes)
{
    TkqGlobalSearchWorker worker;
    fill(worker, "kiwi");
    worker.start();
    ASSERT_TRUE(worker.wait(QDeadlineTimer(20000)));
    EXPECT_TRUE(worker.isFinished());
    EXPECT_EQ(guids_of(worker.results), QStringList{"s-live"});
}

} // namespace global_search_worker_test
