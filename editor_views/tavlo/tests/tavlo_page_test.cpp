// The idea page in the browser, off screen, against a loopback stand-in of
// the cloud API that answers the template list only with the right token
// and sends no CORS headers. One page serves every test, as in the program;
// the tests run in order and reload it only where the reload is the point.

#include "editor_views/tavlo/tavlo_page.h"

#include "core/lang_res.h"
#include "core/paths.h"
#include "core/tests/event_loop_wait.h"
#include "core/url_opener.h"
#include "core/user_mgr.h"
#include "editor_views/editor_view.h"
#include "editor_views/tests/editor_view_fixture.h"
#include "testing/db_fixtures.h"
#include "testing/local_http_server.h"
#include "testing/temp_data_dir.h"
#include "ui/colors.h"
#include "ui/web/tests/page_script.h"
#include "ui/web/web_page.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace tavlo_page_test {

// The server accepts both tokens, so a switch between them changes the user without failing the
// list request. The page's storage key is derived from the token, which gives each its own draft.
const char *const kGoodToken = "tok-for-ann-0123456789abcdefghijklmn";
const char *const kOtherToken = "tok-for-bob-zyxwvutsrqponmlkjihgfedc";

// The token is a plain public field so that a test can switch it between loads; a reload must
// follow before the page works under the new one.
class PageUser : public IkqUserMgr
{
public:
    bool signed_in() const override { return true; }
    QString token() const override { return m_token; }
    QString name() const override { return QStringLiteral("Ann"); }
    QString m_token = QString::fromLatin1(kGoodToken);
};

class PageHost : public RecordingEditorViewHost
{
public:
    bool key_down(int key, int modifiers) override
    {
        // Key and modifiers are logged as decimal numbers: Ctrl+N gives "key:78:67108864".
        calls << QStringLiteral("key:%1:%2").arg(key).arg(modifiers);
        // With this answer the page still receives the key: the keyboard test finds Ctrl+N both in
        // this log and in the page's own listener.
        return false;
    }
};

// Counts reload requests and does not carry them out, so a click on the page's reload link leaves
// the page as it was. The page owns this object; the fixture keeps a bare pointer to read the
// records.
class PageOwner : public IkqTavloPageOwner
{
public:
    IkqEditorViewDelegate *tavlo_host() override { return &host; }
    void tavlo_reload() override { ++reloads; }
    bool tavlo_shown() override { return true; }
    void tavlo_set_color(TColor) override {}
    PageHost host;
    int reloads = 0;
};

// The stand-in API: two categories; "Writing" holds a template of three
// steps whose second is required, and one whose name is markup.
struct FakeTemplateApi {
    LocalHttpServer server;
    // Handlers run on the server's threads while the tests read and write from the main thread,
    // hence the atomics here and the lock around the strings below.
    std::atomic<int> hits{0};
    std::atomic<int> status{200};
    std::mutex lock;
    std::string last_auth, last_type, last_origin_header;

    std::string answer() const
    {
        // The only step with an option. A click on that option must put its value, not its key,
        // into the text box.
        const QJsonObject step1{{"theme", "Subject"},
                                {"placeholder", "What about?"},
                                {"is_required", false},
                                {"options",
                                 QJsonArray{QJsonObject{{"key", "Spring"}, {"value", "The first day of spring"}}}},
                                {"prompts", ""}};
        // Required: the dialog must not pass this step while its text is empty or only blanks.
        const QJsonObject step2{{"theme", "Tone"}, {"placeholder", "Which tone?"}, {"is_required", true}};
        // Optional and left empty by the dialog test, which shows that an empty last step adds
        // neither text nor separator to what is sent.
        const QJsonObject step3{{"theme", "Length"}, {"placeholder", "How long?"}, {"is_required", false}};
        const QJsonObject story{{"type", "T"},
                                {"name", "Short story"},
                                {"description", "A story in three steps"},
                                {"icon", QString::fromStdString(server.url("/icons/story.png"))},
                                {"steps", QJsonArray{step1, step2, step3}}};
        // Name and description must appear as literal text. Were the name parsed as HTML, the
        // broken image would run its handler and set window.pwned, which the first test looks for.
        // The file address must give way to the built-in picture.
        const QJsonObject markup{{"type", "M"},
                                 {"name", "<img src=x onerror=\"window.pwned=1\">"},
                                 {"description", "<b>bold?</b>"},
                                 {"icon", "file:///etc/hostname"},
                                 {"steps", QJsonArray{QJsonObject{{"theme", "Text"}}}}};
        const QJsonObject mail{{"type", "mail"},
                               {"name", "Reply"},
                               {"description", "A polite answer"},
                               {"icon", ""},
                               {"steps", QJsonArray{QJsonObject{{"theme", "Mail"}, {"is_required", true}}}}};
        // Written out by hand: the categories keep this order.
        const auto list = [](const QJsonArray &a) {
            return QJsonDocument(a).toJson(QJsonDocument::Compact).toStdString();
        };
        // QJsonObject sorts its keys and would put Office before Writing; joining the lists as
        // text lets the test see whether the page keeps the server's order.
        return R"({"code":200,"msg":"success","data":{"Writing":)" + list({story, markup}) + R"(,"Office":)" +
               list({mail}) + "}}";
    }

    // Registers the routes before the server starts to listen. The handlers hold a pointer to this
    // object, so it has to outlive the server's run and stay where it is.
    void start()
    {
        server.server().Get("/api/account/ai_templates2", [this](const httplib::Request &req, httplib::Response &res) {
            // Counted before the token and status checks, so a refused or failed request is a hit
            // too; wait_loaded depends on this when the status is 500.
            ++hits;
            {
                std::lock_guard<std::mutex> guard(lock);
                last_auth = req.get_header_value("Authorization");
                last_type = req.get_header_value("Content-Type");
            }
            if (req.get_header_value("Authorization") != std::string("Bearer ") + kGoodToken &&
                req.get_header_value("Authorization") != std::string("Bearer ") + kOtherToken) {
                res.status = 401;
                return;
            }
            // Comes after the token check: a wrong token gets 401 whatever status a test has set.
            if (status != 200) {
                res.status = status;
                return;
            }
            res.set_content(answer(), "application/json");
        });
        // Pre-flights get no CORS answer: a server that does not know us.
        server.server().Options(".*", [](const httplib::Request &, httplib::Response &res) { res.status = 404; });
        // One pattern serves story.png and story_dark.png with the same picture, so the tests tell
        // the variants apart by address alone.
        server.server().Get("/icons/story(_dark)?\\.png", [](const httplib::Request &, httplib::Response &res) {
            // The width of 8 is what the first test reads back as naturalWidth, proof that the
            // icon was fetched and decoded.
            QImage icon(8, 8, QImage::Format_ARGB32);
            icon.fill(Qt::darkCyan);
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            icon.save(&buffer, "PNG");
            res.set_content(png.toStdString(), "image/png");
        });
        server.start();
    }
};

class TavloPageTest : public ::testing::Test
{
protected:
    // The order matters: the server has to run before its address is put in the environment, and
    // address, user and unpacked folder must all be in place before the page is built.
    static void SetUpTestSuite()
    {
        // Made first and deleted last, because the page's profile lies under the data folder.
        data = new TempDataDir;
        api = new FakeTemplateApi;
        api->start();
        qputenv("NIVRA_API_ORIGIN", QByteArray::fromStdString(api->server.url("")));
        user = new PageUser;
        set_user_mgr(user);
        folder = new QTemporaryDir;
        ASSERT_TRUE(folder->isValid());
        // The closing slash is needed: the page's address is formed by adding "index.html"
        // straight to the folder.
        ASSERT_TRUE(unpack_tavlo_page(folder->path() + "/page/"));
        window = new QWidget;
        window->resize(900, 720);
        owner = new PageOwner;
        page = new TkqTavloWebPage(window, folder->path() + "/page/", std::unique_ptr<IkqTavloPageOwner>(owner));
        // Answers yes without asking, so that an AI request goes on to the recorder below.
        page->host().check_ai_privacy = [] { return true; };
        // Logs text and type in one string: text "t1" of type "T" becomes "t1|T".
        page->host().add_ai = [](const QString &text, const QString &type) {
            ai_requests << text + "|" + type;
            return QString();
        };
        // The old handler is copied before it is replaced and captured by value; the wrapper logs
        // the address, then lets the real handling go on. Addresses are kept fully encoded so that
        // tests can compare the exact escapes.
        auto inner = page->web_page()->OnBridge;
        page->web_page()->OnBridge = [inner](const QUrl &url) {
            bridged << url.toString(QUrl::FullyEncoded);
            inner(url);
        };
        page->set_page_geometry(QRect(0, 0, 900, 720));
        page->set_page_visible(true);
        window->show();
        const bool ok = wait_loaded(1);
        ASSERT_TRUE(ok);
    }

    static void TearDownTestSuite()
    {
        // The page goes before its parent window and takes the owner object with it.
        delete page;
        page = nullptr;
        delete window;
        // Cleared before the user is deleted, so that the program-wide pointer does not outlast
        // it.
        set_user_mgr(nullptr);
        delete user;
        delete folder;
        delete api;
        delete data;
    }

    // Neither the page nor the hit counter is reset here; tests that count requests note the
    // number first and compare against it.
    void SetUp() override
    {
        owner->host.calls.clear();
        bridged.clear();
        ai_requests.clear();
    }

    // The templates (or a notice) are drawn once the expected number of
    // list requests has been answered.
    static bool wait_loaded(int hits)
    {
        // Both conditions are needed: the hit shows that the server was asked, the child count
        // that the page has drawn something from it.
        return run_events_until(
            [&] {
                return api->hits >= hits &&
                       page_script_result(page->web_page(), "document.getElementById('ai-body').childElementCount")
                               .toInt() > 0;
            },
            20000);
    }

    static void reload_page()
    {
        // Read before the reload so that the new request is surely counted on top: with 3 hits so
        // far, the wait is for a fourth.
        const int hits = api->hits;
        page->reload();
        ASSERT_TRUE(wait_loaded(hits + 1));
    }

    static QVariant run(const QString &script) { return page_script_result(page->web_page(), script); }

    // Matches the whole encoded address, and one already in the log satisfies it at once. To wait
    // for a repeat, clear the log first.
    static bool wait_bridged(const QString &url)
    {
        return run_events_until([&] { return bridged.contains(url); }, 10000);
    }

    static void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // The web view hands its focus to an inner widget that takes the input; keys sent to the
        // view itself would not reach the page.
        QTest::keyClick(page->web_view()->focusProxy(), k, mods);
    }

    static void save_shot(const QString &name)
    {
        const QString out = QStringLiteral(NIVRA_TAVLO_OUT_DIR);
        QDir().mkpath(out);
        // Gives the browser time to paint the latest state before the picture is taken.
        run_events_for(150);
        EXPECT_TRUE(page->web_view()->grab().toImage().save(out + "/" + name));
    }

    // Plain pointers, so that TearDownTestSuite decides the order of deletion.
    static TempDataDir *data;
    static FakeTemplateApi *api;
    static PageUser *user;
    static QTemporaryDir *folder;
    static QWidget *window;
    static PageOwner *owner;
    static TkqTavloWebPage *page;
    static QStringList bridged;
    static QStringList ai_requests;
};

TempDataDir *TavloPageTest::data = nullptr;
FakeTemplateApi *TavloPageTest::api = nullptr;
PageUser *TavloPageTest::user = nullptr;
QTemporaryDir *TavloPageTest::folder = nullptr;
QWidget *TavloPageTest::window = nullptr;
PageOwner *TavloPageTest::owner = nullptr;
TkqTavloWebPage *TavloPageTest::page = nullptr;
QStringList TavloPageTest::bridged;
QStringList TavloPageTest::ai_requests;

TEST_F(TavloPageTest, TemplatesComeWithTheTokenAndShowAsText)
{
    {
        // The strings are written by a server thread, so they are read under the same lock.
        std::lock_guard<std::mutex> guard(api->lock);
        EXPECT_EQ(api->last_auth, std::string("Bearer ") + kGoodToken);
        EXPECT_EQ(api->last_type, "application/json");
    }
    EXPECT_FALSE(page->web_page()->url().toString().contains(kGoodToken));
    // A star marks a tab button with a class, the chosen one: the first category is open and the
    // second is not.
    EXPECT_EQ(run("Array.from(document.querySelectorAll('.tabs button')).map(b => b.textContent + (b.className ? '*' : "
                  "'')).join(',')")
                  .toString(),
              "Writing*,Office");
    // textContent returns the markup unchanged only if it was inserted as text.
    EXPECT_EQ(
        run("Array.from(document.querySelectorAll('.template .name')).map(n => n.textContent).join('|')").toString(),
        "Short story|<img src=x onerror=\"window.pwned=1\">");
    EXPECT_EQ(run("document.querySelectorAll('.templates img[src=\"x\"], .templates b').length").toInt(), 0);
    EXPECT_FALSE(run("window.pwned === 1").toBool());
    // Icons only from http(s); our own picture otherwise.
    const QStringList icons =
        run("Array.from(document.querySelectorAll('.template img')).map(i => i.getAttribute('src')).join(' ')")
            .toString()
            .split(' ');
    // Stops the test here, since the next checks index both entries.
    ASSERT_EQ(icons.size(), 2);
    EXPECT_EQ(icons[0], QString::fromStdString(api->server.url("/icons/story.png")));
    EXPECT_TRUE(icons[1].startsWith("data:image/svg+xml;base64,"));
    // Pictures load on their own time, after the list is drawn, hence the wait.
    EXPECT_TRUE(
        run_events_until([] { return run("document.querySelector('.template img').naturalWidth").toInt() == 8; }));
    // The page's own pictures arrive with its settings.
    EXPECT_TRUE(run_events_until([] { return run("document.querySelector('.hello img').naturalWidth").toInt() > 0; }));
    // The greeting names the user.
    EXPECT_TRUE(
        run("document.getElementById('greeting').textContent").toString().endsWith(QString::fromUtf8(" Ann！")));
}

TEST_F(TavloPageTest, ThePageReadsNoOtherLocalFile)
{
    // Lies beside the page's folder, not in it, though under the same temporary directory.
    const QString other = folder->path() + "/secret.txt";
    QFile f(other);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("secret");
    f.close();
    // The request is synchronous, so the script's value is the outcome itself. The address is
    // quoted by putting it in a one-element JSON array and cutting off the brackets, which leaves
    // a valid script string.
    const QString script =
        QStringLiteral("(function(){ try { var r = new XMLHttpRequest(); r.open('GET', %1, false); r.send();"
                       " return 'read:' + r.responseText; } catch (e) { return 'refused'; } })()")
            .arg(QString::fromUtf8(
                     QJsonDocument(QJsonArray{QUrl::fromLocalFile(other).toString()}).toJson(QJsonDocument::Compact))
                     .mid(1)
                     .chopped(1));
    EXPECT_EQ(run(script).toString(), "refused");
}

TEST_F(TavloPageTest, EnterSendsTheInputCtrlEnterDoesNotAndKeysReachTheHost)
{
    // Two focuses are needed: the view's for key events to arrive, and the input element's for
    // them to become text.
    page->web_view()->setFocus();
    run("window.seenKeys = []; document.addEventListener('keydown', e => seenKeys.push(e.key));"
        "document.getElementById('input').focus()");
    // Space, ampersand and hash would break or split an address if left bare, so this text also
    // tests the escaping further down.
    QTest::keyClicks(page->web_view()->focusProxy(), "hello & #1");
    EXPECT_TRUE(
        run_events_until([] { return run("document.getElementById('input').value").toString() == "hello & #1"; }));
    key(Qt::Key_Return, Qt::ControlModifier);
    key(Qt::Key_N, Qt::ControlModifier);
    // QTest presses the modifier as a key of its own, so the log ends with Control, Enter,
    // Control, n; only the tail is compared.
    EXPECT_TRUE(run_events_until([] { return run("seenKeys.join(',')").toString().endsWith("Enter,Control,n"); }));
    EXPECT_EQ(run("document.getElementById('input').value").toString(), "hello & #1");
    EXPECT_TRUE(
        owner->host.calls.contains(QStringLiteral("key:%1:%2").arg(int(Qt::Key_N)).arg(int(Qt::ControlModifier))));
    // Holds weight because the page has already handled the later Ctrl+N: an address caused by
    // Ctrl+Enter would have had its chance.
    EXPECT_FALSE(bridged.join(' ').contains("new_sheet_with_input"));

    key(Qt::Key_Return);
    // Space, ampersand and hash travel as %20, %26 and %23; the next check sees them decoded, with
    // two line breaks added for the host.
    EXPECT_TRUE(wait_bridged("nivra://idea/?new_sheet_with_input=hello%20%26%20%231"));
    EXPECT_TRUE(run_events_until([] { return owner->host.calls.contains("new_sheet_with_text:hello & #1\n\n"); }));
    EXPECT_EQ(run("document.getElementById('input').value").toString(), "");
}

TEST_F(TavloPageTest, UnsentTextSurvivesAReloadForTheSameUserOnly)
{
    // Setting a value from script fires no event, so the input event is sent by hand to make the
    // page notice the draft.
    run("var b = document.getElementById('input'); b.value = 'draft'; b.dispatchEvent(new Event('input'))");
    reload_page();
    EXPECT_EQ(run("document.getElementById('input').value").toString(), "draft");
    // The page's lasting storage holds no part of the token.
    const QString stored = run("Object.keys(localStorage).join(' ')").toString();
    EXPECT_TRUE(stored.startsWith("idea_input_value_")) << stored.toStdString();
    const QString token = QString::fromLatin1(kGoodToken);
    // Slides a six-character window along the token: its 36 characters give 31 pieces, none of
    // which may occur in a storage key.
    for (qsizetype at = 0; at + 6 <= token.size(); ++at)
        EXPECT_FALSE(stored.contains(token.mid(at, 6))) << stored.toStdString();
    // What the page keeps lies in the data folder, for the user alone.
    EXPECT_EQ(entries_open_to_others(app_data_folder() + "web"), QStringList());
    // The other token leads to another storage key, so the first user's draft is not shown; it
    // returns once the first token is back.
    user->m_token = QString::fromLatin1(kOtherToken);
    reload_page();
    EXPECT_EQ(run("document.getElementById('input').value").toString(), "");
    user->m_token = QString::fromLatin1(kGoodToken);
    reload_page();
    EXPECT_EQ(run("document.getElementById('input').value").toString(), "draft");
}

TEST_F(TavloPageTest, ANewUserNameShowsInPlaceWhileTheUserTypes)
{
    const int hits = api->hits;
    page->web_view()->setFocus();
    run("var b = document.getElementById('input'); b.focus(); b.value = 'half a thought'");
    // The name carries a tag to show that the greeting takes it as text; the later count of b
    // elements must be zero.
    page->set_user_name(QStringLiteral("Bob <b>"));
    EXPECT_TRUE(run_events_until([] {
        return run("document.getElementById('greeting').textContent")
            .toString()
            .endsWith(QString::fromUtf8(" Bob <b>！"));
    }));
    // Time for an unwanted reload to show itself before the hit count is compared.
    run_events_for(300);
    // Not loaded again: the templates were not asked for anew, and the box
    // keeps its text and the focus.
    EXPECT_EQ(api->hits, hits);
    EXPECT_EQ(run("document.activeElement && document.activeElement.id").toString(), "input");
    EXPECT_EQ(run("document.getElementById('input').value").toString(), "half a thought");
    EXPECT_EQ(run("document.querySelectorAll('#greeting b').length").toInt(), 0);
    // Leaves the box and the name as the tests after this one expect them.
    run("document.getElementById('input').value = ''");
    page->set_user_name(QStringLiteral("Ann"));
    EXPECT_TRUE(run_events_until([] {
        return run("document.getElementById('greeting').textContent").toString().endsWith(QString::fromUtf8(" Ann！"));
    }));
}

TEST_F(TavloPageTest, ATopicCardSendsItsTopic)
{
    const QString topic = run("document.querySelector('.topic').dataset.topic").toString();
    ASSERT_FALSE(topic.isEmpty());
    EXPECT_EQ(run("document.querySelectorAll('.topic').length").toInt(), 8);
    run("document.querySelector('.topic').click()");
    // The topic arrives as a Markdown heading followed by an empty line.
    EXPECT_TRUE(
        run_events_until([&] { return owner->host.calls.contains("new_sheet_with_text:# " + topic + "\n\n"); }));
}

TEST_F(TavloPageTest, TheStepDialogWaitsForItsRequiredStepAndSendsTheTexts)
{
    run("document.querySelector('.template').click()");
    EXPECT_TRUE(wait_bridged("nivra://idea/?type=show_input_dialog"));
    EXPECT_EQ(run("document.getElementById('dialog').offsetWidth").toInt(), 680);
    EXPECT_EQ(run("document.getElementById('forward').textContent").toString(), "Next");
    EXPECT_EQ(run("document.getElementById('back').style.display").toString(), "none");
    // The highlighted mark tells the current step, counted from 1.
    const auto at_step = [] { return run("document.querySelector('#marks .now').textContent").toString(); };
    const auto forward = [] { run("document.getElementById('forward').click()"); };
    // The text goes unescaped between single quotes in the script, so it must hold no quote,
    // backslash or line break.
    const auto type = [](const char *text) {
        run(QStringLiteral("var t = document.getElementById('step-text'); t.value = '%1';"
                           "t.dispatchEvent(new Event('input'))")
                .arg(QLatin1String(text)));
    };
    // No text anywhere yet: forward is inert.
    forward();
    EXPECT_EQ(at_step(), "1");
    run("document.querySelector('#options button').click()");
    EXPECT_EQ(run("document.getElementById('step-text').value").toString(), "The first day of spring");
    type("t1");
    forward();
    EXPECT_EQ(at_step(), "2");
    EXPECT_EQ(run("document.getElementById('back').style.display").toString(), "");
    // The step is required and still empty, so forward has to stay on 2; the blanks typed next
    // must not count as text either.
    forward();
    EXPECT_EQ(at_step(), "2");
    type("   ");
    forward();
    EXPECT_EQ(at_step(), "2");
    type("t2");
    save_shot("tavlo_dialog_light.png");
    forward();
    EXPECT_EQ(at_step(), "3");
    EXPECT_EQ(run("document.getElementById('forward').textContent").toString(), "Generate Now");
    // A passed step can be visited again.
    run("document.querySelector('#marks span.passed').click()");
    EXPECT_EQ(at_step(), "1");
    EXPECT_EQ(run("document.getElementById('step-text').value").toString(), "t1");
    // Three presses: from step 1 to 2, from 2 to 3, and the last one sends.
    forward();
    forward();
    forward();
    // The two filled steps are joined by a line of four dollar signs, here escaped as %24 between
    // two %0A. The empty third step leaves no trace.
    EXPECT_TRUE(wait_bridged("nivra://idea/?new_sheet_with_ai=t1%0A%24%24%24%24%0At2&type=T"));
    EXPECT_TRUE(wait_bridged("nivra://idea/?type=close_input_dialog"));
    EXPECT_TRUE(run_events_until([] { return ai_requests.contains("t1\n$$$$\nt2|T"); }));

    // Opened again, the dialog starts empty at its first step.
    run("document.querySelector('.template').click()");
    EXPECT_EQ(at_step(), "1");
    EXPECT_EQ(run("document.getElementById('step-text').value").toString(), "");
    // The first run already logged a close address, which would satisfy the wait below at once.
    bridged.clear();
    run("document.getElementById('dialog-close').click()");
    EXPECT_TRUE(wait_bridged("nivra://idea/?type=close_input_dialog"));
}

TEST_F(TavloPageTest, AFailedListAndTheOfflineStateOfferAReload)
{
    // The failed request still counts as a hit and its notice fills the body, so reload_page works
    // here as well.
    api->status = 500;
    reload_page();
    EXPECT_TRUE(run("document.getElementById('ai-body').textContent")
                    .toString()
                    .contains("Service temporarily unavailable. Please try again later"));
    run("document.querySelector('#ai-body a.reload').click()");
    EXPECT_TRUE(wait_bridged("nivra://idea/?type=reload"));
    EXPECT_TRUE(run_events_until([] { return owner->reloads > 0; }));

    // The owner only counted the reload, so the page still shows its notice; the return of the
    // connection is what fetches the list.
    api->status = 200;
    const int hits = api->hits;
    run("window.dispatchEvent(new Event('offline'))");
    EXPECT_TRUE(run("document.getElementById('ai-body').textContent")
                    .toString()
                    .contains("The AI templates need an internet connection. retry"));
    // Going offline draws the notice without asking the server.
    EXPECT_EQ(api->hits, hits);
    run("window.dispatchEvent(new Event('online'))");
    EXPECT_TRUE(run_events_until([] { return run("document.querySelectorAll('.template').length").toInt() == 2; }));
    // Coming back online asks exactly once.
    EXPECT_EQ(api->hits, hits + 1);
}

TEST_F(TavloPageTest, PopupsGoToTheBrowserOnlyForWebAddressesAndTheFrameStays)
{
    QStringList opened;
    // The opener refers to a local list, so it has to be taken out again before the test ends.
    set_url_opener([&](const QUrl &url) {
        opened << url.toString();
        return true;
    });
    const QUrl before = page->web_page()->url();
    run("window.open('https://example.com/help'); window.open('file:///etc/hostname');"
        "window.open('javascript:alert(1)')");
    EXPECT_TRUE(run_events_until([&] { return !opened.isEmpty(); }));
    // The first pop-up has arrived; this leaves time for the other two to turn up if they were let
    // through.
    run_events_for(100);
    EXPECT_EQ(opened, QStringList{"https://example.com/help"});

    // The counter runs on from earlier tests, so only its growth counts.
    const int refused = page->web_page()->refused_count();
    run("location.href = 'https://example.com/elsewhere'");
    EXPECT_TRUE(run_events_until([&] { return page->web_page()->refused_count() > refused; }));
    EXPECT_EQ(page->web_page()->url(), before);
    set_url_opener(nullptr);
}

TEST_F(TavloPageTest, ScreenshotsInLightAndDark)
{
    // Tall enough for the templates.
    window->resize(900, 1000);
    page->set_page_geometry(QRect(0, 0, 900, 1000));
    for (const char *theme : {"light", "dark"}) {
        // Set without notice to others, so the page takes up the theme only with the reload that
        // follows.
        colors().set_theme_silently(QString::fromLatin1(theme));
        reload_page();
        EXPECT_EQ(run("document.documentElement.className").toString(), theme);
        save_shot(QStringLiteral("tavlo_page_%1.png").arg(QLatin1String(theme)));
    }
    // Dark themes take the dark variant of a template icon.
    EXPECT_EQ(run("document.querySelector('.template img').getAttribute('src')").toString(),
              QString::fromStdString(api->server.url("/icons/story_dark.png")));
    colors().set_theme_silently("light");

    // In Chinese the page takes its Chinese texts.
    set_language_reader([] { return QStringLiteral("zh_cn"); });
    lang_res().apply_lang();
    reload_page();
    // The page keeps the language it was loaded with, so the program's language can be put back
    // before the Chinese texts are checked.
    set_language_reader(nullptr);
    lang_res().apply_lang();
    EXPECT_EQ(run("document.getElementById('input').placeholder").toString(), QString::fromUtf8("今日随想……"));
    EXPECT_EQ(run("document.getElementById('send').textContent").toString(), QString::fromUtf8("新建文稿"));
    EXPECT_EQ(run("document.querySelectorAll('.topic').length").toInt(), 8);
    save_shot("tavlo_page_zh.png");
}

} // namespace tavlo_page_test
