/*
 * Checks the English and Chinese text tables, first as plain data and then through the shared
 * object that answers lookups. The data tests fill dictionaries of their own and compare keys,
 * placeholders and line breaks between the languages. The lookup tests install a reader that
 * supplies a language code, let the object load the matching table, and query it or apply it to Qt
 * controls. That object and the reader are shared by the whole process, so the fixture resets both
 * after each test.
 */
#include "core/lang_res.h"
#include "core/tests/designed_form.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// Its own namespace: the tests of a folder share translation units.
namespace lang_res_test {

namespace {

// Gives each test a fresh start: without the reset, a table loaded by one test would answer the
// lookups of the next.
class LangResTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        free_lang_res();
        // With no reader installed, lookups answer in English.
        set_language_reader(nullptr);
    }

    // Installs the reader before applying, so that the switch asks the new one. The lambda keeps
    // its own copy of the code, as it outlives this call.
    static void use_language(const QString &code)
    {
        set_language_reader([code] { return code; });
        lang_res().apply_lang();
    }
};

TkqDict table(void (*fill)(TkqDict &))
{
    TkqDict dict;
    fill(dict);
    return dict;
}

// Keeps order and repeats, because arguments are filled in by position: "%s %d" and "%d %s" must
// not count as equal.
QStringList ordered_placeholders(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("%[sd]"));
    QStringList found;
    for (auto it = re.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    return found;
}

// Returns a set, so neither the order of the tokens nor how often they occur counts.
QSet<QString> named_tokens(const QString &text)
{
    QSet<QString> found;
    for (const char *token : {"#device", "#time"}) {
        if (text.contains(QLatin1String(token)))
            found.insert(QLatin1String(token));
    }
    return found;
}

TEST(LangTables, HoldTheStatedKeysOnceEach)
{
    const TkqDict en = table(fill_english_texts);
    const TkqDict zh = table(fill_chinese_texts);
    // The Chinese table is one entry short. As the loop below finds all its keys in the English
    // one, "link" is the only key it lacks.
    EXPECT_EQ(en.size(), 807);
    EXPECT_EQ(zh.size(), 806);

    for (auto it = zh.begin(); it != zh.end(); ++it)
        EXPECT_TRUE(en.contains(it.key())) << it.key().toStdString();
    EXPECT_FALSE(zh.contains(QStringLiteral("link")));

    // A key written twice in a file would silently collapse into one entry.
    static const QRegularExpression key_line(QString::fromLatin1(R"re(^\s*"([^"]+)":)re"),
                                             QRegularExpression::MultilineOption);
    // Counts key lines in the raw files, since a dictionary's size cannot reveal a repeated key.
    // This relies on each entry starting on a line of its own.
    for (const auto &[path, expected] : {std::pair{":/lang/en.json", 807}, {":/lang/zh.json", 806}}) {
        QFile file(QString::fromLatin1(path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path;
        const QString raw = QString::fromUtf8(file.readAll());
        int lines = 0;
        for (auto it = key_line.globalMatch(raw); it.hasNext(); it.next())
            ++lines;
        EXPECT_EQ(lines, expected) << path;
    }
}

TEST(LangTables, KeysFollowTheNamingRule)
{
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9]+(_[a-z0-9]+)*$"));
    // Caption keys are built from form class, object name and property, such as
    // TUpdateForm_btn_ok_Caption. The other keys are lower-case words joined by single
    // underscores.
    static const QRegularExpression caption(QStringLiteral("^T[A-Za-z0-9]+_[A-Za-z0-9]+(_[a-z0-9]+)*_Caption$"));
    const TkqDict en = table(fill_english_texts);
    for (auto it = en.begin(); it != en.end(); ++it) {
        const QString &key = it.key();
        EXPECT_TRUE(plain.match(key).hasMatch() || caption.match(key).hasMatch()) << key.toStdString();
    }
}

TEST(LangTables, PlaceholdersMatchBetweenLanguages)
{
    const TkqDict en = table(fill_english_texts);
    const TkqDict zh = table(fill_chinese_texts);
    // Goes through the Chinese keys because each has an English partner; the reverse would stumble
    // over "link".
    for (auto it = zh.begin(); it != zh.end(); ++it) {
        const QString &key = it.key();
        const QString &english = en.value(key);
        EXPECT_EQ(ordered_placeholders(it.value()), ordered_placeholders(english)) << key.toStdString();
        // Named tokens are replaced by name, so only their presence must match.
        EXPECT_EQ(named_tokens(it.value()), named_tokens(english)) << key.toStdString();
    }
    // The Chinese text names the time before the device and the English one the other way round,
    // which is why tokens are compared as sets.
    EXPECT_LT(zh.value("conflict_comment").indexOf("#time"), zh.value("conflict_comment").indexOf("#device"));
}

TEST(LangTables, ChineseAcceleratorsOnlyOnMenuBarAndWindowMenu)
{
    // Allows a letter in brackets as in "(&F)", the "&AI" menu, and the doubled ampersand that Qt
    // shows as a plain one. Once these are removed, an ampersand that is left over is a misplaced
    // accelerator.
    static const QRegularExpression allowed(QString::fromLatin1(R"(\(&[A-Z]\)|&AI|&&)"));
    const TkqDict zh = table(fill_chinese_texts);
    for (auto it = zh.begin(); it != zh.end(); ++it) {
        QString rest = it.value();
        rest.remove(allowed);
        EXPECT_FALSE(rest.contains(QLatin1Char('&'))) << it.key().toStdString();
    }
    EXPECT_EQ(zh.value("menu_file"), QStringLiteral("文件(&F)"));
    EXPECT_EQ(zh.value("menu_ai"), QStringLiteral("&AI"));
}

TEST(LangTables, MultiLineTextsBreakWithCrLf)
{
    for (const TkqDict &dict : {table(fill_english_texts), table(fill_chinese_texts)}) {
        for (auto it = dict.begin(); it != dict.end(); ++it) {
            QString text = it.value();
            // With the proper pairs taken out, a CR or LF that remains stood alone.
            text.remove(QStringLiteral("\r\n"));
            EXPECT_FALSE(text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
                << it.key().toStdString();
        }
    }
}

// Texts that end up in stored data, so a changed wording changes the library.
TEST(LangTables, StoredTextsAsSpecified)
{
    struct Case {
        const char *key;
        const char *english;
        const char *chinese;
    };
    const Case cases[] = {
        {"lang", "en", "zh"},
        {"no_title", "Unnamed", "未命名"},
        {"inbox", "Inbox", "文稿箱"},
        {"trash", "Trash", "废纸篓"},
        {"my_pc", "My PC", "我的 PC"},
        {"conflict_comment", "Copy of the sheet edited on \"#device\" on #time", "#time 在 \"#device\" 上编辑的版本"},
        {"nivra_footer", "Created in Nivra", "创作于 Nivra"},
        {"flag_tbl", "TABLE", "表格"},
    };
    const TkqDict en = table(fill_english_texts);
    const TkqDict zh = table(fill_chinese_texts);
    for (const Case &c : cases) {
        EXPECT_EQ(en.value(c.key), QString::fromUtf8(c.english)) << c.key;
        EXPECT_EQ(zh.value(c.key), QString::fromUtf8(c.chinese)) << c.key;
    }
}

TEST_F(LangResTest, WithoutLanguageSettingAnswersInEnglish)
{
    EXPECT_EQ(lang_res().get("lang"), "en");
    // This text is "." in English and empty in Chinese, which lets the tests below tell an empty
    // entry from a missing one.
    EXPECT_EQ(lang_res().get("accept_privacy3"), ".");
    EXPECT_EQ(lang_res().get("no_such_key"), "");
}

TEST_F(LangResTest, ChineseFallsBackToEnglishOnlyForMissingKeys)
{
    use_language("zh_cn");
    EXPECT_EQ(lang_res().get("lang"), "zh");
    // The Chinese table has no such key, so the English text is used.
    EXPECT_EQ(lang_res().get("link"), "URL");
    // Present but empty in Chinese: no fallback.
    EXPECT_EQ(lang_res().get("accept_privacy3"), "");
    // A key that neither table has gives an empty text, not an error.
    EXPECT_EQ(lang_res().get("no_such_key"), "");
}

TEST_F(LangResTest, LanguageCodeSelectsTheTable)
{
    // Only the full code zh_cn, in whatever case, selects Chinese. A bare "zh", another region or
    // an empty code gives English.
    const std::pair<const char *, const char *> cases[] = {
        {"zh_cn", "zh"},
        {"ZH_CN", "zh"},
        {"Zh_Cn", "zh"},
        {"en_us", "en"},
        {"en_gb", "en"},
        {"zh", "en"},
        {"zh_tw", "en"},
        {"", "en"},
    };
    for (const auto &[code, lang] : cases) {
        use_language(code);
        EXPECT_EQ(lang_res().get("lang"), lang) << "code '" << code << "'";
    }
}

TEST_F(LangResTest, SwitchingLanguageReplacesTheTable)
{
    use_language("zh_cn");
    EXPECT_EQ(lang_res().get("no_title"), QStringLiteral("未命名"));
    use_language("en_us");
    EXPECT_EQ(lang_res().get("no_title"), "Unnamed");
    // Still empty if entries of the Chinese table had survived the switch.
    EXPECT_EQ(lang_res().get("accept_privacy3"), ".");
}

TEST_F(LangResTest, FirstUseReadsTheLanguageSetting)
{
    // Nothing is applied here on purpose: the first lookup has to load the table by itself. This
    // works only because the previous test's table was freed.
    set_language_reader([] { return QStringLiteral("zh_CN"); });
    EXPECT_EQ(lang_res().get("sheet"), QStringLiteral("文稿"));
}

TEST_F(LangResTest, ReaderDuringSwitchSeesOneWholeTable)
{
    // Every read during the switches answers from one table or the other;
    // the lock keeps a half-filled table out of sight.
    use_language("en_us");
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        // The two lookups are separate, and a switch may fall between them, so an English "lang"
        // with a Chinese title is no error. Each answer is checked only for being a whole text
        // from one of the tables.
        while (!stop.load()) {
            const QString lang = lang_res().get("lang");
            const QString title = lang_res().get("no_title");
            if ((lang != "en" && lang != "zh") || (title != "Unnamed" && title != QStringLiteral("未命名")))
                ++bad;
        }
    });
    for (int i = 0; i < 200; ++i)
        use_language(i % 2 ? "en_us" : "zh_cn");
    // Must come before the join, as the reader loops until it sees the flag.
    stop = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST_F(LangResTest, ApplyOnFormSetsPlainCaptionsFromTheirKeys)
{
    TUpdateForm form;
    auto *title = new QLabel("designed title", &form);
    title->setObjectName("txt_name");
    // The check box sits inside this panel, so its caption changes only if nested controls are
    // reached as well.
    auto *panel = new QWidget(&form);
    auto *check = new QCheckBox("designed check", panel);
    check->setObjectName("cb_checkupdate");
    auto *ok = new QPushButton("designed ok", &form);
    ok->setObjectName("btn_ok");
    // No text exists for this name, and the designed caption must not be blanked.
    auto *unknown = new QLabel("keeps its caption", &form);
    unknown->setObjectName("lbl_without_key");
    // Not a plain caption control, although a key for its name exists.
    auto *edit = new QLineEdit("typed", &form);
    edit->setObjectName("lbl_updatehint");

    lang_res().apply_on_form(&form);

    EXPECT_EQ(title->text(), "New Version Available!");
    EXPECT_EQ(check->text(), "Automatically check for updates");
    EXPECT_EQ(ok->text(), "&Update Now...");
    EXPECT_EQ(unknown->text(), "keeps its caption");
    EXPECT_EQ(edit->text(), "typed");

    use_language("zh_cn");
    // Applying again has to replace texts set by the first pass, not just the designed ones.
    lang_res().apply_on_form(&form);
    EXPECT_EQ(title->text(), QStringLiteral("发现新版本！"));
}

TEST_F(LangResTest, ApplyOnComponentSetsOnlyDeclaredProperties)
{
    QLabel label("designed");
    label.setObjectName("txt_name");
    // The form class is passed by name, so the label needs no parent form. The "Caption" part of
    // the key ends up in the label's "text" property.
    lang_res().apply_on_component("TUpdateForm", &label, "Caption");
    EXPECT_EQ(label.text(), "New Version Available!");

    // The key has a text, but a plain widget declares no "text" property.
    QWidget plain;
    plain.setObjectName("txt_name");
    lang_res().apply_on_component("TUpdateForm", &plain, "Caption");
    // Qt's setProperty would add a dynamic property for an undeclared name, and "text" would then
    // be valid on the plain widget.
    EXPECT_FALSE(plain.property("text").isValid());
}

} // namespace

} // namespace lang_res_test

#include "moc_designed_form.cpp"
