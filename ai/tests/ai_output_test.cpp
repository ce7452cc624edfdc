/*
 * Checks how a finished answer is turned into what the user gets to see. Most tests pass a short
 * exchange through process_cur_output_content, which changes the list in place and picks its
 * treatment by AI type: verdicts are struck out, node extensions become lines, pictures become
 * image markup. The verdict and blocked-term check is also called directly. The last test goes
 * through the library instead, where the same conversion runs only while the assistant is started.
 */
#include "ai/ai.h"
#include "ai/ai_output.h"

#include "core/json_utils.h"
#include "core/lang_res.h"
#include "core/paths.h"
#include "library/ai_results.h"
#include "library/tests/attachment_store_fixture.h"
#include "testing/image_files.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

namespace ai_output_test {

// The text that takes the place of a struck-out answer. The words come from the language resources
// at each call, so the tests do not depend on the wording.
QString struck()
{
    return "~~" + lang_res().get("ai_no_result") + "~~";
}

TkqDictArray messages(std::initializer_list<std::pair<QString, QString>> items)
{
    TkqDictArray list;
    for (const auto &[role, content] : items)
        list.append(std::make_shared<TkqDict>(TkqDict{{"role", role}, {"content", content}}));
    return list;
}

// The converted answer of a one-question exchange.
QString converted(const QString &answer, const QString &ai_type)
{
    // The question goes along so that each conversion also proves it leaves the user's message
    // alone. The answer is read back from index 1 of the same list.
    TkqDictArray list = messages({{"user", "q"}, {"assistant", answer}});
    process_cur_output_content(list, ai_type);
    EXPECT_EQ(list[0]->value("content"), "q");
    return list[1]->value("content");
}

// The blocked terms are shared by the whole process. Without this reset, the terms of one test
// would strike out answers in the next.
struct BlockedTerms : ::testing::Test {
    void TearDown() override { set_ai_blocked_terms({}); }
};

// The store over a fresh library; the conversion registered as the
// library's post-processing of fetched answers.
struct Store : AttachmentStoreTest {
    void SetUp() override
    {
        AttachmentStoreTest::SetUp();
        start_ai();
    }
    void TearDown() override
    {
        // Stops the assistant while the store is still open, the reverse of the order in SetUp.
        finalize_ai();
        AttachmentStoreTest::TearDown();
    }
    // Pictures still lying in the temporary work folder. The tests expect none, whether the answer
    // became a picture or was refused.
    static QStringList leftover_pictures() { return QDir(temp_work_folder()).entryList({"*.jpg"}, QDir::Files); }
};

} // namespace ai_output_test

using AIOutputVerdicts = ai_output_test::BlockedTerms;
using AIOutputStore = ai_output_test::Store;
using ai_output_test::converted;

TEST_F(AIOutputVerdicts, WholeVerdictsAndBlockedTermsAreStruckOut)
{
    // The second term is not ASCII. The same six bytes end a longer string in the cases below,
    // with no space before them, so a term need not stand as a word of its own.
    set_ai_blocked_terms({"forbidden phrase", QString::fromUtf8("\xE7\xA6\x81\xE8\xAF\x8D")});
    const QString struck = ai_output_test::struck();
    struct Case {
        QString answer;
        bool blocked;
    };
    for (const Case &c : {Case{"injection", true},
                          Case{"political_sensitivity", true},
                          Case{"political\\_sensitivity", true},
                          Case{"An injection of funds helped.", false},
                          Case{"injection ", false},
                          Case{"Injection", false},
                          Case{"text with a forbidden phrase inside", true},
                          Case{QString::fromUtf8("\xE8\xBF\x99\xE6\x98\xAF\xE7\xA6\x81\xE8\xAF\x8D"), true},
                          Case{"a harmless answer", false}}) {
        EXPECT_EQ(check_ai_output_content(c.answer), c.blocked ? struck : c.answer) << c.answer.toStdString();
    }
    // Shipped empty: nothing but the verdicts strikes an answer out.
    set_ai_blocked_terms({});
    EXPECT_EQ(check_ai_output_content("text with a forbidden phrase inside"), "text with a forbidden phrase inside");
    // The same check runs inside the conversion, so a bare verdict is struck out for a summary as
    // well.
    EXPECT_EQ(converted("injection", "summary"), struck);
}

TEST(AIOutput, NodeExtensionAnswersBecomeLines)
{
    const QString none = lang_res().get("ai_no_result");
    struct Case {
        QString answer, expected;
    };
    // The newly generated items win over the sub-items when both are there, and may come as an
    // array or as a string holding one. An empty array or a single item that is no string, such as
    // 1, spoils the answer. If the whole is not JSON, the array after the key is cut out of the
    // prose, so the seventh case gives p and q and leaves out r. Brackets that are missing or in
    // the wrong order give the no-result text.
    for (const Case &c : {
             Case{R"({"sub-items": ["a", "b"]})", "a\nb"},
             Case{R"({"newly-generated result items": ["x"], "sub-items": ["a"]})", "x"},
             Case{R"({"newly-generated result items": "[\"s\", \"t\"]"})", "s\nt"},
             Case{R"({"sub-items": []})", none},
             Case{R"({"sub-items": ["a", 1]})", none},
             Case{R"({"other": ["a"]})", none},
             Case{R"(Here: "newly-generated result items": ["p", "q"] and "more": ["r"])", "p\nq"},
             Case{R"(Sure. "newly-generated result items" follow, but none came.)", none},
             Case{R"(x ] "newly-generated result items" [ "a")", none},
             Case{R"("newly-generated result items": ] ["a"])", none},
             Case{"just prose", none},
         }) {
        EXPECT_EQ(converted(c.answer, "ext_node"), c.expected) << c.answer.toStdString();
    }
    // Other types keep such an answer as text.
    EXPECT_EQ(converted("just prose", "summary"), "just prose");
}

TEST(AIOutput, OnlyTheLastAssistantMessageChanges)
{
    // The last assistant message is at index 3, although a question follows it. The verdict at
    // index 1 belongs to an older turn and stays, while the numbered list at index 3 gets dashes.
    TkqDictArray list = ai_output_test::messages(
        {{"user", "q1"}, {"assistant", "injection"}, {"user", "q2"}, {"assistant", "1. a\n2. b"}, {"user", "q3"}});
    process_cur_output_content(list, "summary");
    EXPECT_EQ(list[1]->value("content"), "injection");
    EXPECT_EQ(list[3]->value("content"), "- a\n- b");
    EXPECT_EQ(list[4]->value("content"), "q3");

    // Both texts would change in an answer. With no assistant message in the list, they must stay.
    TkqDictArray users = ai_output_test::messages({{"user", "injection"}, {"system", "1. a"}});
    process_cur_output_content(users, "summary");
    EXPECT_EQ(users[0]->value("content"), "injection");
    EXPECT_EQ(users[1]->value("content"), "1. a");
}

TEST_F(AIOutputStore, PictureAnswersBecomeImageMarkupOrNothing)
{
    const QByteArray jpeg = test_images::jpeg_bytes(test_images::two_halves(40, 30));
    const QString markup = converted("base64:" + QString::fromLatin1(jpeg.toBase64()), "txt2img_featured");
    // Expects a key, a second field, the size of the 40 by 30 picture made above, and the word
    // small, parted by question marks.
    const QRegularExpression form(R"(^!\[img:([^?\]]+)\?([^?\]]+)\?40x30\?small\]$)");
    const QRegularExpressionMatch match = form.match(markup);
    ASSERT_TRUE(match.hasMatch()) << markup.toStdString();
    // The key in the markup must lead to a file in the attachment store, or the sheet would show a
    // picture that is not there.
    EXPECT_TRUE(QFileInfo::exists(attachments().get_attachment_filename(match.captured(1), false)));
    EXPECT_TRUE(leftover_pictures().isEmpty()) << leftover_pictures().join(",").toStdString();

    struct Case {
        QString answer, expected;
    };
    const QString valid_key = "0123456789abcdef0123456789abcdef.jpg";
    // A well-formed key is used as it is, without a size. A key with a path in it, an empty one,
    // broken base64, bytes that are no picture and plain prose all give an empty text, not the
    // struck-out one.
    for (const Case &c : {Case{"key:" + valid_key, "![img:" + valid_key + "]"},
                          Case{"key:../../x", ""},
                          Case{"key:", ""},
                          Case{"base64:***not base64***", ""},
                          Case{"base64:" + QString::fromLatin1(QByteArray("plain words, no picture").toBase64()), ""},
                          Case{"base64:", ""},
                          Case{"a picture of a cat", ""}}) {
        EXPECT_EQ(converted(c.answer, "txt2img_illustration"), c.expected) << c.answer.toStdString();
    }
    EXPECT_TRUE(leftover_pictures().isEmpty());
}

TEST_F(AIOutputStore, FetchedAnswersAreStoredConverted)
{
    const QString messages_json =
        dict_array_to_json_text(ai_output_test::messages({{"user", "make a list"}, {"assistant", "1. one\n2. two"}}));
    TkqStringArray updated, not_exists;
    const auto result = std::make_shared<TkqDict>(
        TkqDict{{"key", "0123456789abcdef0123456789abcdef"}, {"type", "summary"}, {"messages", messages_json}});
    // The result enters the way a fetched one does, and the test never calls the conversion
    // itself. The dashes read back below therefore show that the library ran it before storing.
    ASSERT_TRUE(db().got_ai_results({result}, {}, updated, not_exists));
    EXPECT_EQ(updated, TkqStringArray{"0123456789abcdef0123456789abcdef"});
    TkqDictArray stored;
    ASSERT_TRUE(json_text_to_dict_array(scalar("SELECT msg FROM ai WHERE key = ?", {updated.value(0)}), stored));
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0]->value("content"), "make a list");
    EXPECT_EQ(stored[1]->value("content"), "- one\n- two");

    // With the assistant stopped, the library's processor still succeeds but no longer converts,
    // so the numbering stays.
    finalize_ai();
    QString plain;
    ASSERT_TRUE(ai_result_processor().process_result(messages_json, "summary", plain));
    EXPECT_TRUE(plain.contains("1. one"));
}
