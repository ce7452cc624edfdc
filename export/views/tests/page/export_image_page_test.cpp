// Our picture export page in the browser engine, offscreen: one page load
// carries every check (the engine is slow to start): the screenshots, the
// hostile links of the sheet, the reach of the page, and a long picture and
// cards written as JPEGs.
#include "export/views/export_image_form.h"

#include "core/msg_box.h"
#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "library/attachments.h"
#include "library/groups.h"
#include "library/sheet_text.h"
#include "library/tests/attachment_store_fixture.h"
#include "library/tests/sheet_text_fixtures.h"
#include "library_views/groups_dialogs.h"
#include "ui/colors.h"
#include "ui/web/tests/page_script.h"
#include "ui/web/web_page.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtWebEngineWidgets/QWebEngineView>

#include <gtest/gtest.h>

namespace export_image_page_test {

// Builds a small library with one folder inside another, opens the export form on the outer one,
// and steers the form's page with scripts and with the message its Export button sends. The
// fixture catches the form's outside effects (message boxes, the folder pick, the opening of the
// finished folder) in its members, where the test reads them back. Since the engine answers later,
// the helpers run the event loop until a condition holds or a limit passes. Order matters: the
// frontend must be ready before scripts run, and the console is judged at the end, when everything
// has had its chance to run.
QString js_result(QWebEnginePage *page, const QString &script)
{
    bool arrived = false;
    const QVariant result = page_script_result(page, script, 20000, &arrived);
    EXPECT_TRUE(arrived);
    return result.toString();
}

// Gives the page time to lay out and paint while events keep flowing, which a plain sleep would
// stop. The limit is a second longer than the wait, so the elapsed time ends it and not the
// timeout.
void run_for(int ms)
{
    QElapsedTimer t;
    t.start();
    run_events_until([&] { return t.elapsed() >= ms; }, ms + 1000);
}

// Not one colour: the picture holds something.
bool varied(const QImage &image)
{
    // The top left pixel stands for the background, and every seventh pixel both ways is compared
    // with it. Only darker pixels count: with a white corner (255) one must be below 215. A corner
    // of grey 40 or less can never give true.
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            if (qGray(image.pixel(x, y)) + 40 < qGray(first))
                return true;
    return false;
}

// The lowest row that holds something other than the background.
int lowest_ink_row(const QImage &image)
{
    // Differences count both ways here, so light ink on a dark page is found too. The scan goes
    // upwards, which makes the first hit the answer; it visits each row but only every third
    // column.
    const QRgb background = image.pixel(0, 0);
    for (int y = image.height() - 1; y >= 0; --y)
        for (int x = 0; x < image.width(); x += 3)
            if (qAbs(qGray(image.pixel(x, y)) - qGray(background)) > 40)
                return y;
    // A picture of one even colour has no such row, and -1 then fails a comparison with a height.
    return -1;
}

class ExportImagePage : public AttachmentStoreTest
{
protected:
    void SetUp() override
    {
        AttachmentStoreTest::SetUp();
        QImage picture(120, 60, QImage::Format_RGB32);
        picture.fill(QColor(40, 120, 200));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        // The sheet's image markup names this same key and the same 120 by 60 size, so the preview
        // has a real picture to show.
        attachments().install_service_image(KEY1, png);
        // Answers at once, so no box waits for a user; the prompts are kept because the test
        // expects none by its end.
        set_msg_box_handler([this](const TkqMsgBoxRequest &request, bool &) {
            boxes << request.prompt;
            return MR_OK;
        });
        TExportImageForm::set_folder_opener([this](const QString &folder) { opened << folder; });
        // Plays the user's folder pick. It reads save_to when called, so export_run() has to set
        // that first.
        groups_view_dialogs().export_folder = [this](TkqFolderExportPick &pick, QWidget *) {
            pick.folder = save_to;
            return true;
        };
        // A folder with the sheet, and inside it a folder with one more.
        option().set_export_multiple_to_single(false);
        // The test starts the export with "F" alone; this option is what brings in "G" and its
        // sheet.
        option().set_export_groups_with_subgroups(true);
        add_folder("F", "", 0, 1, "Trips");
        add_folder("G", "F", 0, 1, "Later");
        add_sheet("s1", "F", 0, 1);
        add_sheet("s2", "G", 0, 1);
        // The texts go straight into the table, behind the library's back, so the groups are
        // reloaded afterwards.
        exec("UPDATE sheets SET content = ? WHERE guid = 's1'", {sheet()});
        exec("UPDATE sheets SET content = ? WHERE guid = 's2'", {u8("# Second\nA short one 第二.")});
        groups().reload_groups(true);
        // The reload finishes later, in the event loop; the form must not start on folders that
        // are still loading.
        ASSERT_TRUE(run_events_until([] { return !groups().loading_groups(); }));
    }
    void TearDown() override
    {
        // The form goes first, while the hooks it may call and the lists they write to still
        // exist.
        form.reset();
        TExportImageForm::set_folder_opener(nullptr);
        reset_groups_view_dialogs();
        finalize_groups();
        set_msg_box_handler(nullptr);
        // The theme is shared by the whole process and the test leaves it dark.
        colors().set_theme_silently(QStringLiteral("light"));
        AttachmentStoreTest::TearDown();
    }

    static QString sheet()
    {
        // The title mixes scripts and an emoji because it also becomes a file name. The two bad
        // links try to break out of the attribute and to run a script; either would log HOSTILE to
        // the console.
        QStringList lines = {u8("# Trip notes 旅行 😀"),
                             "A first paragraph with a footnote" + footnote_markup("The note."),
                             table_object({{"Day", u8("城市")}, {"1", "Lyon"}, {"2", "Turin"}}),
                             image_markup(KEY1, "map.png", 120, 60, QString()),
                             "Bad " + link_markup("one", "\"><img src=x onerror=console.log('HOSTILE')>", QString()),
                             "Worse " + link_markup("two", "javascript:console.log('HOSTILE')", QString())};
        // Forty paragraphs make the sheet too long for one picture, which the numbered file names
        // checked later depend on.
        for (int i = 0; i < 40; ++i)
            lines << u8("Paragraph %1: 中文段落 and some English words that wrap over the line end.").arg(i);
        return lines.join('\n');
    }

    void shoot(const QString &name)
    {
        const QString folder = QStringLiteral(NIVRA_EXPORT_IMAGE_OUT_DIR);
        QDir().mkpath(folder);
        // The web view is grabbed separately and painted over its place in the window's own grab.
        // The painter is a temporary, so it has finished before the picture is saved.
        QImage shot = form->grab().toImage();
        const QImage page = form->view()->grab().toImage();
        QPainter(&shot).drawImage(form->view()->geometry().topLeft(), page);
        EXPECT_TRUE(shot.save(folder + "/export_image_" + name + ".png"));
    }

    // Starts a run as the page's Export button does and waits for its end.
    QStringList export_run(const QString &folder)
    {
        save_to = folder;
        // An earlier run leaves MR_OK here; without the reset the wait below would end at once and
        // return before the new files are written.
        form->setResult(MR_NONE);
        form->handle_message(R"({"action":"nivra-export-image-request-dialog"})");
        EXPECT_TRUE(form->export_started());
        EXPECT_TRUE(run_events_until([&] { return form->result() == MR_OK; }, 60000));
        return form->exported_files();
    }

    std::unique_ptr<TExportImageForm> form;
    QStringList boxes, opened, console;
    QString save_to;
    QTemporaryDir out;
};

TEST_F(ExportImagePage, RendersSafelyAndWritesPictures)
{
    form.reset(TkqBaseForm::Create<TExportImageForm>(nullptr));
    form->start_groups({"F"});
    ASSERT_TRUE(form->prepared());
    ASSERT_NE(form->page(), nullptr);
    // Set before the form is shown, so that messages from the first load are kept as well.
    form->page()->OnConsole = [this](const QString &m) { console << m; };
    form->show();
    // A page not ready in 8 seconds is already a failure, recorded with a snapshot of its state.
    // The test goes on, and the longer wait after it decides whether the rest can run.
    if (!run_events_until([&] { return form->frontend_ready(); }, 8000))
        ADD_FAILURE()
            << js_result(
                   form->page(),
                   "JSON.stringify({href:location.href,r:document.readyState,h:typeof html2canvas,"
                   "b:!!window.__nivraBridge,d:typeof "
                   "nivraExportImageData,p:!!window.nivraExportImagePage,f:document.querySelectorAll('iframe').length,"
                   "s:document.scripts.length})")
                   .toStdString();
    ASSERT_TRUE(run_events_until([&] { return form->frontend_ready(); }, 60000))
        << boxes.join('|').toStdString() << "\nconsole: " << console.join('\n').toStdString()
        << "\nblocked: " << form->blocked_urls().join('|').toStdString();
    run_for(400);
    shoot("light");
    // A note's back-link arrow ends the note's line.
    EXPECT_EQ(js_result(form->page(),
                        "(function(){var a=document.querySelector('#preview .footnotes .footnote-backref');"
                        "if(!a)return 'no arrow';var ps=a.parentNode.querySelectorAll('p');"
                        "var p=ps[ps.length-1];if(!p)return 'no note';"
                        "return String(a.getBoundingClientRect().top<p.getBoundingClientRect().bottom);})()"),
              "true");
    // The silent switch tells nobody, so the form is told by hand.
    colors().set_theme_silently(QStringLiteral("dark"));
    form->theme_changed();
    run_for(400);
    shoot("dark");
    EXPECT_EQ(js_result(form->page(), "document.documentElement.className"), "dark");

    // Nothing of the hostile links reached the page's DOM or ran.
    EXPECT_EQ(js_result(form->page(),
                        "String(document.querySelectorAll('#preview img[src=\"x\"], [onerror], "
                        "a[href]').length)"),
              "0");
    // Proves that the sheet did render; an empty preview would pass the check for hostile elements
    // too.
    EXPECT_EQ(js_result(form->page(),
                        "String(document.querySelectorAll('#preview table').length > 0 && "
                        "document.querySelectorAll('#preview img').length > 0)"),
              "true");
    // Files outside the working folder stay out of reach, the network too.
    js_result(form->page(),
              "(function(){var x=new XMLHttpRequest();x.open('GET','file:///etc/hostname');"
              "x.onload=function(){document.title='xhr-loaded';};x.onerror=function(){document.title='xhr-failed';};"
              "try{x.send();}catch(e){document.title='xhr-failed';}"
              "var i=new Image();i.src='file:///etc/passwd';var j=new Image();"
              "j.onload=function(){window.__https='loaded';};j.onerror=function(){window.__https='failed';};"
              "j.src='https://example.com/a.png';return 'ok';})()");
    // The request answers later and reports through the page title. Both outcomes set a title with
    // this prefix, so a successful read ends the wait as well and then fails the comparison.
    ASSERT_TRUE(run_events_until([&] { return form->page()->title().startsWith("xhr-"); }, 10000));
    EXPECT_EQ(form->page()->title(), "xhr-failed");
    run_for(200);
    const QStringList blocked = form->blocked_urls();
    EXPECT_TRUE(blocked.contains("file:///etc/passwd")) << blocked.join('|').toStdString();
    ASSERT_TRUE(
        run_events_until([&] { return !js_result(form->page(), "String(window.__https||'')").isEmpty(); }, 10000));
    EXPECT_EQ(js_result(form->page(), "String(window.__https)"), "failed");
    // The page's own fonts must not be caught by the block that stops the other files.
    for (const QString &url : blocked)
        EXPECT_FALSE(url.contains("export-fonts")) << url.toStdString();
    EXPECT_EQ(js_result(form->page(), "String(document.fonts.status)"), "loaded");

    // Long pictures with pagination, each folder's into its own folder.
    const QString long_dir = out.path() + "/long";
    QDir().mkpath(long_dir);
    const QStringList full = export_run(long_dir);
    // A sheet that needs several pictures gets _1, _2 and so on after its title; the short one,
    // with a single picture, stays "Second.jpeg".
    const QString first = long_dir + u8("/Trips/Trip notes 旅行 😀_1.jpeg");
    ASSERT_GE(full.size(), 3);
    EXPECT_EQ(full.at(0), first);
    EXPECT_EQ(full.at(1), long_dir + u8("/Trips/Trip notes 旅行 😀_2.jpeg"));
    EXPECT_EQ(full.last(), long_dir + "/Trips/Later/Second.jpeg");
    // One run opens the chosen folder once, not once per subfolder.
    EXPECT_EQ(opened, QStringList({long_dir + "/"}));
    for (const QString &file : full) {
        QImageReader reader(file);
        EXPECT_EQ(reader.format(), "jpeg");
        const QImage image = reader.read();
        EXPECT_EQ(image.width(), 1200) << file.toStdString();
        EXPECT_TRUE(varied(image)) << file.toStdString();
    }
    // An article's last picture ends with its footer, not with a blank band
    // of the page height below it (the short sheet is one such picture).
    for (const QString &file : {full.at(full.size() - 2), full.last()}) {
        const QImage image(file);
        // A picture 2000 rows high must have ink below row 1840.
        EXPECT_GT(lowest_ink_row(image), image.height() - 160) << file.toStdString() << " " << image.height();
    }
    // QFile::copy() does not overwrite, so a copy left by an earlier run has to go first.
    QFile::remove(QStringLiteral(NIVRA_EXPORT_IMAGE_OUT_DIR) + "/export_image_full_page1.jpeg");
    QFile::copy(full.at(0), QStringLiteral(NIVRA_EXPORT_IMAGE_OUT_DIR) + "/export_image_full_page1.jpeg");
    // The sheet's last picture, with its notes.
    QFile::remove(QStringLiteral(NIVRA_EXPORT_IMAGE_OUT_DIR) + "/export_image_full_notes.jpeg");
    QFile::copy(full.at(full.size() - 2), QStringLiteral(NIVRA_EXPORT_IMAGE_OUT_DIR) + "/export_image_full_notes.jpeg");
    QProcess identify;
    // ImageMagick reads the file as a second opinion, independent of Qt's own JPEG reader.
    identify.start("identify", {"-format", "%m %w ", full.at(0)});
    ASSERT_TRUE(identify.waitForFinished(30000));
    EXPECT_EQ(identify.readAllStandardOutput(), "JPEG 1200 ");

    // Cards: a cover and pages of the card's size.
    // The window closed with OK; shown again for a second run.
    form->show();
    run_for(300);
    js_result(form->page(), "document.getElementById('tab-cards').click();'ok'");
    run_for(300);
    shoot("cards_dark");
    const QString cards_dir = out.path() + "/cards";
    QDir().mkpath(cards_dir);
    const QStringList cards = export_run(cards_dir);
    ASSERT_GE(cards.size(), 3);
    // Even the short sheet gives two cards, so its last file carries a number, unlike in the long
    // format.
    EXPECT_EQ(cards.last(), cards_dir + "/Trips/Later/Second_2.jpeg");
    for (const QString &file : cards) {
        const QImage image(file);
        EXPECT_EQ(image.size(), QSize(720, 960)) << file.toStdString();
        EXPECT_TRUE(varied(image)) << file.toStdString();
    }

    QFile::remove(QStringLiteral(NIVRA_EXPORT_IMAGE_OUT_DIR) + "/export_image_cards_2.jpeg");
    QFile::copy(cards.at(1), QStringLiteral(NIVRA_EXPORT_IMAGE_OUT_DIR) + "/export_image_cards_2.jpeg");
    QFile::remove(QStringLiteral(NIVRA_EXPORT_IMAGE_OUT_DIR) + "/export_image_cards_cover.jpeg");
    QFile::copy(cards.at(0), QStringLiteral(NIVRA_EXPORT_IMAGE_OUT_DIR) + "/export_image_cards_cover.jpeg");
    // A sheet's title shows once, whether its first line is a heading or a
    // plain line that is the title, on long pictures and on cards.
    for (const char *tab : {"tab-full", "tab-cards"}) {
        for (const char *html : {"<h1>Plain title</h1><p>Body</p>", "<p>Plain title</p><p>Body</p>"}) {
            SCOPED_TRACE(std::string(tab) + " " + html);
            // The html and the title land inside single-quoted script strings, so neither may hold
            // a single quote. The articles are handed to the page directly, without the library.
            js_result(form->page(),
                      QStringLiteral("document.getElementById('%1').click();"
                                     "window.nivraUpdateData({articles:[{type:'article',html:'%2',"
                                     "title:'Plain title'}]});'ok'")
                          .arg(QString::fromLatin1(tab), QString::fromLatin1(html)));
            run_for(300);
            // Counts only elements without children; a wrapper around the title has the same text
            // and would be counted twice.
            EXPECT_EQ(js_result(form->page(),
                                "(function(){var n=0;document.querySelectorAll('#preview *').forEach(function(e){"
                                "if(!e.children.length&&e.textContent.trim()==='Plain title')n++;});"
                                "return String(n);})()"),
                      "1");
        }
    }

    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
    for (const QString &m : console)
        EXPECT_FALSE(m.contains("HOSTILE")) << m.toStdString();
}

} // namespace export_image_page_test
