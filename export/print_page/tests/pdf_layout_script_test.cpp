// The footnote layout script in the page on small DOM fixtures, read back
// before printing.
#include "export/print_page/tests/print_page_fixtures.h"
#include "ui/web/tests/page_script.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

namespace pdf_layout_script_test {

using namespace print_page_fixtures;

// The writer's own head and tail around a fixture body.
class FixturePDF : public TkqExportPDF
{
public:
    // Runs the body through the writer's own process_html between begin_export and end_export, as
    // a lone step without printing. The single note has the id fn-1, which is where REF points, so
    // each reference in a fixture leads to this one note.
    QString page(const QString &body)
    {
        begin_export();
        QString html =
            document_head() + body +
            QStringLiteral(
                "<section class=\"footnotes\"><hr/><ol><li id=\"fn-1\"><p>The note.</p></li></ol></section>") +
            document_tail();
        QString result;
        process_html(html, result);
        end_export();
        return result;
    }
};

// Each page's body children as {tag, text, start} objects.
const char *const READ_PAGES = R"JS(JSON.stringify(Array.prototype.map.call(
  document.querySelectorAll('.nivra-pdf-page-body'), function (b) {
    return Array.prototype.map.call(b.children, function (c) {
      return {tag: c.tagName, text: c.textContent, start: c.getAttribute('start') || '', bottom: c.getBoundingClientRect().bottom,
              items: c.children.length, rows: c.querySelectorAll('tr').length};
    });
  })))JS";

class LayoutScript : public PrintPageTest
{
protected:
    // The pages the script made of the body.
    QJsonArray layout(const QString &body)
    {
        FixturePDF writer;
        const QString path = out(QStringLiteral("fixture%1.html").arg(++m_count));
        write_export_file(path, writer.page(body));
        // The last number is the page's width, the same 697 pixels as when printing, so lines
        // break and blocks grow as they do in the PDF.
        auto page = TCEFBrowserThread::Create(QUrl::fromLocalFile(path).toString(), 1, 600000, 100, 697);
        page->start();
        QString state;
        const auto read = [&](const QString &script) {
            return await_script_result([&](const PageScriptDone &done) { page->run_script(script, done); }).toString();
        };
        // The pages exist only once the script has set its attribute to ready; reading sooner
        // would see the body not yet divided. The script text copes with a missing body or
        // attribute by giving an empty string, so polling can start at once.
        EXPECT_TRUE(wait_until(
            [&] {
                return read("document.body ? document.body.getAttribute('data-nivra-pdf-footnotes') || '' : ''") ==
                       "ready";
            },
            15000));
        // The first match in the document is the first page's notes. Text that is no number turns
        // into 0, which the test that relies on this height rejects.
        m_notes_height = read("String(document.querySelector('.nivra-pdf-page-footnotes')"
                              ".getBoundingClientRect().height)")
                             .toDouble();
        const QString json = read(QString::fromLatin1(READ_PAGES));
        // Set this variable to see the blocks and their bottom edges when a layout test fails.
        if (qEnvironmentVariableIsSet("NIVRA_DEBUG_LAYOUT"))
            qDebug("%s", qPrintable(json));
        return QJsonDocument::fromJson(json.toUtf8()).array();
    }

    int m_count = 0;
    // The first page's notes, as read after the layout.
    double m_notes_height = 0;
};

// Adds three characters, "[1]", to the text of its block, which the text comparisons below have to
// count in or strip.
const QString REF = QStringLiteral("<sup class=\"footnote-ref\"><a href=\"#fn-1\">[1]</a></sup>");

// An empty block of an exact height, to bring the next block to a known place on the page.
QString filler(int px)
{
    return QStringLiteral("<div style=\"height:%1px\"></div>").arg(px);
}

TEST_F(LayoutScript, ShortParagraphsMoveWholeLongOnesSplitWithEnoughOnEachSide)
{
    // 36 letters and the reference: 39 characters, at a page end.
    const QString short_text = QStringLiteral("abcdefghi abcdefghi abcdefghi abcdef");
    // The filler takes 990 of the 1005 pixels a page body holds, and the note needs room too, so
    // the paragraph has no place left. Page 1 must keep the filler alone, with no piece of the
    // paragraph behind it.
    QJsonArray pages = layout(filler(990) + QStringLiteral("<p>") + short_text + REF + QStringLiteral("</p>"));
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(pages[0].toArray().size(), 1);
    EXPECT_EQ(pages[1].toArray()[0].toObject()["text"].toString(), short_text + "[1]");

    QString long_text;
    // Twenty times "word " makes 100 characters; cutting to 99 drops the last space and the full
    // stop brings it back to 100, so the text does not end in a blank.
    while (long_text.size() < 100)
        long_text += QStringLiteral("word ");
    long_text = long_text.left(99) + QLatin1Char('.');
    // The lead paragraph holds the reference, so page 1 has notes to make room for, while the long
    // paragraph itself can be cut anywhere in plain text.
    pages = layout(QStringLiteral("<p>Lead") + REF + QStringLiteral("</p>") + filler(880) + QStringLiteral("<p>") +
                   long_text + QStringLiteral("</p>"));
    ASSERT_EQ(pages.size(), 2);
    const QJsonArray first = pages[0].toArray();
    const QString head = first.last().toObject()["text"].toString();
    const QString tail = pages[1].toArray()[0].toObject()["text"].toString();
    // Joined again, the parts must give the exact text: no letter or space lost or doubled at the
    // cut. With 100 characters and at least 18 on each side, the cut lies between 18 and 82.
    EXPECT_EQ(head + tail, long_text);
    EXPECT_GE(head.size(), 18);
    EXPECT_GE(tail.size(), 18);
}

TEST_F(LayoutScript, ASplitSearchThatMeetsAReferenceEnds)
{
    // No line fits, and every small split point lies in the reference at
    // the start: the search must still end, and the paragraph moves whole.
    QString text;
    while (text.size() < 80)
        text += QStringLiteral("word ");
    // The reference comes first here, so the smallest cuts fall inside its three characters. The
    // text keeps its closing space, as textContent does, which is why the comparison can be exact.
    const QJsonArray pages = layout(filler(990) + QStringLiteral("<p>") + REF + text + QStringLiteral("</p>"));
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(pages[1].toArray()[0].toObject()["text"].toString(), "[1]" + text);
}

TEST_F(LayoutScript, AHeadingMovesWithABlockThatCannotBeSplit)
{
    // The two fillers need 1120 pixels together, more than a page's 1005, so the second must go to
    // page 2. The heading between them has to go along and not end page 1 on its own.
    const QJsonArray pages = layout(QStringLiteral("<p>Lead") + REF + QStringLiteral("</p>") + filler(820) +
                                    QStringLiteral("<h2>Heading</h2>") + filler(300));
    ASSERT_EQ(pages.size(), 2);
    EXPECT_NE(pages[0].toArray().last().toObject()["tag"].toString(), "H2");
    EXPECT_EQ(pages[1].toArray()[0].toObject()["tag"].toString(), "H2");
}

TEST_F(LayoutScript, ASplitOrderedListContinuesItsNumbering)
{
    QString items;
    for (int i = 1; i <= 10; ++i)
        items += QStringLiteral("<li>item %1</li>").arg(i);
    const QJsonArray pages = layout(QStringLiteral("<p>Lead") + REF + QStringLiteral("</p>") + filler(800) +
                                    QStringLiteral("<ol start=\"1\">") + items + QStringLiteral("</ol>"));
    ASSERT_EQ(pages.size(), 2);
    const QJsonObject head = pages[0].toArray().last().toObject();
    const QJsonObject tail = pages[1].toArray()[0].toObject();
    ASSERT_EQ(head["tag"].toString(), "OL");
    ASSERT_EQ(tail["tag"].toString(), "OL");
    const int on_first = head["items"].toInt();
    EXPECT_GE(on_first, 1);
    // No item is lost or repeated at the break. If 4 items stay on page 1, the second list must
    // hold 6 and start at 5.
    EXPECT_EQ(on_first + tail["items"].toInt(), 10);
    EXPECT_EQ(tail["start"].toString(), QString::number(on_first + 1));
}

TEST_F(LayoutScript, ATableSplitsBetweenRows)
{
    QString rows;
    for (int i = 1; i <= 12; ++i)
        rows += QStringLiteral("<tr><td><div>row %1</div></td></tr>").arg(i);
    const QJsonArray pages = layout(QStringLiteral("<p>Lead") + REF + QStringLiteral("</p>") + filler(750) +
                                    QStringLiteral("<table><tbody>") + rows + QStringLiteral("</tbody></table>"));
    ASSERT_EQ(pages.size(), 2);
    const QJsonObject head = pages[0].toArray().last().toObject();
    const QJsonObject tail = pages[1].toArray()[0].toObject();
    ASSERT_EQ(head["tag"].toString(), "TABLE");
    ASSERT_EQ(tail["tag"].toString(), "TABLE");
    // At least one row has to stay, or the table would have moved whole and nothing would have
    // been split.
    EXPECT_GE(head["rows"].toInt(), 1);
    EXPECT_EQ(head["rows"].toInt() + tail["rows"].toInt(), 12);
    // The second part goes on with the next row: after 5 rows on page 1 it begins with "row 6".
    EXPECT_TRUE(tail["text"].toString().startsWith(QStringLiteral("row %1").arg(head["rows"].toInt() + 1)));
}

TEST_F(LayoutScript, BlocksFillEachPageInOrderAsFarAsTheyFit)
{
    // Blocks of fixed heights, some with the reference: a page holds the
    // longest run that ends above the notes of the references on it.
    // Varied heights make pages of varied counts, so a page's run is
    // sometimes longer and sometimes shorter than the one before; blank
    // text between blocks and a page break cut the runs.
    struct Block {
        int height;
        bool ref;
        bool page_break;
    };
    std::vector<Block> blocks;
    // A fixed seed gives the same blocks in each run, so a failure can be repeated. The arithmetic
    // is unsigned, where overflow wraps round by definition.
    unsigned seed = 7;
    for (int i = 0; i < 60; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Heights run from 40 to 299: the first step gives 52332 in the upper bits, 72 after the
        // remainder, so 112 pixels. The first block has a reference in any case, because the notes
        // are measured on page 1.
        blocks.push_back({40 + int((seed >> 16) % 260), i == 0 || (seed >> 8) % 4 == 0, false});
        // The break takes an index of its own, 32, so the texts go from b31 to b33. The body and
        // the expected pages count over the same vector and stay in step.
        if (i == 31)
            blocks.push_back({0, false, true});
    }
    QString body;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].page_break)
            body += QStringLiteral("<div class=\"pagebreak\"> </div>\n");
        else
            body += QStringLiteral("<div style=\"height:%1px\">b%2%3</div>\n")
                        .arg(blocks[i].height)
                        .arg(i)
                        .arg(blocks[i].ref ? REF : QString());
    }
    const QJsonArray pages = layout(body);
    ASSERT_FALSE(pages.isEmpty());
    // The notes of one reference, as laid out on the first page.
    const double notes = m_notes_height;
    ASSERT_GT(notes, 0);

    // A plain model of the layout: it fills the last entry and opens a new one when a block does
    // not fit. As no block is lower than 40, used is 0 exactly when the current page is empty.
    QStringList expected{QString()};
    int used = 0;
    bool page_ref = false;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const Block &b = blocks[i];
        if (b.page_break) {
            // A break on a page that is still empty opens no other, so it can't produce a blank
            // page.
            if (!expected.last().isEmpty()) {
                expected << QString();
                used = 0;
                page_ref = false;
            }
            continue;
        }
        // A block's own reference counts before it is placed, since its note would come onto the
        // same page. With notes of 60 the limit is 945: after 900 pixels, a plain block of 50 fits
        // at 950, but one with a reference moves on.
        const bool ref = page_ref || b.ref;
        const double limit = ref ? std::max(0.0, 1005 - notes) : 1005;
        // An empty page takes the block whatever its height; otherwise a block above the limit
        // would open pages without end.
        if (used + b.height > limit && !expected.last().isEmpty()) {
            expected << QString();
            used = 0;
        }
        // Must run before used grows: 0 still means that the page is new, and then the references
        // of the page before no longer count.
        page_ref = (used == 0 ? false : page_ref) || b.ref;
        used += b.height;
        expected.last() += QStringLiteral("b%1 ").arg(i);
    }
    QStringList actual;
    for (const QJsonValue &page : pages) {
        QString texts;
        // Takes out the reference's own text and adds the same blank as the model, so both sides
        // read like "b0 b1 ".
        for (const QJsonValue &child : page.toArray())
            texts += child.toObject()["text"].toString().remove(QStringLiteral("[1]")) + QLatin1Char(' ');
        actual << texts;
    }
    EXPECT_EQ(actual, expected);
}

TEST_F(LayoutScript, APageBreakAtTheEndLeavesNoEmptyPage)
{
    const QJsonArray pages =
        layout(QStringLiteral("<p>Lead") + REF + QStringLiteral("</p><div class=\"pagebreak\"> </div>"));
    // The lead paragraph fills page 1 and nothing follows the break, so the page it would open
    // must not be there.
    EXPECT_EQ(pages.size(), 1);
}

} // namespace pdf_layout_script_test
