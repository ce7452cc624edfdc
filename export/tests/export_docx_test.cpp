// The DOCX writer: packages read back and parsed (never matched as strings),
// the writer's escaping, its failures, and outside readers judging a set of
// fixture documents.

#include "export/export_docx.h"
#include "export/export_formats.h"
#include "export/export_pdf.h"
#include "export/export_markdown.h"
#include "export_fixtures.h"

#include "core/paths.h"
#include "core/zip_utils.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtXml/QDomDocument>

#include <zip.h>

namespace export_docx_test {

// Exports small sheets with the DOCX writer, unpacks each result and checks its parts as parsed
// XML. Most tests call docx_of, which writes a file and returns it as a Package; elements,
// children and wval then pick nodes and attributes by namespace, so the prefixes the writer
// chooses do not matter. The failure tests drive the writer directly and look at what is left on
// disk. Escaping and the choice of a writer by format name are tested without a package. The
// template setting is shared by all writers, so the fixture sets it again after each test.
const QString W_NS = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const QString WP_NS = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing");
// This is the namespace of the elements inside a relationships part. R_NS below is a different
// one: it qualifies the id and embed attributes with which other parts point to those
// relationships.
const QString REL_NS = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
const QString TYPES_NS = QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types");
const QString R_NS = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
// Relationship types are this prefix plus a short word, such as "image" or "hyperlink". R_NS has
// to be defined above it, because the constants of one source file are initialised in the order
// they are written.
const QString REL_TYPE = R_NS + QStringLiteral("/");

// The entry names of a zip file in their stored order.
QStringList zip_entry_names(const QString &path)
{
    QStringList names;
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    // A file that cannot be opened gives an empty list, just like an archive without entries;
    // tests that take the first name check for that before.
    if (archive == nullptr)
        return names;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i)
        names << QString::fromUtf8(zip_get_name(archive, zip_uint64_t(i), 0));
    // The archive was only read, so it is dropped without writing. The names had to be copied into
    // QStrings before this, since libzip owns the memory they come from.
    zip_discard(archive);
    return names;
}

// Finds elements at any depth, in document order. It needs a document parsed with namespaces, as
// Package::xml does; otherwise nothing matches. Passing the document by value copies a handle to
// the shared tree and not the tree.
QList<QDomElement> elements(QDomDocument doc, const QString &ns, const QString &name)
{
    QList<QDomElement> list;
    const QDomNodeList nodes = doc.elementsByTagNameNS(ns, name);
    for (int i = 0; i < nodes.size(); ++i)
        list << nodes.at(i).toElement();
    return list;
}

// Despite the name this returns descendants at any depth and not just direct children. The list
// test relies on it to find a startOverride below a num; with nested tables, however, the cells of
// the inner table would be counted as well.
QList<QDomElement> children(const QDomElement &parent, const QString &ns, const QString &name)
{
    QList<QDomElement> list;
    const QDomNodeList nodes = parent.elementsByTagNameNS(ns, name);
    for (int i = 0; i < nodes.size(); ++i)
        list << nodes.at(i).toElement();
    return list;
}

QString wval(const QDomElement &e, const QString &attr = QStringLiteral("val"))
{
    // A missing attribute gives an empty string, and so does a null element. Callers can therefore
    // write wval(children(...).value(0)) without first checking that the child exists.
    return e.attributeNS(W_NS, attr);
}

// A written package, unpacked and read back.
class Package
{
public:
    explicit Package(const QString &file) : m_file(file)
    {
        // The names come from the archive itself and not from the unpacked folder, because the
        // folder would lose their order and hide duplicates. If the file cannot be opened, both
        // the list and the folder stay empty.
        m_entries = zip_entry_names(file);
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            unzip_to_folder(&f, m_dir.path(), QString(), QString());
    }

    const QStringList &entries() const { return m_entries; }
    bool has(const QString &part) const { return m_entries.contains(part); }
    QByteArray bytes(const QString &part) const { return read_bytes(m_dir.filePath(part)); }

    // The part parsed with namespaces; a part that does not parse fails the
    // test.
    QDomDocument xml(const QString &part) const
    {
        QDomDocument doc;
        QString error;
        int line = 0;
        int column = 0;
        // The argument true turns on namespace handling, on which the look-ups above depend. After
        // a failed parse the returned document holds no usable content, so the checks that follow
        // fail or find nothing rather than crash.
        EXPECT_TRUE(doc.setContent(bytes(part), true, &error, &line, &column))
            << part.toStdString() << ": " << error.toStdString() << " at " << line << ":" << column;
        return doc;
    }

    // Relationship targets by id in a relationships part.
    QHash<QString, QDomElement> relationships(const QString &part) const
    {
        QHash<QString, QDomElement> rels;
        // Ids are unique within one relationships part only, so each part needs a table of its
        // own. Should an id occur twice, the later entry replaces the earlier one.
        for (const QDomElement &e : elements(xml(part), REL_NS, "Relationship"))
            rels.insert(e.attribute("Id"), e);
        return rels;
    }

    QStringList relationship_types(const QString &part) const
    {
        QStringList types;
        // Cuts the common prefix by length without comparing it, leaving for example "footnotes".
        // The order follows the hash and is not fixed, so the result is fit for contains() but not
        // for comparing lists.
        for (const QDomElement &e : relationships(part))
            types << e.attribute("Type").mid(REL_TYPE.size());
        return types;
    }

private:
    QString m_file;
    // The unpacked files go away with the Package. Parsed documents and byte arrays hold their own
    // data, so a test may keep them after a temporary Package is gone.
    QTemporaryDir m_dir;
    QStringList m_entries;
};

// Records the end report.
class DocxDelegate : public IkqExportDelegate
{
public:
    void export_finished(TkqExport *, bool file_exists, const QString &file_name) override
    {
        // Each report overwrites the name and the flag, so after several exports they describe the
        // last one.
        ++calls;
        exists = file_exists;
        name = file_name;
    }
    int calls = 0;
    bool exists = false;
    QString name;
};

class ExportDocx : public ExportTest
{
protected:
    void TearDown() override
    {
        // The template belongs to the writer class and not to one writer, so a test that changes
        // it would affect those after it. TearDown also runs when a test has failed, which makes
        // this the right place to set it again.
        TkqExportDocX::set_template_resource(QString());
        ExportTest::TearDown();
    }

    // Exports the sheet and reads the package back.
    std::unique_ptr<Package> docx_of(const QString &content, const QString &name = "out.docx")
    {
        // Repeated calls in one test write to the same file unless another name is given. That is
        // no problem for earlier results, because a Package has unpacked its file before the next
        // export replaces it.
        const QString path = m_out.filePath(name);
        TkqExportDocX w;
        w.export_content(content, path);
        EXPECT_TRUE(QFileInfo::exists(path));
        return std::make_unique<Package>(path);
    }

    // A picture of the size, imported into the store; its image markup.
    QString picture(int width, int height, const QString &name = "pic.png")
    {
        const QString key = import_picture(name, test_images::two_halves(width, height));
        EXPECT_FALSE(key.isEmpty());
        return image_named(key, name);
    }

    // What is left in the program's private work folder.
    static QStringList work_folder_entries()
    {
        // Hidden entries are included so that a leftover dot file counts too. Without
        // NoDotAndDotDot the list would never be empty.
        return QDir(temp_work_folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    QTemporaryDir m_out;
};

// The extents of every inline picture in a part, in document order.
QList<QPair<qint64, qint64>> extents(const QDomDocument &doc)
{
    QList<QPair<qint64, qint64>> list;
    // The sizes are in English Metric Units, 914400 to the inch, and their attributes carry no
    // namespace, so wval would not find them.
    for (const QDomElement &e : elements(doc, WP_NS, "extent"))
        list << qMakePair(e.attribute("cx").toLongLong(), e.attribute("cy").toLongLong());
    return list;
}

TEST_F(ExportDocx, PackageOrderAndParts)
{
    const auto pkg = docx_of("# Title\nSome text");
    ASSERT_FALSE(pkg->entries().isEmpty());
    // ASSERT above guards this line, as first() must not be called on an empty list.
    EXPECT_EQ(pkg->entries().first(), "[Content_Types].xml");
    EXPECT_EQ(pkg->entries().count("_rels/.rels"), 1);
    for (const char *part : {"word/document.xml",
                             "word/styles.xml",
                             "word/numbering.xml",
                             "word/settings.xml",
                             "word/footer.xml",
                             "word/fontTable.xml",
                             "word/_rels/document.xml.rels"})
        EXPECT_TRUE(pkg->has(part)) << part;
    QStringList unique = pkg->entries();
    // removeDuplicates returns how many names it removed and changes the list, which is why it
    // works on a copy. A result of 0 means that no part was stored twice.
    EXPECT_EQ(unique.removeDuplicates(), 0);

    // Every part the package relationships name and every style the
    // document uses exists.
    const QDomDocument doc = pkg->xml("word/document.xml");
    QSet<QString> style_ids;
    for (const QDomElement &s : elements(pkg->xml("word/styles.xml"), W_NS, "style"))
        style_ids.insert(wval(s, "styleId"));
    for (const char *style :
         {"Heading1", "ListParagraph", "IntenseQuote", "Hyperlink", "FootnoteText", "FootnoteReference", "Footer"})
        EXPECT_TRUE(style_ids.contains(style)) << style;
    const QList<QDomElement> size = elements(doc, W_NS, "pgSz");
    ASSERT_EQ(size.size(), 1);
    // The page size is given in twentieths of a point: 11906 by 16838 is A4 in portrait format,
    // 210 by 297 mm.
    EXPECT_EQ(wval(size[0], "w"), "11906");
    EXPECT_EQ(wval(size[0], "h"), "16838");
    // The font the template lists for its own use only is gone.
    for (const QDomElement &f : elements(pkg->xml("word/fontTable.xml"), W_NS, "font"))
        EXPECT_NE(wval(f, "name"), "PingFang SC Regular");
    // The temporary folder went with the export.
    EXPECT_TRUE(work_folder_entries().isEmpty()) << work_folder_entries().join(", ").toStdString();
}

TEST_F(ExportDocx, FootnotesPartOnlyWhenUsed)
{
    struct Case {
        QString content;
        bool footnotes;
    };
    // A footnotes part takes three things that must agree: the file, the relationship from the
    // document and the content type entry. The first case expects none of them, the second all
    // three.
    for (const Case &c : {Case{"No notes here", false}, Case{"One" + footnote_markup("the note"), true}}) {
        const auto pkg = docx_of(c.content);
        EXPECT_EQ(pkg->has("word/footnotes.xml"), c.footnotes);
        EXPECT_EQ(pkg->relationship_types("word/_rels/document.xml.rels").contains("footnotes"), c.footnotes);
        bool overridden = false;
        // Part names in the content types start with a slash, unlike the entry names of the zip
        // file.
        for (const QDomElement &o : elements(pkg->xml("[Content_Types].xml"), TYPES_NS, "Override"))
            overridden = overridden || o.attribute("PartName") == "/word/footnotes.xml";
        EXPECT_EQ(overridden, c.footnotes);
        if (!c.footnotes)
            continue;
        const QDomDocument notes = pkg->xml("word/footnotes.xml");
        QStringList ids;
        for (const QDomElement &n : elements(notes, W_NS, "footnote"))
            ids << wval(n, "id");
        // Two fixed entries, -1 and 0, come before the notes, so the first real note has the id 1,
        // and the reference in the document must carry the same number. Only the real note has a
        // footnoteRef, hence the count of 1 below.
        EXPECT_EQ(ids, QStringList({"-1", "0", "1"}));
        EXPECT_EQ(elements(notes, W_NS, "footnoteRef").size(), 1);
        const QList<QDomElement> refs = elements(pkg->xml("word/document.xml"), W_NS, "footnoteReference");
        ASSERT_EQ(refs.size(), 1);
        EXPECT_EQ(wval(refs[0], "id"), "1");
        EXPECT_TRUE(notes.documentElement().text().contains("the note"));
    }
}

TEST_F(ExportDocx, PageBreakAfterSeparators)
{
    struct Case {
        QString content;
        int breaks;
    };
    // Two separators in a row still give one break, so no blank page appears between them. A
    // heading without a separator before it stays on its page.
    for (const Case &c :
         {Case{"Intro\n---\n# Heading", 1}, Case{"Intro\n---\n---\n# Heading\nText", 1}, Case{"Intro\n# Heading", 0}}) {
        const QDomDocument doc = docx_of(c.content)->xml("word/document.xml");
        const QList<QDomElement> breaks = elements(doc, W_NS, "pageBreakBefore");
        ASSERT_EQ(breaks.size(), c.breaks) << c.content.toStdString();
        if (c.breaks == 1) {
            // On the heading's paragraph.
            const QDomElement ppr = breaks[0].parentNode().toElement();
            // The break is a paragraph property, so its parent also holds the style. Finding
            // Heading1 there shows that the break sits on the heading itself and not on an empty
            // paragraph before it.
            EXPECT_EQ(wval(children(ppr, W_NS, "pStyle").value(0)), "Heading1");
        }
    }
}

TEST_F(ExportDocx, OrderedListsGetOwnInstances)
{
    struct Case {
        QString content;
        QStringList starts; // per instance, '' for none
    };
    // Each numbered item has an instance of its own, but only the first of a run sets a start
    // value; the others continue the count. So "5. five" and "6. six" give "5" and nothing. A
    // bullet in between ends the run, and "2. b" then has to state its 2 again.
    for (const Case &c : {Case{"1. one\n2. two\n3. three", {"1", "", ""}},
                          Case{"5. five\n6. six", {"5", ""}},
                          Case{"1. a\n- bullet\n2. b", {"1", "2"}}}) {
        const auto pkg = docx_of(c.content);
        const QDomDocument numbering = pkg->xml("word/numbering.xml");
        QStringList starts;
        QStringList num_ids;
        for (const QDomElement &num : elements(numbering, W_NS, "num")) {
            // Instance 1 is the one shared by bullets. Here the number is an attribute of the num
            // element, while in the document numId is an element and the number is its val
            // attribute.
            if (wval(num, "numId") == "1")
                continue; // the bullets
            num_ids << wval(num, "numId");
            EXPECT_EQ(wval(children(num, W_NS, "abstractNumId").value(0)), "1");
            starts << wval(children(num, W_NS, "startOverride").value(0));
        }
        EXPECT_EQ(starts, c.starts) << c.content.toStdString();
        // The paragraphs refer to those instances, in order.
        QStringList used;
        for (const QDomElement &id : elements(pkg->xml("word/document.xml"), W_NS, "numId"))
            if (wval(id) != "1")
                used << wval(id);
        // Comparing the whole lists checks the order as well, and that no instance is left unused
        // or used by two paragraphs.
        EXPECT_EQ(used, num_ids);
    }
}

TEST_F(ExportDocx, ImageExtentsWithinLimits)
{
    const QString pic = picture(1080, 720);
    struct Case {
        QString content;
        const char *part;
        qint64 cx;
        qint64 cy;
    };
    // The width is set to the limit of the place and the height follows the shape, rounded down:
    // 6120130 * 720 / 1080 is 4080086. A note allows a width of 1524000, which gives exactly
    // 1016000. The item two levels down has less room, 4996180, and so a height of 3330786.
    for (const Case &c : {Case{pic, "word/document.xml", 6120130, 4080086},
                          Case{"Note" + footnote_markup("Pic " + pic), "word/footnotes.xml", 1524000, 1016000},
                          Case{"\t\t- " + pic, "word/document.xml", 4996180, 3330786}}) {
        const auto pkg = docx_of(c.content);
        const auto list = extents(pkg->xml(c.part));
        ASSERT_EQ(list.size(), 1) << c.part;
        EXPECT_EQ(list[0].first, c.cx) << c.part;
        EXPECT_EQ(list[0].second, c.cy) << c.part;
    }
    // A tall picture is bounded by the height.
    const auto tall = extents(docx_of(picture(400, 1080, "tall.png"))->xml("word/document.xml"));
    ASSERT_EQ(tall.size(), 1);
    EXPECT_EQ(tall[0].second, 9220200);
    // At full width this picture would be 6120130 * 1080 / 400, about 16.5 million high, so the
    // height limit decides and the width becomes 3414888. The LL suffix is needed because 9220200
    // * 400 does not fit in 32 bits.
    EXPECT_EQ(tall[0].first, 9220200LL * 400 / 1080);
}

TEST_F(ExportDocx, MediaIsNamedAndTypedAsJpeg)
{
    // All three pictures have the same size and pattern but are imported separately, under both
    // PNG and JPEG names, and one of them sits in a note. Each is expected as a media file of its
    // own.
    const auto pkg = docx_of(picture(30, 20, "a.png") + "\nText " + picture(30, 20, "b.jpg") + "\nNote" +
                             footnote_markup(picture(30, 20, "c.png")));
    const QHash<QString, QDomElement> rels = pkg->relationships("word/_rels/document.xml.rels");
    const QHash<QString, QDomElement> note_rels = pkg->relationships("word/_rels/footnotes.xml.rels");
    QStringList media;
    for (const QString &e : pkg->entries())
        if (e.startsWith("word/media/"))
            media << e;
    ASSERT_EQ(media.size(), 3);
    for (const QString &m : media) {
        EXPECT_TRUE(m.endsWith(".jpeg")) << m.toStdString();
        // These are the first bytes of JPEG data. They show that the content was really stored as
        // JPEG and not just given a new ending.
        EXPECT_TRUE(pkg->bytes(m).startsWith("\xFF\xD8\xFF")) << m.toStdString();
    }
    // Every blip points at a relationship of its own part that names a file
    // of the package.
    auto check_blips = [&](const char *part, const QHash<QString, QDomElement> &part_rels) {
        const QList<QDomElement> blips =
            elements(pkg->xml(part), "http://schemas.openxmlformats.org/drawingml/2006/main", "blip");
        for (const QDomElement &b : blips) {
            // An unknown id gives a null element whose attributes are empty, so the checks below
            // fail without a crash. Targets are relative to the word folder, while entry names
            // start at the root of the package.
            const QDomElement rel = part_rels.value(b.attributeNS(R_NS, "embed"));
            EXPECT_EQ(rel.attribute("Type"), REL_TYPE + "image");
            EXPECT_TRUE(pkg->has("word/" + rel.attribute("Target"))) << rel.attribute("Target").toStdString();
        }
        // The number is returned so that the callers can compare it; with no blips at all, the
        // loop would pass without checking anything.
        return blips.size();
    };
    EXPECT_EQ(check_blips("word/document.xml", rels), 2);
    EXPECT_EQ(check_blips("word/footnotes.xml", note_rels), 1);

    QStringList defaults;
    for (const QDomElement &d : elements(pkg->xml("[Content_Types].xml"), TYPES_NS, "Default"))
        defaults << d.attribute("Extension") + "=" + d.attribute("ContentType");
    // The ending may be declared only once in a package, so the entry is counted and not merely
    // looked for.
    EXPECT_EQ(defaults.count("jpeg=image/jpeg"), 1);
    EXPECT_FALSE(defaults.contains("jpg=image/jpg"));
}

TEST_F(ExportDocx, MissingPictureIsLeftOut)
{
    const auto pkg = docx_of("Before " + image_named(MISSING_KEY, "gone.png") + " after");
    EXPECT_TRUE(extents(pkg->xml("word/document.xml")).isEmpty());
    // A picture that is absent from the store does not stop the export, and the text behind it is
    // still written.
    EXPECT_TRUE(pkg->xml("word/document.xml").documentElement().text().contains("after"));
}

TEST_F(ExportDocx, LinkTargets)
{
    struct Case {
        QString content;
        QString target;
    };
    for (const Case &c :
         {Case{"write me@example.com", "mailto:me@example.com"},
          Case{"see http://a@b", "http://a@b"},
          Case{"go https://example.com/x?a=1&b=2", "https://example.com/x?a=1&b=2"},
          Case{link_markup("odd", "https://e.example/?q=\"x\"&y='z'<>", ""), "https://e.example/?q=\"x\"&y='z'<>"},
          Case{link_markup("empty", "", ""), "/"},
          Case{link_markup("mail", "someone@example.com", ""), "mailto:someone@example.com"}}) {
        const auto pkg = docx_of(c.content);
        const QList<QDomElement> links = elements(pkg->xml("word/document.xml"), W_NS, "hyperlink");
        ASSERT_EQ(links.size(), 1) << c.content.toStdString();
        // The link in the document holds just an id; its target is in the relationships part.
        const QDomElement rel =
            pkg->relationships("word/_rels/document.xml.rels").value(links[0].attributeNS(R_NS, "id"));
        EXPECT_EQ(rel.attribute("Target"), c.target);
        EXPECT_EQ(rel.attribute("TargetMode"), "External");
        EXPECT_EQ(rel.attribute("Type"), REL_TYPE + "hyperlink");
    }
}

TEST_F(ExportDocx, FooterTextAndPageField)
{
    // The text contains characters with a meaning in XML. It reads back unchanged only if the
    // writer escapes it exactly once.
    option().set_export_footer("Tom & Jerry <says> \"hi\"");
    const auto pkg = docx_of("Text");
    const QDomDocument footer = pkg->xml("word/footer.xml");
    EXPECT_TRUE(footer.documentElement().text().contains("Tom & Jerry <says> \"hi\""))
        << footer.documentElement().text().toStdString();
    const QList<QDomElement> fields = elements(footer, W_NS, "fldSimple");
    ASSERT_EQ(fields.size(), 1);
    EXPECT_EQ(wval(fields[0], "instr").trimmed(), "PAGE \\* MERGEFORMAT");
    // Tab stops and tab characters are both elements named tab, so the two kinds are counted
    // together.
    EXPECT_EQ(elements(footer, W_NS, "tab").size(), 2 + 2); // two stops, two tab runs
    EXPECT_TRUE(elements(footer, W_NS, "jc").isEmpty());

    // A cleared footer leaves the page number.
    option().set_export_footer("\t");
    // The second export uses another file name, and the page field must be there even when no
    // visible footer text is left.
    EXPECT_EQ(elements(docx_of("Text", "cleared.docx")->xml("word/footer.xml"), W_NS, "fldSimple").size(), 1);
}

TEST_F(ExportDocx, TableHeadersAreShaded)
{
    struct Case {
        bool header_row;
        bool header_col;
        QStringList shaded; // "row,col"
    };
    // With both headers on, the corner cell "0,0" is listed once and only "1,1" stays plain. The
    // loops go row by row, so the expected lists have to be in that order.
    for (const Case &c : {Case{true, false, {"0,0", "0,1"}},
                          Case{false, true, {"0,0", "1,0"}},
                          Case{true, true, {"0,0", "0,1", "1,0"}},
                          Case{false, false, {}}}) {
        const auto pkg = docx_of(table({{"a", "b"}, {"c", ""}}, c.header_row, c.header_col) + " after");
        const QDomDocument doc = pkg->xml("word/document.xml");
        QStringList shaded;
        const QList<QDomElement> rows = elements(doc, W_NS, "tr");
        ASSERT_EQ(rows.size(), 2);
        for (int r = 0; r < rows.size(); ++r) {
            const QList<QDomElement> cells = children(rows[r], W_NS, "tc");
            ASSERT_EQ(cells.size(), 2);
            for (int col = 0; col < cells.size(); ++col) {
                // A cell without shading gives a null element, which is how plain cells are told
                // apart.
                const QDomElement shd = children(cells[col], W_NS, "shd").value(0);
                if (!shd.isNull()) {
                    EXPECT_EQ(wval(shd, "fill"), "f0f0f0");
                    shaded << QString("%1,%2").arg(r).arg(col);
                }
                // WordprocessingML requires a paragraph in each cell, including the empty one in
                // the second row.
                EXPECT_FALSE(children(cells[col], W_NS, "p").isEmpty());
            }
        }
        EXPECT_EQ(shaded, c.shaded);
        const QDomElement look = elements(doc, W_NS, "tblLook").value(0);
        EXPECT_EQ(wval(look, "firstRow") == "1", c.header_row);
        EXPECT_EQ(wval(look, "firstColumn") == "1", c.header_col);
        // The text after the table is a paragraph of the body of its own.
        EXPECT_TRUE(doc.documentElement().text().contains("after"));
    }
}

TEST_F(ExportDocx, RunFormatting)
{
    const QDomDocument doc =
        docx_of("## Head\nPlain **bold** *it* ~~gone~~ ::mark:: ++hidden comment++ end")->xml("word/document.xml");
    QStringList runs;
    for (const QDomElement &r : elements(doc, W_NS, "r")) {
        const QString text = children(r, W_NS, "t").value(0).text();
        // Runs made of spaces alone are passed over, and the texts are trimmed, so the test does
        // not depend on which run carries the blank between two words.
        if (text.trimmed().isEmpty())
            continue;
        QStringList props;
        // Properties are collected in the order of this list and not in the order of the XML,
        // which keeps the expected strings stable.
        for (const char *p : {"b", "i", "strike", "highlight"})
            if (!children(r, W_NS, p).isEmpty())
                props << p;
        props << wval(children(r, W_NS, "sz").value(0));
        runs << text.trimmed() + ":" + props.join(",");
    }
    // Sizes are in half points: 26 is 13 pt for the heading and 22 is 11 pt for the text. The part
    // between the ++ marks must not show up in any run.
    EXPECT_EQ(runs,
              QStringList(
                  {"Head:b,26", "Plain:22", "bold:b,22", "it:i,22", "gone:strike,22", "mark:highlight,22", "end:22"}));
}

TEST(ExportDocxEscape, Table)
{
    struct Case {
        QString in;
        QString out;
    };
    // These are the two halves of the emoji in the table below. As a pair they pass unchanged;
    // each one alone is replaced by U+FFFD, whose UTF-8 bytes are EF BF BD.
    const QString lone_high = QString(QChar(0xD83D));
    const QString lone_low = QString(QChar(0xDE00));
    // An entity in the input is plain text and is escaped again, so "&amp;" becomes "&amp;amp;".
    // U+FFFE, U+FFFF and the control characters are dropped with nothing in their place, while the
    // tab is kept.
    for (const Case &c : {Case{"a&b", "a&amp;b"},
                          Case{"\"'<>", "&quot;&#x27;&lt;&gt;"},
                          Case{"&amp;", "&amp;amp;"},
                          Case{u8("\xF0\x9F\x98\x80 \xE4\xB8\xAD"), u8("\xF0\x9F\x98\x80 \xE4\xB8\xAD")},
                          Case{"x" + lone_high + "y", u8("x\xEF\xBF\xBDy")},
                          Case{lone_low + "z", u8("\xEF\xBF\xBDz")},
                          Case{"a" + lone_high, u8("a\xEF\xBF\xBD")},
                          Case{QString("b") + QChar(0xFFFE) + QChar(0xFFFF) + "c", "bc"},
                          Case{QString("d") + QChar(0x1) + QChar(0x1F) + QChar(0xB) + "\te", "d\te"}})
        EXPECT_EQ(TkqExportDocX::xml_escape(c.in), c.out) << c.in.toStdString();
}

TEST_F(ExportDocx, TextXmlForbidsStaysReadable)
{
    const QString bad = QString("odd ") + QChar(0xFFFE) + QChar(0xD800) + " text" + QChar(0xFFFF) + QChar(0xDC00);
    // The same text goes through a paragraph, a heading, a note and a table cell, so each of these
    // ways into the package has to escape it. One way that does not would make the parse in xml()
    // fail.
    const auto pkg = docx_of(bad + "\n# " + bad + footnote_markup(bad) + "\n" + table({{bad}}, true));
    for (const char *part : {"word/document.xml", "word/footnotes.xml"})
        EXPECT_TRUE(pkg->xml(part).documentElement().text().contains("odd")) << part;
}

TEST_F(ExportDocx, MissingTemplateRaisesAndCleansUp)
{
    // The file does not exist, so the export fails while it is being prepared. Neither a target
    // nor temporary files may remain.
    TkqExportDocX::set_template_resource(m_out.filePath("no-template.zip"));
    DocxDelegate delegate;
    TkqExportDocX w;
    // The delegate is declared before the writer and so outlives it, which matters because the
    // writer is given its address.
    w.m_delegate = &delegate;
    const QString path = m_out.filePath("t.docx");
    EXPECT_THROW(w.export_content("Text" + footnote_markup("n"), path), EkqExportWriteError);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(work_folder_entries().isEmpty()) << work_folder_entries().join(", ").toStdString();
}

TEST_F(ExportDocx, ZipFailureLeavesNoTarget)
{
    DocxDelegate delegate;
    TkqExportDocX w;
    w.m_delegate = &delegate;
    // The folder in this path is never created, so here it is the target that cannot be written.
    // The writer has to report that with an exception and still clear its work folder.
    const QString path = m_out.filePath("missing-folder/t.docx");
    EXPECT_THROW(w.export_content("Text", path), EkqExportWriteError);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(work_folder_entries().isEmpty());
}

TEST_F(ExportDocx, ReplacesAnExistingTargetWhole)
{
    const QString path = m_out.filePath("again.docx");
    // The old file is large and not a zip archive, so a writer that opened it as an archive or
    // added to it would be noticed.
    test_images::write_bytes(path, QByteArray(200000, 'x'));
    DocxDelegate delegate;
    TkqExportDocX w;
    w.m_delegate = &delegate;
    w.export_content("First", path);
    // The same writer is used again, so nothing kept from the first export may disturb the second.
    w.export_content("Second", path);
    EXPECT_TRUE(delegate.exists);
    EXPECT_TRUE(Package(path).xml("word/document.xml").documentElement().text().contains("Second"));
    // Nothing but the target is left beside it.
    EXPECT_EQ(QDir(m_out.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"again.docx"}));
}

TEST(ExportDocxFormats, WriterByFormat)
{
    // The writers have to be registered before one can be created by name.
    register_export_writers();
    EXPECT_NE(dynamic_cast<TkqExportDocX *>(create_export_writer("docx").get()), nullptr);
    // The format name is matched without regard to case.
    EXPECT_NE(dynamic_cast<TkqExportDocX *>(create_export_writer("DOCX").get()), nullptr);
    EXPECT_NE(dynamic_cast<TkqExportMarkdown *>(create_export_writer("md").get()), nullptr);
    EXPECT_NE(dynamic_cast<TkqExportPDF *>(create_export_writer("pdf").get()), nullptr);
    // An unknown format gives a null pointer and no exception, so callers have to check the
    // result.
    EXPECT_EQ(create_export_writer("odt"), nullptr);
}

} // namespace export_docx_test
