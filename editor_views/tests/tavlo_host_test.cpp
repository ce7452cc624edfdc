// The idea page's program side without a browser: its address, the reading
// of its bridge addresses and what each request does for the host.

#include "editor_view_fixture.h"

#include "core/date_time.h"
#include "core/lang_res.h"
#include "core/user_mgr.h"
#include "editor_views/tavlo_bridge.h"
#include "editor_views/tavlo_host.h"
#include "library/ai_objects.h"
#include "library/sheet_text_styles.h"
#include "ui/colors.h"
#include "ui/kit_timer.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

namespace tavlo_host_test {

// ---- The address ---------------------------------------------------------------

QUrlQuery query_of(const QString &url)
{
    // Takes the query in its encoded form. Decoded, an "&" inside the user name would look like
    // the start of another parameter.
    return QUrlQuery(QUrl(url).query(QUrl::FullyEncoded));
}

TEST(TavloUrl, CarriesThePageSettingsEncodedAndNothingElse)
{
    struct Case {
        QString lang, user_name, theme, locale;
    };
    // The first language gives locale en, the second zh, and any other, here fr, falls back to en.
    // The second name holds the characters that could end the query or split it: "&", "#", a space
    // and "+".
    const Case cases[] = {
        {"en", "Ann", "light", "en"},
        {"zh", QString::fromUtf8("A&B #王 x+y"), "solarized_dark", "zh"},
        {"fr", "", "nord", "en"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lang.toStdString());
        const QString url = build_tavlo_url({"/tmp/nivra view/abc/", c.lang, c.user_name, c.theme});
        EXPECT_TRUE(url.startsWith("file:///tmp/nivra%20view/abc/index.html?theme=")) << url.toStdString();
        // Nothing the user typed can end the address or add a parameter.
        EXPECT_FALSE(url.contains('#'));
        // Five separators mean six parameters: the five read below and the version v. An unencoded
        // "&" in the name would raise the number.
        EXPECT_EQ(url.count('&'), 5);
        const QUrlQuery q = query_of(url);
        EXPECT_EQ(q.queryItemValue("theme", QUrl::FullyDecoded), c.theme);
        EXPECT_EQ(q.queryItemValue("locale"), c.locale);
        EXPECT_EQ(q.queryItemValue("user_name", QUrl::FullyDecoded), c.user_name);
        EXPECT_EQ(q.queryItemValue("alpha"), "0");
        EXPECT_EQ(q.queryItemValue("platform"), "linux");
        EXPECT_FALSE(q.hasQueryItem("tk"));
        EXPECT_FALSE(q.hasQueryItem("hide_ai_template"));
    }
    const QString user = build_tavlo_url({"/f/", "zh", QString::fromUtf8("A&B #王"), "dark"});
    // The exact bytes of the encoded name. The closing "&" shows that the name ends there and
    // another parameter follows.
    EXPECT_TRUE(user.contains("user_name=A%26B%20%23%E7%8E%8B&")) << user.toStdString();
}

TEST(TavloUrl, EveryAddressHasANewVersion)
{
    const QString v1 = query_of(build_tavlo_url({"/f/", "en", "", "light"})).queryItemValue("v");
    const QString v2 = query_of(build_tavlo_url({"/f/", "en", "", "light"})).queryItemValue("v");
    // The form of a UUID without braces: 32 hex digits and 4 hyphens. Two calls with the same
    // settings still give different values.
    EXPECT_EQ(v1.size(), 36);
    EXPECT_EQ(v1.count('-'), 4);
    EXPECT_NE(v1, v2);
}

TEST(TavloUrl, ThePageIsHandedAKeyThatHoldsNoPartOfTheToken)
{
    // The token contains a quote, a closing script tag and a backslash, characters that would
    // break the script if they were copied into it.
    const QString token = QStringLiteral("secret-head-") + "xab\"</script>\\0123456789";
    const QString script = tavlo_bootstrap_script(token);
    // The whole script must match, from the first to the last character, and the key is exactly 32
    // lower-case hex digits. The raw strings use their own delimiter because the pattern itself
    // contains a bracket followed by a quote.
    const QRegularExpression shape(R"re(^window\.nivraIdea = Object\.freeze\(\{user_key: "([0-9a-f]{32})", )re"
                                   R"re(pictures: Object\.freeze\(\{\}\)\}\);$)re");
    const QRegularExpressionMatch match = shape.match(script);
    ASSERT_TRUE(match.hasMatch()) << script.toStdString();
    // Slides a window of six characters over the token and looks for each piece in the script, so
    // even a short part of it would be found.
    for (qsizetype at = 0; at + 6 <= token.size(); ++at)
        EXPECT_FALSE(script.contains(token.mid(at, 6))) << token.mid(at, 6).toStdString();
    // The same user finds the same key; another user another one.
    EXPECT_EQ(tavlo_bootstrap_script(token), script);
    // One more character in the token must lead to a different key, so the first key may not
    // appear in the new script.
    EXPECT_FALSE(tavlo_bootstrap_script(token + "x").contains(match.captured(1)));
    // An empty token gives an empty key and not a key made from nothing. The pictures become an
    // object from file name to data address.
    EXPECT_EQ(tavlo_bootstrap_script("", {{"a.svg", "data:x"}}),
              R"(window.nivraIdea = Object.freeze({user_key: "", pictures: Object.freeze({"a.svg":"data:x"})});)");
    // The newline and the quotes are escaped, while the line separator and the Chinese character
    // pass through unchanged.
    EXPECT_EQ(tavlo_js_string(QString::fromUtf8("a\n\"b\"\u2028王")), QString::fromUtf8("\"a\\n\\\"b\\\"\u2028王\""));
}

// ---- The bridge -----------------------------------------------------------------

TEST(TavloBridge, ReadsEachRequest)
{
    using R = TkqTavloRequest;
    struct Case {
        const char *url;
        R request;
        QString text, ai_type;
    };
    // The parameter's name picks the request, and upper case does not count. Text is decoded after
    // the split: an AI request is cut at the first plain "&type=", so "x&type=a&type=b" gives the
    // text "x" and the type "a&type=b". A refresh-error may have more behind it, but
    // show_input_dialog must stand alone. Other nivra addresses are swallowed, and other schemes
    // proceed.
    const Case cases[] = {
        {"nivra://idea/?new_sheet_with_input=Hello%20world%0A", R::NewSheetWithInput, "Hello world\n", ""},
        {"nivra://idea/?new_sheet_with_input=", R::NewSheetWithInput, "", ""},
        {"nivra://idea/?new_sheet_with_text=%E4%BD%A0%E5%A5%BD%20%26%20more",
         R::NewSheetWithText,
         QString::fromUtf8("你好 & more"),
         ""},
        {"nivra://idea/?new_sheet_with_ai=t1%0A%24%24%24%24%0At2&type=T", R::NewSheetWithAI, "t1\n$$$$\nt2", "T"},
        // A "&type=" the user typed arrives encoded and stays in the text.
        {"nivra://idea/?new_sheet_with_ai=a%26type%3Db&type=write", R::NewSheetWithAI, "a&type=b", "write"},
        {"nivra://idea/?new_sheet_with_ai=x&type=a&type=b", R::NewSheetWithAI, "x", "a&type=b"},
        {"nivra://idea/?new_sheet_with_ai=only%20text", R::NewSheetWithAI, "only text", ""},
        {"nivra://idea/?type=reload", R::Reload, "", ""},
        {"nivra://idea/?type=refresh-error&at=3", R::Reload, "", ""},
        {"nivra://idea/?type=show_input_dialog", R::ShowInputDialog, "", ""},
        {"nivra://idea/?type=close_input_dialog", R::CloseInputDialog, "", ""},
        {"nivra://idea/?type=get_templates", R::GetTemplates, "", ""},
        {"nivra://idea/?type=show_input_dialog&x=1", R::Swallow, "", ""},
        {"nivra://idea/?type=input_get_focus", R::Swallow, "", ""},
        {"nivra://idea/?NEW_SHEET_WITH_TEXT=a", R::Swallow, "", ""},
        {"nivra://table/copy", R::Swallow, "", ""},
        {"https://example.com/?new_sheet_with_text=a", R::Proceed, "", ""},
        {"file:///tmp/x/index.html?v=1", R::Proceed, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        const TkqTavloBridge b = parse_tavlo_bridge(QString::fromUtf8(c.url));
        EXPECT_EQ(b.request, c.request);
        EXPECT_EQ(b.text, c.text);
        // The type stays empty for all requests except the AI one, and there too when the address
        // has none.
        EXPECT_EQ(b.ai_type, c.ai_type);
    }
}

TEST(TavloBridge, AddressesReadTheSameAfterTheBrowsersUrlForm)
{
    // The browser hands a parsed address; its encoded form keeps the
    // encoded delimiters that decide the split.
    const QUrl url(QStringLiteral("nivra://idea/?new_sheet_with_ai=%E7%8E%8B%26type%3Dx%20%2B&type=poem"));
    // In the encoded form "%26type%3D" is still different from the real "&type=". In a decoded
    // address the cut would fall right after the first character. "%2B" must come back as a plus
    // sign.
    const TkqTavloBridge b = parse_tavlo_bridge(url.toString(QUrl::FullyEncoded));
    EXPECT_EQ(b.request, TkqTavloRequest::NewSheetWithAI);
    EXPECT_EQ(b.text, QString::fromUtf8("王&type=x +"));
    EXPECT_EQ(b.ai_type, "poem");
}

// ---- The host -------------------------------------------------------------------

class RecordingTavloOwner : public IkqTavloPageOwner
{
public:
    // Hands out a member, so the recorder lives exactly as long as this owner.
    IkqEditorViewDelegate *tavlo_host() override { return &host; }
    void tavlo_reload() override { ++reloads; }
    // A field, so that a test can hide the page between two requests.
    bool tavlo_shown() override { return shown; }
    void tavlo_set_color(TColor color) override { colors_set << color; }

    RecordingEditorViewHost host;
    int reloads = 0;
    bool shown = true;
    QList<TColor> colors_set;
};

class NamedUser : public IkqUserMgr
{
public:
    bool signed_in() const override { return true; }
    // The head and the tail of the token are easy to recognise, so a test can search the address
    // and the script for either of them.
    QString token() const override { return "session-token-0123456789abcdefghijklmnop"; }
    QString name() const override { return "Ann & Bo"; }
};

// 32 hex digits, a form of key that the host accepts for an item in the text.
const QString kTavloTestKey = QStringLiteral("0123456789abcdef0123456789abcdef");

class TavloHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + "/page/";
        // The page is unpacked into the test's own folder before a host is made for it.
        ASSERT_TRUE(unpack_tavlo_page(folder));
        host = std::make_unique<TkqTavloHost>(folder, &owner);
        // The answer is read from the fixture at the time of the call, so a test can change
        // consent between cases. The counter also shows when the question was not asked at all.
        host->check_ai_privacy = [this] {
            ++consent_asks;
            return consent;
        };
        // Notes the call before handing back the key, so a request that fails because of a bad key
        // still appears in ai_calls.
        host->add_ai = [this](const QString &text, const QString &ai_type) {
            ai_calls << text + "|" + ai_type;
            return key;
        };
    }

    QTemporaryDir dir;
    QString folder;
    // Declared before host, which keeps a pointer to it. Members are destroyed in reverse order,
    // so the host goes first.
    RecordingTavloOwner owner;
    std::unique_ptr<TkqTavloHost> host;
    bool consent = true;
    int consent_asks = 0;
    QString key = kTavloTestKey;
    QStringList ai_calls;
};

TEST_F(TavloHostTest, SheetRequestsReachTheHostAndReloadThePage)
{
    struct Case {
        const char *url;
        QString call;
    };
    // A topic becomes a heading, while typed input is taken over as it is; both end with an empty
    // line. Without text, either request makes a plain new sheet.
    const Case cases[] = {
        {"nivra://idea/?new_sheet_with_text=My%20topic", "new_sheet_with_text:# My topic\n\n"},
        {"nivra://idea/?new_sheet_with_text=", "new_sheet"},
        {"nivra://idea/?new_sheet_with_input=line%0Atwo", "new_sheet_with_text:line\ntwo\n\n"},
        {"nivra://idea/?new_sheet_with_input=", "new_sheet"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        owner.host.calls.clear();
        // The owner is kept across the cases, so each one checks for exactly one more reload.
        const int reloads = owner.reloads;
        EXPECT_TRUE(host->navigation(QString::fromUtf8(c.url)));
        EXPECT_EQ(owner.host.calls, QStringList{c.call});
        EXPECT_EQ(owner.reloads, reloads + 1);
    }
}

TEST_F(TavloHostTest, AnAIRequestMakesASheetHoldingOnlyItsThinkingItem)
{
    EXPECT_TRUE(host->navigation("nivra://idea/?new_sheet_with_ai=t1%0A%24%24%24%24%0At2&type=T"));
    EXPECT_EQ(ai_calls, QStringList{"t1\n$$$$\nt2|T"});
    // The AI gets the whole decoded text as a single message from the user, including the
    // separator line between its two parts.
    const TkqDictArray messages{std::make_shared<TkqDict>(TkqDict{{"role", "user"}, {"content", "t1\n$$$$\nt2"}})};
    const QString markup = ai_object_markup(OBJECT_AI_THINKING, kTavloTestKey, messages);
    // The expected markup comes from the same function the host is checked against. This line
    // makes sure it is a real item with the key in it, so that two empty texts cannot pass as
    // equal.
    ASSERT_TRUE(markup.startsWith("![ait:" + kTavloTestKey + "?"));
    EXPECT_EQ(owner.host.calls, QStringList{"new_sheet_with_text:" + markup + "\n"});
    EXPECT_EQ(owner.reloads, 1);
}

TEST_F(TavloHostTest, AnAIRequestWithoutTextTypeConsentOrKeyDoesNothing)
{
    struct Case {
        const char *url;
        bool consent;
        QString key;
        int asks;
        int queued;
    };
    // The numbers show the order of the checks. A missing type or text ends the request before
    // consent is asked for, a refusal ends it before anything is queued, and the key can be judged
    // only after add_ai has returned it.
    const Case cases[] = {
        {"nivra://idea/?new_sheet_with_ai=text", true, kTavloTestKey, 0, 0},
        {"nivra://idea/?new_sheet_with_ai=&type=T", true, kTavloTestKey, 0, 0},
        {"nivra://idea/?new_sheet_with_ai=text&type=T", false, kTavloTestKey, 1, 0},
        {"nivra://idea/?new_sheet_with_ai=text&type=T", true, "", 1, 1},
        // A key that could break out of the item never reaches the text.
        {"nivra://idea/?new_sheet_with_ai=text&type=T", true, "abc]def?", 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        consent = c.consent;
        key = c.key;
        consent_asks = 0;
        ai_calls.clear();
        // The address still counts as handled although nothing comes of it: no sheet is made and
        // the page is not reloaded.
        EXPECT_TRUE(host->navigation(QString::fromUtf8(c.url)));
        EXPECT_EQ(consent_asks, c.asks);
        EXPECT_EQ(ai_calls.size(), c.queued);
        EXPECT_TRUE(owner.host.calls.isEmpty());
        EXPECT_EQ(owner.reloads, 0);
    }
}

TEST_F(TavloHostTest, ReloadRequestsReloadOtherBridgeAddressesAreSwallowed)
{
    EXPECT_TRUE(host->navigation("nivra://idea/?type=reload"));
    EXPECT_TRUE(host->navigation("nivra://idea/?type=refresh-error"));
    EXPECT_EQ(owner.reloads, 2);
    EXPECT_TRUE(host->navigation("nivra://idea/?type=input_get_focus"));
    EXPECT_TRUE(host->navigation("nivra://elsewhere/"));
    // False leaves the address to the browser, while true means the host has dealt with it, even
    // if it just swallowed it.
    EXPECT_FALSE(host->navigation("https://example.com/"));
    EXPECT_EQ(owner.reloads, 2);
    EXPECT_TRUE(owner.host.calls.isEmpty());
}

TEST_F(TavloHostTest, ThePaneColourFollowsTheDialogAfterAPause)
{
    // Time moves only when the test advances it, so the pause before a colour change can be
    // checked without real waiting.
    TkqTestClock clock;
    EXPECT_TRUE(host->navigation("nivra://idea/?type=show_input_dialog"));
    clock.advance(120);
    // The change still arrives through the event loop, so the macro keeps running events until it
    // is there.
    QTRY_COMPARE(owner.colors_set.size(), 1);
    EXPECT_EQ(owner.colors_set[0], colors().tavlo_showing_dialog_background());

    // Closing at once: only the newer change happens.
    EXPECT_TRUE(host->navigation("nivra://idea/?type=show_input_dialog"));
    EXPECT_TRUE(host->navigation("nivra://idea/?type=close_input_dialog"));
    clock.advance(200);
    // Two requests came in but only one colour is added. A third entry would mean that the opening
    // change was not dropped when the closing one replaced it.
    QTRY_COMPARE(owner.colors_set.size(), 2);
    EXPECT_EQ(owner.colors_set[1], colors().editor_background());

    // Hidden: the page's dialog does not colour the pane.
    owner.shown = false;
    EXPECT_TRUE(host->navigation("nivra://idea/?type=close_input_dialog"));
    EXPECT_TRUE(host->navigation("nivra://idea/?type=show_input_dialog"));
    clock.advance(200);
    // A reload request and the pending events must not bring up a colour change either, so the
    // number stays at 2.
    EXPECT_TRUE(host->navigation("nivra://idea/?type=reload"));
    QCoreApplication::processEvents();
    EXPECT_EQ(owner.colors_set.size(), 2);
}

TEST_F(TavloHostTest, TheAddressCarriesTheUserButNotTheToken)
{
    NamedUser user;
    set_user_mgr(&user);
    // Starts from 0, so a recent time afterwards can only come from page_url().
    navi_mgr().set_last_refresh_tavlo_time(0);
    const QString url = host->page_url();
    // The time is counted in days, so 1.0 / 24 is one hour.
    EXPECT_GT(navi_mgr().last_refresh_tavlo_time(), now_datetime() - 1.0 / 24);
    const QString script = host->bootstrap_script();
    // The user is a local of this test. The address and the script have been fetched by now, and
    // the manager must not keep a pointer to it.
    set_user_mgr(nullptr);
    EXPECT_TRUE(url.startsWith(QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded) + "index.html?"));
    EXPECT_TRUE(url.contains("user_name=Ann%20%26%20Bo&"));
    EXPECT_TRUE(url.contains("theme=" + colors().cur_theme() + "&"));
    EXPECT_FALSE(url.contains("session-token"));
    EXPECT_FALSE(url.contains("0123456789abcdefghijklmnop"));
    EXPECT_FALSE(script.contains("abcdefghijklmnop"));
    EXPECT_FALSE(script.contains("session-token"));
    // The page's pictures travel with it: the page reads no file.
    for (const char *picture : {"idea.svg", "refresh.svg", "offline.svg", "unavailable.svg", "template.svg"})
        EXPECT_TRUE(script.contains(QStringLiteral("\"%1\":\"data:image/svg+xml;base64,").arg(picture))) << picture;
}

TEST_F(TavloHostTest, AFolderDeletedWhileRunningIsUnpackedAgainForTheNextAddress)
{
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // The address itself is not needed: asking for it is what unpacks the missing page again.
    host->page_url();
    ASSERT_TRUE(QFileInfo::exists(folder + "index.html"));
    for (const char *picture : {"idea.svg", "refresh.svg", "offline.svg", "unavailable.svg", "template.svg"})
        EXPECT_TRUE(QFileInfo::exists(folder + picture)) << picture;
    // Masks out the owner's bits and expects nothing to remain, so group and others have no rights
    // on the new folder. cleanPath drops the trailing slash.
    EXPECT_EQ(QFile::permissions(QDir::cleanPath(folder)) & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                                             QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
}

// ---- In the main window's view -----------------------------------------------

TEST_F(EditorViewTest, TheIdeaPageIsRebuiltWhenShownOnlyAfterThreeHours)
{
    library_with({{"a", "Sheet A"}});
    select({"a"});
    auto *page = dynamic_cast<TkqPlainTavloPage *>(view->tavlo_page());
    ASSERT_NE(page, nullptr);
    struct Case {
        double seconds_ago;
        int reloads;
    };
    // Three hours are 10800 seconds, so the cases lie ten seconds on either side of the limit.
    for (const Case &c : {Case{10790, 0}, Case{10810, 1}}) {
        SCOPED_TRACE(c.seconds_ago);
        // Leaves the idea page first, so that opening it below really is a change from hidden to
        // shown.
        open({"F"});
        select({"a"});
        // Turns the seconds into days, the unit of TDateTime: 86400 seconds are 1.0.
        const TDateTime built = now_datetime() - c.seconds_ago / 86400.0;
        navi_mgr().set_last_refresh_tavlo_time(built);
        const int reloads = page->reloads();
        open({"tavlo"});
        select({});
        EXPECT_EQ(page->reloads(), reloads + c.reloads);
        // A rebuild renews the stored time and starts the three hours again. Without one the time
        // stays as it was, so merely looking at the page does not put off the next rebuild.
        if (c.reloads)
            EXPECT_GT(navi_mgr().last_refresh_tavlo_time(), built);
        else
            EXPECT_EQ(navi_mgr().last_refresh_tavlo_time(), built);
    }
}

// The account's record is fetched again just after signing in, while the
// user may be typing into the page: a new name reaches the page in place, and
// an unchanged one not at all; a reload would take the user's keys.
TEST_F(EditorViewTest, TheIdeaPageTakesANewUserNameWithoutALoad)
{
    // The name is a field, so the test can change it while the same user stays registered.
    struct User : IkqUserMgr {
        bool signed_in() const override { return true; }
        QString name() const override { return user_name; }
        QString user_name = "demo";
    } user;
    set_user_mgr(&user);
    library_with({{"a", "Sheet A"}});
    auto *page = dynamic_cast<TkqPlainTavloPage *>(view->tavlo_page());
    ASSERT_NE(page, nullptr);
    const int reloads = page->reloads();
    view->user_info_changed();
    // The name is still the one known from the start, so nothing is handed to the page and its own
    // field stays empty.
    EXPECT_EQ(page->user_name(), "");
    // Differs from the old name in one capital letter, which already has to count as a new name.
    user.user_name = "Demo";
    view->user_info_changed();
    EXPECT_EQ(page->user_name(), "Demo");
    // Puts a marker into the page behind the view's back. If the view handed over the unchanged
    // name once more, the marker would be overwritten.
    page->set_user_name("untouched");
    view->user_info_changed();
    EXPECT_EQ(page->user_name(), "untouched");
    EXPECT_EQ(page->reloads(), reloads);
    set_user_mgr(nullptr);
}

TEST_F(EditorViewTest, TheIdeaPagesRequestsReachTheViewAndItsHost)
{
    library_with({{"a", "Sheet A"}});
    open({"tavlo"});
    select({});
    auto *page = dynamic_cast<TkqPlainTavloPage *>(view->tavlo_page());
    ASSERT_NE(page, nullptr);
    // The colour checks below depend on this, since a hidden page does not colour the pane.
    ASSERT_TRUE(page->page_visible());
    // The host gets a bare pointer to this owner. It is declared after the owner, so it is
    // destroyed before it.
    const std::unique_ptr<IkqTavloPageOwner> owner = make_tavlo_page_owner(view);
    TkqTavloHost host(view->temp_path(), owner.get());
    const int reloads = page->reloads();
    rec.calls.clear();
    EXPECT_TRUE(host.navigation("nivra://idea/?new_sheet_with_text=Idea"));
    EXPECT_EQ(rec.calls, QStringList{"new_sheet_with_text:# Idea\n\n"});
    EXPECT_EQ(page->reloads(), reloads + 1);

    TkqTestClock clock;
    EXPECT_TRUE(host.navigation("nivra://idea/?type=show_input_dialog"));
    clock.advance(120);
    // Here the real view takes the colour, so the request has passed through the host and the
    // owner to the pane itself.
    QTRY_COMPARE(view->Color(), colors().tavlo_showing_dialog_background());
    EXPECT_TRUE(host.navigation("nivra://idea/?type=close_input_dialog"));
    // The change back to the editor's colour has to be due within 60 ms.
    clock.advance(60);
    QTRY_COMPARE(view->Color(), colors().editor_background());
}

} // namespace tavlo_host_test
