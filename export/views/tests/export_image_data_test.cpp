// The picture export window without a browser: the data file, the page's
// patching, the bridge's chunks and the pictures' names, and the window's
// flow driven through its entry points.
#include "export/views/export_image_data.h"
#include "export/views/export_image_form.h"
#include "export/views/export_image_page_digest.h"

#include "core/file_reveal.h"
#include "core/lang_res.h"
#include "core/msg_box.h"
#include "core/options.h"
#include "core/paths.h"
#include "core/tests/event_loop_wait.h"
#include "library/database.h"
#include "library/groups.h"
#include "library/sheets.h"
#include "library/tests/library_fixture.h"
#include "library_views/groups_dialogs.h"
#include "ui/kit_timer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QKeyEvent>

#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace export_image_data_test {

// Decodes the literal's bytes as UTF-8, so Chinese text and an emoji in an expected value compare
// character by character with a QString result.
QString q(const char *s)
{
    return QString::fromUtf8(s);
}

// Anything but a JSON object is recorded as a failure without ending the test, and an empty object
// comes back, so the caller's lookups then find nothing instead of crashing. The failure message
// is cut to the first 200 characters.
QJsonObject parse(const QString &json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    EXPECT_TRUE(doc.isObject()) << json.left(200).toStdString();
    return doc.object();
}

// Keeps one entry per item, with an empty string where a title is missing, so a single comparison
// checks count, order and titles. It looks at one level only; nested articles and children need a
// call of their own.
QStringList titles(const QJsonArray &items)
{
    QStringList out;
    for (const QJsonValue &v : items)
        out << v.toObject().value("title").toString();
    return out;
}

// Creates the parent folders first, since opening a file for writing does not. An existing file is
// truncated. A failed ASSERT leaves only this function, and the calling test carries on.
void write_file(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// ---- data.json -----------------------------------------------------------------------------

TEST(ExportImageData, JsonIsAsciiWithMembersInTheirOrder)
{
    // Characters outside ASCII are put in three places, the user name, the footer and an article's
    // title, so the escaping is checked for plain settings and for nested values alike.
    TkqExportImageSettings s;
    s.username = q("Ann 安");
    s.lang = "zh";
    s.theme = "blue";
    s.footer = q("line\u2028two");
    QJsonArray articles{QJsonObject{{"type", "article"}, {"title", q("标题 😀")}, {"html", "<p>x</p>"}}};
    const QString json = export_image_data_json(s, articles);
    // The lower bound of 32 also rules out raw line breaks and tabs, so the whole JSON has to be
    // one line.
    for (QChar ch : json)
        ASSERT_TRUE(ch.unicode() >= 32 && ch.unicode() <= 127) << json.toStdString();
    EXPECT_TRUE(json.contains("\\u5b89")) << json.toStdString();
    // The emoji lies above U+FFFF, so it has to appear as two escapes, the surrogate pair, and not
    // as one.
    EXPECT_TRUE(json.contains("\\ud83d\\ude00"));
    // Before ES2019 a raw U+2028 ended the line inside a JavaScript string literal. This text is
    // also run as a script, so the character has to be escaped.
    EXPECT_TRUE(json.contains("\\u2028"));
    QStringList order;
    for (const char *key : {"export_multiple_to_single",
                            "client_platform",
                            "articles",
                            "username",
                            "show_avatar_when_export",
                            "lang",
                            "user_avatar",
                            "footer_text",
                            "theme",
                            "sync_client_font"})
        order << QStringLiteral("\"%1\":").arg(key);
    // Starting at -1 makes a missing member fail too: indexOf then gives -1, which is not greater
    // than the last position. The order has to be read from the text, because a parsed QJsonObject
    // sorts its keys.
    qsizetype at = -1;
    for (const QString &key : order) {
        const qsizetype next = json.indexOf(key);
        EXPECT_GT(next, at) << key.toStdString();
        at = next;
    }
    // Reading the text back shows that the escapes still stand for the original characters.
    const QJsonObject o = parse(json);
    EXPECT_EQ(o.value("client_platform").toString(), "linux");
    EXPECT_EQ(o.value("username").toString(), q("Ann 安"));
    EXPECT_EQ(o.value("articles").toArray().at(0).toObject().value("title").toString(), q("标题 😀"));
    // Optional members only when they hold something.
    EXPECT_FALSE(o.contains("export_image_state"));
    EXPECT_FALSE(o.contains("export_fonts"));
    // Both optional members are now filled, and each has to appear, with the state ahead of the
    // fonts.
    s.state = QJsonObject{{"mode", "cards"}};
    s.fonts = QJsonArray{QJsonObject{{"name", "Default"}, {"font_name", "Lora"}}};
    const QString with = export_image_data_json(s, articles);
    EXPECT_LT(with.indexOf("\"export_image_state\""), with.indexOf("\"export_fonts\""));
    // The script form is the same JSON assigned to a global of the page, so data.js and data.json
    // carry equal data.
    EXPECT_EQ(export_image_data_js(with), "window.nivraExportImageData=" + with + ";");
}

TEST(ExportImageData, LanguageThemeAndAvatar)
{
    // Blanks and case are ignored and the part before the hyphen decides, so " ZH-cn " gives zh. A
    // matching beginning is not enough: "zhx" is not zh and falls back to en, as do the unlisted
    // "pt" and the empty string.
    const std::pair<const char *, const char *> langs[] = {{"zh", "zh"},
                                                           {"zh-TW", "zh"},
                                                           {" ZH-cn ", "zh"},
                                                           {"zhx", "en"},
                                                           {"ja", "ja"},
                                                           {"de-AT", "de"},
                                                           {"es", "es"},
                                                           {"pt", "en"},
                                                           {"", "en"}};
    for (const auto &[in, out] : langs)
        EXPECT_EQ(export_image_lang(in), out) << in;
    // Theme names are mapped, not just passed through: "deep_sea" becomes "blue" and an empty name
    // becomes "light", while "dark" stays as it is.
    EXPECT_EQ(export_image_theme("deep_sea"), "blue");
    EXPECT_EQ(export_image_theme(""), "light");
    EXPECT_EQ(export_image_theme("dark"), "dark");

    QTemporaryDir dir;
    // The bytes "abc" are no picture, so the type in the result can come only from the file name:
    // PNG in capitals counts as png, and a name without an extension is taken as jpeg. YWJj is
    // "abc" in base64.
    write_file(dir.filePath("me.PNG"), "abc");
    write_file(dir.filePath("me"), "abc");
    EXPECT_EQ(export_image_avatar(dir.filePath("me.PNG")), "data:image/png;base64,YWJj");
    EXPECT_EQ(export_image_avatar(dir.filePath("me")), "data:image/jpeg;base64,YWJj");
    // A missing file and an empty path both give an empty string, not a data address without
    // content.
    EXPECT_EQ(export_image_avatar(dir.filePath("missing.png")), "");
    EXPECT_EQ(export_image_avatar(""), "");
}

TEST(ExportImageData, RememberedStateStoredLegacyOrNone)
{
    // The map plays the part of the stored settings, so each case lists just the keys that exist.
    struct Case {
        std::map<QString, QString> info;
        const char *expected; // compact JSON, or nullptr for none
    };
    // In the first case the stored JSON wins over the older "full" mode. In the second "[1]" is
    // valid JSON but no object, so the separate keys are used: " Full " becomes "full", "2"
    // becomes the number 2 and "-1" is left out. In the third neither the mode "wide" nor the
    // template "x" is usable, which gives no state at all.
    const Case cases[] = {
        {{{"export_image_state_json", " {\"mode\":\"cards\",\"cardsColor\":\"2\"} "}, {"export_image_mode", "full"}},
         "{\"cardsColor\":\"2\",\"mode\":\"cards\"}"},
        {{{"export_image_state_json", "[1]"},
          {"export_image_mode", " Full "},
          {"export_image_full_template", "2"},
          {"export_image_cards_template", "-1"}},
         "{\"full_template\":2,\"mode\":\"full\"}"},
        {{{"export_image_mode", "wide"}, {"export_image_cards_template", "x"}}, nullptr},
        {{}, nullptr},
    };
    for (const Case &c : cases) {
        // A key that is not in the map reads as an empty string, the same as a setting that was
        // never stored.
        const auto state = export_image_state([&](const QString &key) {
            const auto it = c.info.find(key);
            return it == c.info.end() ? QString() : it->second;
        });
        if (!c.expected) {
            EXPECT_FALSE(state.has_value());
            continue;
        }
        ASSERT_TRUE(state.has_value());
        // Compact output of a QJsonObject has its keys sorted, which is why the expected texts
        // name cardsColor before mode.
        EXPECT_EQ(QJsonDocument(*state).toJson(QJsonDocument::Compact), QByteArray(c.expected));
    }
}

TEST(ExportImageData, StateMessageIsStoredAsTexts)
{
    // The members are given out of order and in mixed types. The result has a fixed order and
    // turns every value into text, 600 into "600" and true into "true", while "action" and
    // "unknown" are dropped.
    const auto update = export_image_state_update(parse(
        R"({"action":"nivra-export-image-state-changed","cardsTemplate":1,"mode":" Cards ","fullWidth":600,
            "fullForceNoPagination":true,"unknown":5,"fullTemplate":"-2"})"));
    EXPECT_EQ(
        update.json,
        R"({"mode":" Cards ","fullTemplate":"-2","fullWidth":"600","fullForceNoPagination":"true","cardsTemplate":"1"})");
    // The parsed fields are normalised although the JSON keeps what the page sent: " Cards " is
    // read as "cards", and the template "-2" as -1.
    EXPECT_EQ(update.mode, "cards");
    EXPECT_EQ(update.full_template, -1);
    EXPECT_EQ(update.cards_template, 1);
    // A message without one known member gives an empty text, which sets it apart from a real
    // change of state.
    EXPECT_EQ(export_image_state_update(parse(R"({"action":"x","other":1})")).json, "");
}

TEST(ExportImageData, FontsAtMostFiveWithoutDuplicatesAndACopyMayFail)
{
    QTemporaryDir work;
    const QString folder = work.path() + "/";
    QStringList copies;
    TkqExportFontSource source;
    // The default font is written "lora" while the shipped one is "Lora", so finding the duplicate
    // depends on a comparison that ignores case.
    source.default_caption = "Default";
    source.default_font = "lora";
    // Shipped: Lora, Open Sans, Inter; installed: Nunito, Merriweather, Oxygen, Calibri.
    source.shipped_file = [](const QString &family) {
        if (family == "Lora" || family == "Open Sans")
            return "/fonts/" + QString(family).remove(' ') + ".ttf";
        if (family == "Inter")
            return QString("/fonts/Inter");
        return QString();
    };
    source.installed = [](const QString &family) {
        return QStringList{"Nunito", "Merriweather", "Oxygen", "Calibri"}.contains(family);
    };
    // Records the name of each target and fails for Open Sans only, so the test sees both which
    // copies were tried and what a failed one leaves behind.
    source.copy = [&](const QString &from, const QString &to) {
        copies << QFileInfo(to).fileName();
        return !from.contains("OpenSans");
    };
    const QJsonArray fonts = export_image_fonts(source, folder);
    // "Lora" is the default's font in other case: taken once, as the default.
    ASSERT_EQ(fonts.size(), kExportImageMaxFonts);
    QStringList names;
    for (const QJsonValue &v : fonts)
        names << v.toObject().value("name").toString();
    // The default takes the first of the five places. Open Sans and three installed fonts fill the
    // rest, so Calibri, though installed, is not in the list.
    EXPECT_EQ(names, QStringList({"Default", "Open Sans", "Nunito", "Merriweather", "Oxygen"}));
    EXPECT_FALSE(fonts.at(0).toObject().contains("font_url"));
    // The copy of Open Sans failed: no address, the entry stays.
    EXPECT_EQ(copies, QStringList({"export_font_1.ttf"}));
    EXPECT_FALSE(fonts.at(1).toObject().contains("font_url"));

    // Now every copy works and the default is another font. Lora is no longer the default's
    // duplicate, so Open Sans moves from index 1 to index 2. The address is relative to the page's
    // folder.
    source.copy = [&](const QString &, const QString &) { return true; };
    source.default_font = "Serif";
    const QJsonArray again = export_image_fonts(source, folder);
    EXPECT_EQ(again.at(1).toObject().value("font_url").toString(), "export-fonts/export_font_1.ttf");
    EXPECT_EQ(again.at(2).toObject().value("name").toString(), "Open Sans");
}

// ---- the library's articles -------------------------------------------------------------------

class ExportImageArticles : public LibraryTest
{
protected:
    // Builds the folder tree and its sheets straight in the database and loads the groups last, so
    // that the cleared title and the lock are already in place when they are read.
    void SetUp() override
    {
        LibraryTest::SetUp();
        init_option();
        // A (with child B, B with child E), C locked, D untitled.
        add_folder("A", "", 0, 1, "Alpha");
        add_folder("B", "A", 0, 1, "Beta");
        add_folder("E", "B", 0, 1, "Eta");
        add_folder("C", "", 0, 2, "Locked");
        add_folder("D", "", 0, 3, "Dtitle");
        // The title is emptied afterwards by SQL, so that D reaches the export without one and has
        // to be given the default name.
        exec("UPDATE groups SET title = '' WHERE guid = 'D'");
        exec("UPDATE groups SET locked = 1 WHERE guid = 'C'");
        add_sheet("s1", "A", 0, 1);
        add_sheet("s2", "A", 0, 2);
        add_sheet("s3", "B", 0, 1);
        add_sheet("s4", "C", 0, 1);
        add_sheet("s5", "D", 0, 1);
        exec("UPDATE sheets SET content = ? WHERE guid = 's1'", {"# One\nfirst"});
        exec("UPDATE sheets SET content = ? WHERE guid = 's2'", {"# Two\nsecond"});
        exec("UPDATE sheets SET content = ? WHERE guid = 's3'", {"# Three\nthird"});
        // An empty sheet has no heading or text to take a title from, which makes s5 the untitled
        // case.
        exec("UPDATE sheets SET content = '' WHERE guid = 's5'");
        // Loading goes on after this call returns, so the event loop has to run until it is
        // finished; otherwise a test could start with an incomplete tree.
        groups().reload_groups(true);
        ASSERT_TRUE(run_events_until([] { return !groups().loading_groups(); }));
    }
    // Takes things down in the reverse order of SetUp: the groups first, then the options, and the
    // library beneath them last.
    void TearDown() override
    {
        finalize_groups();
        free_option();
        LibraryTest::TearDown();
    }
};

TEST_F(ExportImageArticles, OneTextAndSheetsWithMergingOffAndOn)
{
    // The title comes from the first heading without its mark. A text that belongs to no sheet has
    // no guid to give.
    const auto text = export_image_articles(TExportImageSource::eisContent, q("# Hello 你好\nbody"), {}, false, false);
    ASSERT_EQ(text.articles.size(), 1);
    const QJsonObject a = text.articles.at(0).toObject();
    EXPECT_EQ(a.value("type").toString(), "article");
    EXPECT_EQ(a.value("title").toString(), q("Hello 你好"));
    EXPECT_FALSE(a.contains("guid"));
    EXPECT_TRUE(a.value("html").toString().contains("body"));
    EXPECT_EQ(text.doc_title, q("Hello 你好"));

    // The sheets are asked for as s2, s1, against their order in the library, to show that the
    // caller's order is kept and that the first one names the document.
    const auto apart = export_image_articles(TExportImageSource::eisSheets, {}, {"s2", "s1"}, false, false);
    EXPECT_EQ(titles(apart.articles), QStringList({"Two", "One"}));
    EXPECT_EQ(apart.articles.at(0).toObject().value("guid").toString(), "s2");
    EXPECT_EQ(apart.doc_title, "Two");

    // Merging makes one article of both sheets, so no single guid would fit and none is given. The
    // order of the texts inside the html still follows the request.
    const auto merged = export_image_articles(TExportImageSource::eisSheets, {}, {"s2", "s1"}, true, false);
    ASSERT_EQ(merged.articles.size(), 1);
    EXPECT_FALSE(merged.articles.at(0).toObject().contains("guid"));
    EXPECT_EQ(merged.doc_title, "Two");
    const QString html = merged.articles.at(0).toObject().value("html").toString();
    EXPECT_LT(html.indexOf("second"), html.indexOf("first"));

    // One sheet with merging on is still that sheet.
    const auto single = export_image_articles(TExportImageSource::eisSheets, {}, {"s5"}, true, false);
    EXPECT_EQ(titles(single.articles), QStringList({lang_res().get("no_title")}));
    EXPECT_EQ(single.articles.at(0).toObject().value("guid").toString(), "s5");
}

TEST_F(ExportImageArticles, FoldersDropAncestorsAndLockedOnesWithOrWithoutSubfolders)
{
    // B lies inside A: only inside its parent. C is locked. D has no title.
    const auto with = export_image_articles(TExportImageSource::eisGroups, {}, {"B", "A", "C", "D"}, false, true);
    EXPECT_EQ(titles(with.articles), QStringList({"Alpha", lang_res().get("default_group_name")}));
    EXPECT_TRUE(with.has_subfolders);
    EXPECT_EQ(with.doc_title, "Alpha");
    // A folder holds its own sheets in "articles" and its subfolders in "children", each nested in
    // the same way, so Eta is reached through Beta.
    const QJsonObject alpha = with.articles.at(0).toObject();
    EXPECT_EQ(alpha.value("type").toString(), "folder");
    EXPECT_EQ(titles(alpha.value("articles").toArray()), QStringList({"One", "Two"}));
    const QJsonArray kids = alpha.value("children").toArray();
    ASSERT_EQ(titles(kids), QStringList({"Beta"}));
    EXPECT_EQ(titles(kids.at(0).toObject().value("children").toArray()), QStringList({"Eta"}));

    // Merging works within each folder: Alpha's two sheets become one article. With subfolders
    // off, "children" is there to read as an empty list, and B's sheet is not added to A's.
    const auto without = export_image_articles(TExportImageSource::eisGroups, {}, {"A"}, true, false);
    const QJsonObject a = without.articles.at(0).toObject();
    EXPECT_TRUE(a.value("children").toArray().isEmpty());
    // Merged: one article titled with the folder, without guid.
    ASSERT_EQ(a.value("articles").toArray().size(), 1);
    EXPECT_EQ(a.value("articles").toArray().at(0).toObject().value("title").toString(), "Alpha");
    EXPECT_FALSE(a.value("articles").toArray().at(0).toObject().contains("guid"));

    // has_subfolders tells what was found and not what was asked for: subfolders are on here, but
    // E has none.
    const auto leaf = export_image_articles(TExportImageSource::eisGroups, {}, {"E"}, false, true);
    EXPECT_FALSE(leaf.has_subfolders);
}

// ---- the page ----------------------------------------------------------------------------------

TEST(ExportImagePatch, HtmlPathsModulesAndInsertsOnce)
{
    // A small page with one example of each thing to patch, plus an address that has /assets/ in
    // its middle and must stay as it is.
    const QString html =
        "<html><head>\n"
        "<link href=\"/assets/a.css\" rel=\"stylesheet\"><img data-src='/assets/p.png' src='/assets/q.png'>\n"
        "<script type=\"module\" src=\"/assets/app.js\"></script>\n"
        "<link rel=\"modulepreload\" href=\"/assets/dep.js\">\n"
        "<script nomodule src=\"/assets/legacy.js\"></script>\n"
        "<script src=\"/other/assets/x.js\"></script>\n"
        "</head><body></body></html>";
    const QString out = patch_export_image_html(html);
    // The page is opened from a local folder, where an address starting with a slash would point
    // at the root of the disk. Plain src and href lose the slash, while data-src gets "./" in
    // front.
    EXPECT_TRUE(out.contains("<link href=\"assets/a.css\""));
    EXPECT_TRUE(out.contains("data-src='./assets/p.png'"));
    EXPECT_TRUE(out.contains("src='assets/q.png'"));
    // Browsers commonly refuse module scripts from file: addresses, so the type has to go, and
    // with it the preload hints for modules. The nomodule mark goes as well, since a browser that
    // knows modules would skip such a script.
    EXPECT_FALSE(out.contains("type=\"module\""));
    EXPECT_FALSE(out.contains("modulepreload"));
    EXPECT_TRUE(out.contains("<script src=\"assets/legacy.js\"></script>"));
    EXPECT_TRUE(out.contains("src=\"/other/assets/x.js\""));
    // Bridge first, then data.js, right after <head>.
    const qsizetype head = out.indexOf("<head>");
    const qsizetype bridge = out.indexOf("nivra://export-image/message");
    const qsizetype data = out.indexOf("<script src=\"data.js\"></script>");
    // data.js is an ordinary script, so it runs where it stands in the page. Both inserts have to
    // come before the page's own scripts, which may use them as soon as they start.
    EXPECT_LT(head, bridge);
    EXPECT_LT(bridge, data);
    EXPECT_EQ(out.count("<script src=\"data.js\"></script>"), 1);
    // Patching a patched page changes nothing: no second bridge and no second data.js.
    EXPECT_EQ(patch_export_image_html(out), out);

    // Without a head the same two inserts go to the very start of the text, ahead of its first
    // tag.
    const QString bare = patch_export_image_html("<p>no head</p>");
    EXPECT_TRUE(bare.startsWith("<script>\r\n"));
    EXPECT_TRUE(bare.contains("<script src=\"data.js\"></script>\r\n<p>no head</p>"));
}

TEST(ExportImagePatch, Scripts)
{
    // Only an address that begins right after a quote is changed, with either kind of quote.
    // "a/assets/b" has the same letters further in and is left alone.
    EXPECT_EQ(patch_export_image_script("fetch(\"/data.json\");fetch('/data.json').then();var u='/data.json';"
                                        "x=\"/assets/i.png\";y='/assets/';z=\"a/assets/b\""),
              "fetch(\"data.json\");fetch('data.json').then();var u='data.json';"
              "x=\"assets/i.png\";y='assets/';z=\"a/assets/b\"");
}

TEST(ExportImageBridge, QueryValues)
{
    // Names are compared without regard to case and the first match wins, so DATA=1 beats data=2.
    // A value is split off at the first "=" only, which keeps "a=b" whole, and percent escapes are
    // decoded as UTF-8. A missing name and a missing query both give an empty string.
    const struct {
        const char *url;
        const char *name;
        const char *value;
    } cases[] = {
        {"nivra://export-image/message?data=%7B%22a%22%3A1%7D", "data", "{\"a\":1}"},
        {"nivra://x?DATA=1&data=2", "data", "1"},
        {"nivra://x?flag&data=%E4%BD%A0", "data", "你"},
        {"nivra://x?id=1", "data", ""},
        {"nivra://x", "data", ""},
        {"nivra://x?data=a=b", "data", "a=b"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(export_image_query_value(c.url, c.name), QString::fromUtf8(c.value)) << c.url;
}

TEST(ExportImageBridge, ChunksReassembleInAnyOrderOnce)
{
    TkqExportImageChunks chunks;
    // The valid chunks arrive in the order 2, 0, 1. Between them come an index equal to the total,
    // a negative index and an empty id, and none of these may disturb the message being gathered.
    EXPECT_FALSE(chunks.add("m1", 2, 3, "c"));
    EXPECT_FALSE(chunks.add("m1", 3, 3, "x")); // index = total
    EXPECT_FALSE(chunks.add("m1", -1, 3, "x"));
    EXPECT_FALSE(chunks.add("", 0, 3, "x"));
    EXPECT_FALSE(chunks.add("m1", 0, 3, "a"));
    // The third valid chunk completes the set. The parts are joined by index and not by arrival,
    // which gives "abc", and the id leaves the pending ones at once.
    const auto whole = chunks.add("m1", 1, 3, "b");
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(*whole, "abc");
    EXPECT_EQ(chunks.pending(), 0);
    // A late duplicate of a completed id does nothing.
    EXPECT_FALSE(chunks.add("m1", 0, 1, "again"));
    EXPECT_EQ(chunks.pending(), 0);
    // Bounds: the number of ids held and of chunks.
    for (int i = 0; i < TkqExportImageChunks::kMaxPendingIds + 4; ++i)
        chunks.add("p" + QString::number(i), 0, 2, "x");
    EXPECT_EQ(chunks.pending(), TkqExportImageChunks::kMaxPendingIds);
    chunks.clear();
    // A total one above the limit is refused with its first chunk, before anything is kept for it.
    EXPECT_FALSE(chunks.add("big", 0, TkqExportImageChunks::kMaxChunks + 1, "x"));
    EXPECT_EQ(chunks.pending(), 0);
}

// ---- targets -------------------------------------------------------------------------------------

TEST(ExportImageTargets, SingleAndMultipleNames)
{
    QTemporaryDir dir;
    const QString root = dir.path() + "/";
    const QString chosen = root + "pic.png";
    // The number counts from 0 and the first picture keeps the chosen name. Later ones get the
    // number plus one, so 1 gives pic_2. The extension always becomes jpeg, whatever was typed.
    EXPECT_EQ(export_image_single_target(chosen, 0), root + "pic.jpeg");
    EXPECT_EQ(export_image_single_target(chosen, 1), root + "pic_2.jpeg");
    EXPECT_EQ(export_image_single_target(chosen, 2), root + "pic_3.jpeg");
    // A file nobody chose is never overwritten.
    write_file(root + "pic_2.jpeg", "keep");
    EXPECT_EQ(export_image_single_target(chosen, 1), root + "pic_2 (1).jpeg");

    // The page's name may hold folders but must stay below the root: ".." is dropped and the colon
    // is taken out, so "../a/b:c.png" becomes a/bc.jpeg.
    EXPECT_EQ(export_image_multiple_target(root, "../a/b:c.png"), root + "a/bc.jpeg");
    write_file(root + "a/bc.jpeg", "x");
    // Backslashes separate folders too. The cleaned name is the same as before and that file now
    // exists, so " (1)" is added.
    EXPECT_EQ(export_image_multiple_target(root, "..\\a\\b:c.png"), root + "a/bc (1).jpeg");
    // Nothing is left of this name once the parts that lead upwards are gone, so the default name
    // is used.
    EXPECT_EQ(export_image_multiple_target(root, "/../.."), root + "Nivra_Export.jpeg");
    // A last part that sanitises to nothing is dropped: the folder names the picture.
    EXPECT_EQ(export_image_multiple_target(root, "f/./?*"), root + "f.jpeg");
    EXPECT_EQ(export_image_default_name("  "), "Nivra_Export.jpeg");
    // The colon is removed and the old extension replaced, so a title that looks like a file name
    // does not end in ".txt.jpeg".
    EXPECT_EQ(export_image_default_name("My: notes.txt"), "My notes.jpeg");
}

TEST(ExportImageTargets, PicturesAreDecodedAndWritten)
{
    QTemporaryDir dir;
    // The folder "sub" does not exist yet, so writing the picture has to create it.
    const QString target = dir.path() + "/sub/one.jpeg";
    EXPECT_TRUE(export_image_write_picture(target, "data:image/jpeg;base64,/9j/4AAQ"));
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray::fromBase64("/9j/4AAQ"));
    // Text that is not base64 is refused, and no empty or partial file may be left behind.
    EXPECT_FALSE(export_image_write_picture(dir.path() + "/bad.jpeg", "***"));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/bad.jpeg"));
}

// ---- the packed page -------------------------------------------------------------------------------

TEST(ExportImagePackage, ShippedPageMatchesItsDigestAndATamperedOneUnpacksNothing)
{
    QFile shipped(":/export_image/EXPORT_IMAGE");
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    QByteArray bytes = shipped.readAll();
    // The digest in the header belongs to this exact package. Replacing the packed page without
    // updating the constant fails here.
    EXPECT_EQ(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(), QByteArray(kExportImagePageSha256));

    QTemporaryDir good;
    ASSERT_TRUE(unpack_export_image_page(shipped.fileName(), kExportImagePageSha256, good.path() + "/"));
    EXPECT_TRUE(QFileInfo::exists(good.path() + "/index.html"));
    EXPECT_TRUE(QFileInfo::exists(good.path() + "/assets/export_image.js"));
    EXPECT_TRUE(QFileInfo::exists(good.path() + "/assets/html2canvas.min.js"));

    QTemporaryDir bad;
    // XOR with a value other than zero is certain to change the byte, while the length stays the
    // same, so only a check of the content can notice it.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5a);
    write_file(bad.path() + "/page.zip", bytes);
    EXPECT_FALSE(unpack_export_image_page(bad.path() + "/page.zip", kExportImagePageSha256, bad.path() + "/out/"));
    // Not even the target folder may be there after a refusal, so a caller never finds half a
    // page.
    EXPECT_FALSE(QFileInfo::exists(bad.path() + "/out"));
}

// ---- the window's flow, without a browser ----------------------------------------------------------

class ExportImageFlow : public LibraryTest
{
protected:
    // Replaces everything that would need a user or a desktop, the browser, boxes, dialogs and
    // file manager, with handlers that record the call and answer from the fields below. The clock
    // is set up before any window, so that the tests can move the window's timers by hand.
    void SetUp() override
    {
        LibraryTest::SetUp();
        init_option();
        clock = std::make_unique<TkqTestClock>();
        TExportImageForm::set_browser_enabled(false);
        // The answer is read when a box appears and not when the handler is set, so a test can
        // change box_answer between two boxes.
        set_msg_box_handler([this](const TkqMsgBoxRequest &request, bool &) {
            boxes << request.prompt;
            return box_answer;
        });
        set_file_reveal_handler([this](const QString &path) { revealed << path; });
        TExportImageForm::set_save_dialog([this](const QString &def, QWidget *) {
            defaults << def;
            return save_to;
        });
        TExportImageForm::set_folder_opener([this](const QString &folder) { opened << folder; });
        // An empty folder_to counts as a cancelled dialog.
        groups_view_dialogs().export_folder = [this](TkqFolderExportPick &pick, QWidget *) {
            picks << pick.show_single;
            pick.folder = folder_to;
            return !folder_to.isEmpty();
        };
        add_sheet("s1", "0", 0, 1);
        add_sheet("s2", "0", 0, 2);
        exec("UPDATE sheets SET content = '# Trip notes' WHERE guid = 's1'");
    }
    // The window goes first, while the handlers it may still call are in place; they hold a
    // pointer to this fixture. The rest are global settings that would otherwise carry over into
    // the next test.
    void TearDown() override
    {
        form.reset();
        TExportImageForm::set_browser_enabled(true);
        TExportImageForm::set_save_dialog(nullptr);
        TExportImageForm::set_folder_opener(nullptr);
        reset_groups_view_dialogs();
        set_file_reveal_handler({});
        set_msg_box_handler(nullptr);
        clock.reset();
        free_option();
        LibraryTest::TearDown();
    }

    // The window is created without an owner, so the unique_ptr alone deletes it; opening another
    // one destroys the one before.
    TExportImageForm *open(const TkqStringArray &guids)
    {
        form.reset(TkqBaseForm::Create<TExportImageForm>(nullptr));
        form->start_sheets(guids);
        EXPECT_TRUE(form->prepared());
        return form.get();
    }
    // Sends a message the way the page does, as a bridge address. The JSON has to be
    // percent-encoded, because a raw "&" or "#" in it would end the value early.
    void message(const QString &json)
    {
        form->handle_bridge_url("nivra://export-image/message?data=" + QUrl::toPercentEncoding(json));
    }
    void ready() { message(R"({"action":"nivra-export-image-ready","href":"file:///x/index.html"})"); }
    // The data prefix is added here, so an empty data argument still sends the prefix with no
    // picture after it.
    void save(const QString &name, const QString &data = "/9j/4AAQ")
    {
        message(QString(R"({"action":"nivra-export-image-save","fileName":"%1","base64":"data:image/jpeg;base64,%2"})")
                    .arg(name, data));
    }

    std::unique_ptr<TkqTestClock> clock;
    std::unique_ptr<TExportImageForm> form;
    QStringList boxes, revealed, defaults, opened;
    QList<bool> picks;
    int box_answer = MR_OK;
    QString save_to;
    QString folder_to;
    QTemporaryDir out;
};

TEST_F(ExportImageFlow, WorkingFolderIsPrivateAndHoldsThePreparedPage)
{
    open({"s1"});
    // The path is copied, as it is needed after the window is gone. It ends with a slash, so file
    // names are simply appended.
    const QString folder = form->working_folder();
    // Nobody but the owner may enter it.
    EXPECT_EQ(QFile::permissions(folder) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
              0);
    EXPECT_TRUE(QFile::permissions(folder) & QFileDevice::ReadOwner);
    EXPECT_TRUE(QFileInfo::exists(folder + "data.js"));
    QFile index(folder + "index.html");
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(index.readAll());
    EXPECT_TRUE(html.contains("<script src=\"data.js\"></script>"));
    EXPECT_FALSE(html.contains("type=\"module\""));
    QFile data(folder + "data.json");
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    EXPECT_EQ(parse(QString::fromUtf8(data.readAll())).value("articles").toArray().at(0).toObject().value("title"),
              "Trip notes");
    EXPECT_EQ(form->doc_title(), "Trip notes");
    // The working folder belongs to the window and has to disappear with it.
    form.reset();
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(ExportImageFlow, SingleOutputWritesNumberedPicturesAndRevealsTheFirst)
{
    open({"s1"});
    ready();
    save_to = out.path() + "/pic.png";
    message(R"({"action":"nivra-export-image-request-dialog"})");
    // The suggested name is built from the sheet's title and placed in the documents folder.
    EXPECT_EQ(defaults, QStringList({documents_folder() + "Trip notes.jpeg"}));
    ASSERT_TRUE(form->export_started());
    // With a single output the user has chosen the name, so the one the page sends has no effect.
    save("ignored/name.png");
    // A chunked save, out of order.
    const QString json = R"({"action":"nivra-export-image-save","fileName":"x","base64":"/9j/4AAQ"})";
    const QString a = json.left(20), b = json.mid(20);
    // The second half comes first. The last of the three addresses repeats a chunk of a finished
    // id, so it must not produce a third picture.
    form->handle_bridge_url("nivra://export-image/chunk?id=7_1&index=1&total=2&data=" + QUrl::toPercentEncoding(b));
    form->handle_bridge_url("nivra://export-image/chunk?id=7_1&index=0&total=2&data=" + QUrl::toPercentEncoding(a));
    form->handle_bridge_url("nivra://export-image/chunk?id=7_1&index=0&total=2&data=" + QUrl::toPercentEncoding(a));
    EXPECT_EQ(form->exported_files(), QStringList({out.path() + "/pic.jpeg", out.path() + "/pic_2.jpeg"}));
    message(R"({"action":"nivra-export-image-finished"})");
    // Two pictures were written, but only the first is shown in the file manager.
    EXPECT_EQ(revealed, QStringList({out.path() + "/pic.jpeg"}));
    EXPECT_EQ(form->result(), MR_OK);
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(ExportImageFlow, MultipleOutputGoesUnderTheChosenFolder)
{
    // With two sheets the request leads to the folder dialog and not to the save dialog.
    open({"s1", "s2"});
    ready();
    folder_to = out.path();
    message(R"({"action":"nivra-export-image-request-dialog"})");
    EXPECT_EQ(picks, QList<bool>({false}));
    // The same name is sent twice on purpose: the second picture gets " (1)" and does not replace
    // the first.
    save("../Trip/one:1.png");
    save("../Trip/one:1.png");
    EXPECT_EQ(form->exported_files(),
              QStringList({out.path() + "/Trip/one1.jpeg", out.path() + "/Trip/one1 (1).jpeg"}));
    message(R"({"action":"nivra-export-image-finished"})");
    EXPECT_EQ(opened, QStringList({out.path() + "/"}));
    EXPECT_EQ(form->result(), MR_OK);
}

TEST_F(ExportImageFlow, RefusedTargetsEmptyRunsAndLateSaves)
{
    open({"s1"});
    ready();
    // A system folder: refused, no run.
    save_to = "/usr/share/pic.jpeg";
    message(R"({"action":"nivra-export-image-request-dialog"})");
    // A refused target leaves the window ready for another request, which the next step depends
    // on.
    EXPECT_FALSE(form->export_started());
    EXPECT_EQ(boxes, QStringList({lang_res().get("cannot_save")}));

    // A run that wrote nothing: the box, and the window stays.
    boxes.clear();
    save_to = out.path() + "/pic.jpeg";
    message(R"({"action":"nivra-export-image-request-dialog"})");
    // First a data address with nothing in it, then text that is not base64. Neither writes a
    // picture, so the run ends with no output.
    save("x", "");
    save("x", "***");
    message(R"({"action":"nivra-export-image-finished"})");
    EXPECT_EQ(boxes, QStringList({lang_res().get("export_image_no_output")}));
    EXPECT_FALSE(form->export_started());

    // Esc during a run: cancelled at once; a save arriving afterwards writes nothing.
    message(R"({"action":"nivra-export-image-request-dialog"})");
    ASSERT_TRUE(form->export_started());
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent returns after the key has been handled, so the result can be checked on the next
    // line.
    QCoreApplication::sendEvent(form.get(), &esc);
    EXPECT_EQ(form->result(), MR_CANCEL);
    save("late");
    message(R"({"action":"nivra-export-image-finished"})");
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files).isEmpty());
    // The one box is still the earlier one about no output: neither Esc nor the late messages may
    // show another.
    EXPECT_EQ(boxes.size(), 1);
}

// The page takes every key it is given, as the browser does: Escape still
// closes the window.
class TakesEveryKey : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // An accepted key does not travel on to the parent widget, so the window cannot rely on its
    // own key handler to see Escape.
    void keyPressEvent(QKeyEvent *event) override { event->accept(); }
};

TEST_F(ExportImageFlow, EscapeInThePageClosesTheWindow)
{
    open({"s1"});
    ready();
    auto *page = new TakesEveryKey(form.get());
    page->setFocusPolicy(Qt::StrongFocus);
    // Clears the result first, so that the cancel found below can come only from the key.
    form->setResult(MR_NONE);
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    page->setFocus();
    QTest::keyClick(page, Qt::Key_Escape);
    EXPECT_EQ(form->result(), MR_CANCEL);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(ExportImageFlow, ClosingDuringARunAsksFirst)
{
    open({"s1"});
    ready();
    save_to = out.path() + "/pic.jpeg";
    message(R"({"action":"nivra-export-image-request-dialog"})");
    form->setResult(MR_NONE);
    // The answers read the other way round from the call: cancelling the question keeps the export
    // running, while OK ends it. On the first, done() must leave both the run and the result
    // untouched.
    box_answer = MR_CANCEL; // Continue Exporting
    form->done(MR_CANCEL);
    EXPECT_EQ(boxes, QStringList({lang_res().get("export_cancel_warn")}));
    EXPECT_TRUE(form->export_started());
    EXPECT_EQ(form->result(), MR_NONE);
    box_answer = MR_OK; // Cancel Export
    form->done(MR_CANCEL);
    EXPECT_FALSE(form->export_started());
    EXPECT_EQ(form->result(), MR_CANCEL);
    // Without a run nothing is asked.
    boxes.clear();
    form->done(MR_CANCEL);
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(ExportImageFlow, WatchdogGivesOneReloadThenTheBoxOnce)
{
    // The time limit is shared by all windows, so it is set before this one opens and put back to
    // 0 at the end.
    TExportImageForm::set_watchdog_ms(200);
    open({"s1"});
    // A cancelled load and a bridge address's failure are no failures.
    form->handle_load_end(QUrl("file:///x/index.html"), false, -3);
    form->handle_load_end(QUrl("nivra://export-image/message?data=1"), false, -2);
    EXPECT_EQ(form->reload_count(), 0);
    // Stops one millisecond short of the limit and then adds it, so the reload has to come at
    // exactly 200.
    clock->advance(199);
    EXPECT_EQ(form->reload_count(), 0);
    clock->advance(1);
    EXPECT_EQ(form->reload_count(), 1);
    const QString token = form->recovery_token();
    ASSERT_FALSE(token.isEmpty());
    // Without the token: ignored.
    ready();
    message(R"({"action":"nivra-export-image-error","href":"file:///x/index.html"})");
    EXPECT_FALSE(form->frontend_ready());
    EXPECT_FALSE(form->failure_shown());
    // There is only one reload. When the second wait runs out too, the box appears and the window
    // closes as cancelled.
    clock->advance(200);
    EXPECT_TRUE(form->failure_shown());
    EXPECT_EQ(boxes, QStringList({lang_res().get("export_image_load_failed")}));
    EXPECT_EQ(form->result(), MR_CANCEL);
    clock->advance(1000);
    // Here the token is right, but the failure has already been reported, so no second box may
    // follow. The bracket before the quote closes the raw string and is not part of the address.
    message(R"({"action":"nivra-export-image-error","href":"file:///x/index.html?nivra_retry=)" + token + "\"}");
    EXPECT_EQ(boxes.size(), 1);
    TExportImageForm::set_watchdog_ms(0);
}

TEST_F(ExportImageFlow, ReadyWithTheTokenAfterAReload)
{
    open({"s1"});
    // An error from the page causes the reload at once, without waiting for the watchdog.
    message(R"({"action":"nivra-export-image-error","href":"file:///x/index.html"})");
    ASSERT_EQ(form->reload_count(), 1);
    message(R"({"action":"nivra-export-image-ready","href":"file:///x/index.html?nivra_retry=)" +
            form->recovery_token() + "\"}");
    EXPECT_TRUE(form->frontend_ready());
    // Twice the normal limit passes, which shows that the accepted ready message has stopped the
    // watchdog.
    clock->advance(TExportImageForm::kWatchdogMs * 2);
    EXPECT_FALSE(form->failure_shown());
    // Messages not for us, or not objects, are dropped.
    message("[1,2]");
    message("{\"action\":\"unknown\"}");
    form->handle_bridge_url("nivra://export-image/other?data=%7B%7D");
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(ExportImageFlow, StateChangesAreRemembered)
{
    open({"s1"});
    // The message names cardsTemplate before fullTemplate and sends numbers; what is stored has
    // the fixed order and texts.
    message(R"({"action":"nivra-export-image-state-changed","mode":"cards","cardsTemplate":2,"fullTemplate":1})");
    EXPECT_EQ(db().load_info("export_image_state_json"), R"({"mode":"cards","fullTemplate":"1","cardsTemplate":"2"})");
    // The separate keys are written beside the JSON. They are the ones export_image_state falls
    // back on when no usable JSON is stored, so both have to stay in step.
    EXPECT_EQ(db().load_info("export_image_mode"), "cards");
    EXPECT_EQ(db().load_info("export_image_full_template"), "1");
    EXPECT_EQ(db().load_info("export_image_cards_template"), "2");
}

} // namespace export_image_data_test
