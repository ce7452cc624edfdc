// The small editor's document: the scan of one line, reading and giving
// back texts, objects from markups, and the re-scan after edits.

#include "tiny_editor_fixture.h"

#include <QtCore/QRandomGenerator>

namespace tiny_editor_test {

struct Span {
    int style;
    int start;
    int length;
    bool operator==(const Span &) const = default;
};

void PrintTo(const Span &s, std::ostream *os)
{
    *os << "{" << s.style << ", " << s.start << ", " << s.length << "}";
}

std::vector<Span> spans(const QString &line, bool objects = true)
{
    std::vector<Span> out;
    for (const TkqLinePiece &p : tiny_editor_line_pieces(line, objects))
        out.push_back({p.style, p.start, p.length});
    return out;
}

TEST(TinyEditorScan, SpansOfTheMarkup)
{
    const QString img32 = tiny_image_markup(tiny_key(QLatin1Char('a'), 32));
    const QString img31 = tiny_image_markup(tiny_key(QLatin1Char('a'), 31));
    struct Case {
        QString line;
        std::vector<Span> want;
    };
    const Case cases[] = {
        // An address holds "_" and its final ".".
        {QStringLiteral("see http://a_b.c. ok"), {{0, 0, 4}, {STYLE_URL, 4, 13}, {0, 17, 3}}},
        // An e-mail whose local part holds "_" opens no italic.
        {QStringLiteral("mail a_b@x.org now"), {{0, 0, 5}, {STYLE_URL, 5, 9}, {0, 14, 4}}},
        // A domain without "." colours nothing; the "_" stays an open italic.
        {QStringLiteral("a_b@host x"), {{0, 0, 1}, {STYLE_ITALIC_FLAG, 1, 1}, {STYLE_ITALIC, 2, 8}}},
        // Inline code: no bold, no e-mail, only a backtick ends it.
        {QStringLiteral("`**x**`"), {{STYLE_CODE_FLAG, 0, 1}, {STYLE_CODE, 1, 5}, {STYLE_CODE_FLAG, 6, 1}}},
        {QStringLiteral("`a@b.c`"), {{STYLE_CODE_FLAG, 0, 1}, {STYLE_CODE, 1, 5}, {STYLE_CODE_FLAG, 6, 1}}},
        {QStringLiteral("`http://x y`z"),
         {{STYLE_CODE_FLAG, 0, 1}, {STYLE_CODE, 1, 10}, {STYLE_CODE_FLAG, 11, 1}, {0, 12, 1}}},
        // An escape: the asterisk after it opens nothing.
        {QStringLiteral("\\*a*"), {{STYLE_ESCAPE_FLAG, 0, 1}, {0, 1, 2}, {STYLE_ITALIC_FLAG, 3, 1}}},
        // Before "![" a backslash is an ordinary character.
        {QStringLiteral("\\") + img32, {{0, 0, 1}, {OBJECT_IMAGE, 1, int(img32.size())}}},
        // An unclosed bold styles the rest of the line.
        {QStringLiteral("a **bold"), {{0, 0, 2}, {STYLE_BOLD_FLAG, 2, 2}, {STYLE_BOLD, 4, 4}}},
        // Italics inside bold: bold before, between and after them.
        {QStringLiteral("**a *b* c *d* e**"),
         {{STYLE_BOLD_FLAG, 0, 2},
          {STYLE_BOLD, 2, 2},
          {STYLE_ITALIC_FLAG, 4, 1},
          {STYLE_ITALIC, 5, 1},
          {STYLE_ITALIC_FLAG, 6, 1},
          {STYLE_BOLD, 7, 3},
          {STYLE_ITALIC_FLAG, 10, 1},
          {STYLE_ITALIC, 11, 1},
          {STYLE_ITALIC_FLAG, 12, 1},
          {STYLE_BOLD, 13, 2},
          {STYLE_BOLD_FLAG, 15, 2}}},
        // Keys of 31 and 32 characters.
        {img31, {{0, 0, int(img31.size())}}},
        {img32, {{OBJECT_IMAGE, 0, int(img32.size())}}},
        // An object closes every open mark.
        {QStringLiteral("~~a") + img32 + QStringLiteral("b"),
         {{STYLE_DELETE_FLAG, 0, 2},
          {STYLE_DELETE, 2, 1},
          {OBJECT_IMAGE, 3, int(img32.size())},
          {0, 3 + int(img32.size()), 1}}},
        // Only images and links are objects here.
        {QStringLiteral("![fnt:abc]"), {{0, 0, 10}}},
        // A NUL (an object already in place) closes the marks too.
        {QStringLiteral("::a") + QChar(0) + QStringLiteral("b"),
         {{STYLE_MARKED_FLAG, 0, 2}, {STYLE_MARKED, 2, 1}, {0, 3, 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(spans(c.line), c.want);
    }
    // Without object recognition a markup is text.
    EXPECT_EQ(spans(img32, false), (std::vector<Span>{{0, 0, int(img32.size())}}));
}

// Whole and broken markups, marks and the characters the scanner reads.
QString random_text(QRandomGenerator &rng, int tokens)
{
    static const QStringList alphabet = {QStringLiteral("*"),
                                         QStringLiteral("**"),
                                         QStringLiteral("_"),
                                         QStringLiteral("__"),
                                         QStringLiteral("++"),
                                         QStringLiteral("~~"),
                                         QStringLiteral("::"),
                                         QStringLiteral(":"),
                                         QStringLiteral("\\"),
                                         QStringLiteral("`"),
                                         QStringLiteral("://"),
                                         QStringLiteral("@"),
                                         QStringLiteral("."),
                                         QStringLiteral("\r"),
                                         QStringLiteral("\n"),
                                         QString(QChar(0)),
                                         QStringLiteral("中文"),
                                         QStringLiteral("😋"),
                                         QStringLiteral("a"),
                                         QStringLiteral("b1"),
                                         QStringLiteral(" "),
                                         QStringLiteral("http"),
                                         QStringLiteral("!["),
                                         QStringLiteral("]"),
                                         QStringLiteral("![img:"),
                                         QStringLiteral("![lnk:"),
                                         QStringLiteral("?"),
                                         tiny_image_markup(tiny_key(QLatin1Char('b'))),
                                         tiny_image_markup(tiny_key(QLatin1Char('c')), QStringLiteral("x?0x0")),
                                         QStringLiteral("![img:short?n?1x1]"),
                                         link_markup(QStringLiteral("Text"), QStringLiteral("http://u"), QString()),
                                         QStringLiteral("![lnk:%%?!!]"),
                                         QStringLiteral("![lnk:]"),
                                         QStringLiteral("![fnt:abc]")};
    QString out;
    for (int i = 0; i < tokens; ++i)
        out += alphabet[int(rng.bounded(alphabet.size()))];
    return out;
}

TEST_F(TinyEditorTest, EveryTextComesBackAsRead)
{
    owner.pictures.insert(tiny_key(QLatin1Char('b')), tiny_picture(40, 30));
    QRandomGenerator rng(4711);
    for (int round = 0; round < 10000; ++round) {
        const QString text = random_text(rng, int(rng.bounded(12)));
        editor->load_content(text);
        ASSERT_EQ(editor->get_content(), text) << "round " << round;
    }
}

TEST_F(TinyEditorTest, LoadedDocuments)
{
    // Empty text: no items; one empty paragraph also reads as "".
    editor->load_content(QString());
    EXPECT_EQ(editor->document().item_count(), 0);
    EXPECT_EQ(editor->get_content(), QString());
    editor->load_content(QStringLiteral("\n"));
    EXPECT_EQ(tiny_items(editor->document()), (std::vector<TinyItem>{{0, QString(), true}, {0, QString(), true}}));
    EXPECT_EQ(editor->get_content(), QStringLiteral("\n"));

    // A final LF gives one more, empty paragraph; CR stays in the text.
    editor->load_content(QStringLiteral("a\r\n**b**\n"));
    EXPECT_EQ(tiny_items(editor->document()),
              (std::vector<TinyItem>{{0, QStringLiteral("a\r"), true},
                                     {STYLE_BOLD_FLAG, QStringLiteral("**"), true},
                                     {STYLE_BOLD, QStringLiteral("b"), false},
                                     {STYLE_BOLD_FLAG, QStringLiteral("**"), false},
                                     {0, QString(), true}}));
    EXPECT_EQ(editor->get_content(), QStringLiteral("a\r\n**b**\n"));
    // The caret at the end; positions count the break.
    EXPECT_EQ(editor->get_last_pos(), 10);
    int s = 0, e = 0;
    bool inv = false;
    editor->get_sel_bounds(s, e, inv);
    EXPECT_EQ(s, 10);
    EXPECT_EQ(editor->undo_lists().count(RtUndoListKind::undo), 0);
}

TEST_F(TinyEditorTest, ImageMarkups)
{
    const QString known = tiny_key(QLatin1Char('k'));
    const QString gone = tiny_key(QLatin1Char('g'));
    owner.pictures.insert(known, tiny_picture(80, 60));
    const QString sized = tiny_image_markup(known, QStringLiteral("p.png?80x60?large"));
    const QString unsized = tiny_image_markup(known, QStringLiteral("p.png?0x60"));
    const QString missing = tiny_image_markup(gone, QStringLiteral("q.png?x"));
    editor->load_content(sized + QStringLiteral("a") + unsized + missing);
    const RtDocument &doc = editor->document();
    ASSERT_EQ(doc.item_count(), 4);
    auto *first = qobject_cast<TkqImageItem *>(doc.item_control(0));
    auto *second = qobject_cast<TkqImageItem *>(doc.item_control(2));
    auto *third = qobject_cast<TkqImageItem *>(doc.item_control(3));
    ASSERT_TRUE(first && second && third);
    // The display size is always "small" here, the markup comes back verbatim.
    EXPECT_EQ(first->size_name(), QStringLiteral("small"));
    EXPECT_EQ(doc.item_text(0), sized);
    EXPECT_EQ(editor->get_content(), sized + QStringLiteral("a") + unsized + missing);
    // Only a markup without a usable size asks for one; a failing answer
    // leaves 0 x 0, and a failing load a sized control without a picture.
    EXPECT_EQ(owner.sizes_asked, (QStringList{known, gone}));
    EXPECT_EQ(second->original_w(), 80);
    EXPECT_EQ(second->original_h(), 60);
    EXPECT_EQ(third->original_w(), 0);
    EXPECT_TRUE(third->empty_image());
    EXPECT_EQ(third->status(), IMAGE_STATUS_MISSING);
    EXPECT_FALSE(first->empty_image());
    EXPECT_EQ(owner.loads.first(), known + QStringLiteral(":small"));
    EXPECT_GT(third->width(), 0);
    // Three objects count one position each.
    EXPECT_EQ(editor->get_last_pos(), 5);
}

TEST_F(TinyEditorTest, LinkMarkups)
{
    const QString markup = link_markup(QStringLiteral("Nivra 文"), QStringLiteral("https://x.y/"), QStringLiteral("T"));
    const QString broken = QStringLiteral("![lnk:%%%?@@]");
    editor->load_content(markup + broken);
    const RtDocument &doc = editor->document();
    ASSERT_EQ(doc.item_count(), 2);
    auto *link = qobject_cast<TkqLinkItem *>(doc.item_control(0));
    auto *empty = qobject_cast<TkqLinkItem *>(doc.item_control(1));
    ASSERT_TRUE(link && empty);
    EXPECT_EQ(link->text(), QStringLiteral("Nivra 文"));
    EXPECT_EQ(link->url(), QStringLiteral("https://x.y/"));
    EXPECT_EQ(link->title(), QStringLiteral("T"));
    // Undecodable parts give empty fields; the markup still comes back.
    EXPECT_EQ(empty->text(), QString());
    EXPECT_EQ(editor->get_content(), markup + broken);
}

TEST_F(TinyEditorTest, TypedMarkupStaysTextPastedBecomesObject)
{
    const QString markup = link_markup(QStringLiteral("L"), QStringLiteral("http://l"), QString());
    editor->load_content(QStringLiteral("x"));
    caret_to(2);
    for (QChar c : markup)
        editor->InsertTextTyping(QString(c));
    EXPECT_EQ(editor->get_content(), QStringLiteral("x") + markup);
    EXPECT_EQ(editor->document().item_count(), 1);

    editor->load_content(QStringLiteral("x"));
    caret_to(2);
    editor->insert_and_scan(markup + QStringLiteral("y"), 2, 2 + int(markup.size()) + 1);
    EXPECT_EQ(editor->get_content(), QStringLiteral("x") + markup + QStringLiteral("y"));
    EXPECT_EQ(tiny_items(editor->document()),
              (std::vector<TinyItem>{
                  {0, QStringLiteral("x"), true}, {rt_item_control, markup, false}, {0, QStringLiteral("y"), false}}));
    // The caret asked for before the object formed lost the markup's length.
    int s = 0, e = 0;
    bool inv = false;
    editor->get_sel_bounds(s, e, inv);
    EXPECT_EQ(s, 4);
}

TEST_F(TinyEditorTest, RescanStylesTheEditedParagraph)
{
    editor->load_content(QStringLiteral("ab\ncd"));
    caret_to(2);
    editor->InsertTextTyping(QStringLiteral("**"));
    EXPECT_EQ(tiny_items(editor->document()),
              (std::vector<TinyItem>{{0, QStringLiteral("a"), true},
                                     {STYLE_BOLD_FLAG, QStringLiteral("**"), false},
                                     {STYLE_BOLD, QStringLiteral("b"), false},
                                     {0, QStringLiteral("cd"), true}}));
    // Removing a mark's character re-styles the paragraph.
    editor->set_sel_bounds(3, 4);
    editor->DeleteSelection(false);
    EXPECT_EQ(tiny_items(editor->document()),
              (std::vector<TinyItem>{{0, QStringLiteral("a"), true},
                                     {STYLE_ITALIC_FLAG, QStringLiteral("*"), false},
                                     {STYLE_ITALIC, QStringLiteral("b"), false},
                                     {0, QStringLiteral("cd"), true}}));
    // rescan_range reports the positions lost to objects.
    const QString img = tiny_image_markup(tiny_key());
    editor->load_content(QStringLiteral("a"));
    editor->undo_lists().begin_ignore(RtUndoListKind::undo);
    caret_to(2);
    editor->InsertTextTyping(img);
    editor->undo_lists().end_ignore(RtUndoListKind::undo);
    EXPECT_EQ(editor->document().item_count(), 1);
    EXPECT_EQ(editor->rescan_range(1, editor->get_last_pos()), int(img.size()) - 1);
    EXPECT_EQ(editor->get_content(), QStringLiteral("a") + img);
    EXPECT_EQ(editor->document().item_count(), 2);
}

} // namespace tiny_editor_test
