// Outside readers judge DOCX files of a fixture set: the zip tester, the XML
// parser on every part, a document converter reading the text back, and an
// office suite rendering each file to PDF.

#include "export/export_docx.h"
#include "export_fixtures.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

namespace export_docx_judges_test {

// Exports three small documents to DOCX and lets outside programs judge the files, so the writer
// is not measured by its own code alone. Before each test the fixture imports two pictures, builds
// the sheets in m_fixtures and writes one file per entry; the tests find a file again by its key
// through file(). The programs are started through run_tool, which returns their exit code and
// text in this struct. An exit code of -1 stands for a program that was missing, ran out of time
// or crashed, so a check for 0 fails in those cases too.
struct ToolResult {
    int exit_code = -1;
    QString output;
};

// Runs an outside tool; stdout and stderr together.
ToolResult run_tool(const QString &program, const QStringList &args, int timeout_ms = 120000,
                    const QString &work_dir = QString())
{
    ToolResult result;
    const QString exe = QStandardPaths::findExecutable(program);
    // ADD_FAILURE marks the test as failed but does not leave it, so the caller goes on with exit
    // code -1 and empty output. A missing tool therefore fails the test and never passes as a
    // skipped check.
    if (exe.isEmpty()) {
        ADD_FAILURE() << program.toStdString() << " is missing: run scripts/install-deps.sh";
        return result;
    }
    QProcess p;
    // With the channels merged, readAll below also returns what the tool wrote to stderr, which is
    // where error texts usually appear; the failure messages of the tests rely on that.
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!work_dir.isEmpty())
        p.setWorkingDirectory(work_dir);
    p.start(exe, args);
    // A false result means that the time ran out or that the program could not be started; both
    // end in the same failure. The second wait after kill lets the process end before the QProcess
    // object is destroyed.
    if (!p.waitForFinished(timeout_ms)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not finish in time";
        return result;
    }
    // After a crash the exit code has no meaning, so it is replaced by -1 and cannot be mistaken
    // for success.
    result.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    result.output = QString::fromUtf8(p.readAll());
    return result;
}

class ExportDocxJudges : public ExportTest
{
protected:
    void SetUp() override
    {
        // The base class goes first, because the pictures below are imported into the store it
        // prepares.
        ExportTest::SetUp();
        m_photo = picture(1080, 720, "photo.png");
        m_small = picture(40, 30, "small.jpg");
        // U+FFFE and U+FFFF are not allowed in XML, and U+D800 is half of a surrogate pair without
        // its partner. They are put together from QChar values, as valid UTF-8 source text cannot
        // hold them. The words around them are what the readers must still find.
        const QString bad = QString("Odd ") + QChar(0xFFFE) + QChar(0xD800) + QChar(0xFFFF) + " chars kept out";
        m_fixtures = {
            {"structure",
             QStringList{
                 u8("# Report \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80"),
                 "Intro paragraph with **bold**, *italic*, ~~struck~~ and ::marked:: text.",
                 "## Lists",
                 "- first bullet",
                 "- second bullet",
                 "\t- nested bullet",
                 "\t\t- deeper bullet",
                 "1. one",
                 "2. two",
                 "3. three",
                 "> a quoted line",
                 "`` code line <b> & stuff",
                 "---",
                 "## Tables",
                 table({{"Name", u8("\xE4\xB8\xAD\xE6\x96\x87")}, {"alpha", "beta"}, {"gamma", ""}}, true),
                 table({{"r1", "v1"}, {"r2", "v2"}}, false, true) + " text after the table",
                 "Last line.",
             }
                 .join('\n')},
            {"notes",
             QStringList{
                 "# Notes",
                 "Text with a note" +
                     footnote_markup("First note with " + link_markup("a link", "https://example.net/n?a=1&b=2", "") +
                                     " and " + m_small) +
                     " and another" + footnote_markup("Second note\nin two lines"),
                 "Mail me@example.com or visit https://example.org/page.",
             }
                 .join('\n')},
            {"pictures",
             QStringList{
                 "# Pictures",
                 m_photo,
                 "Inline " + m_small + " picture",
                 "\t- " + m_photo,
                 "5. five",
                 "6. six",
                 u8("CJK \xE4\xB8\xAD\xE6\x96\x87\xE6\xAE\xB5\xE8\x90\xBD\xEF\xBC\x8C emoji "
                    "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"),
                 bad,
             }
                 .join('\n')},
        };
        // Each entry gets a writer of its own. The ASSERT ends SetUp at the first file that was
        // not written, and the test body is then not run, so no outside tool has to explain a
        // missing file.
        for (auto it = m_fixtures.cbegin(); it != m_fixtures.cend(); ++it) {
            TkqExportDocX w;
            w.export_content(it.value(), file(it.key()));
            ASSERT_TRUE(QFileInfo::exists(file(it.key()))) << it.key().toStdString();
        }
    }

    QString picture(int width, int height, const QString &name)
    {
        // Returns the markup that a sheet needs to show the picture, not the picture itself. The
        // key is checked with EXPECT because ASSERT can only be used in functions that return
        // void.
        const QString key = import_picture(name, test_images::two_halves(width, height));
        EXPECT_FALSE(key.isEmpty());
        return image_named(key, name);
    }

    QString file(const QString &name) const { return m_out.filePath(name + ".docx"); }

    QMap<QString, QString> m_fixtures;
    QString m_photo;
    QString m_small;
    // Every test has its own fixture object and so its own folder, which is deleted with the
    // object. Files meant to outlive the test have to be copied out, as the rendering test does on
    // request.
    QTemporaryDir m_out;
};

TEST_F(ExportDocxJudges, ZipAndEveryPartAreWellFormed)
{
    for (const QString &name : m_fixtures.keys()) {
        // The first call checks the stored checksums without writing anything; the second unpacks
        // the same file so that its parts can be parsed one by one.
        const ToolResult zip = run_tool("unzip", {"-t", file(name)});
        EXPECT_EQ(zip.exit_code, 0) << zip.output.toStdString();
        QTemporaryDir parts;
        EXPECT_EQ(run_tool("unzip", {"-q", file(name), "-d", parts.path()}).exit_code, 0);
        QStringList xml_parts;
        // The Hidden filter is needed for "_rels/.rels": its name starts with a dot, and the
        // iterator would pass over it otherwise.
        QDirIterator it(parts.path(), {"*.xml", "*.rels"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            xml_parts << it.next();
        // Nine is the smallest complete package: the content types, the package relationships, the
        // document with its own relationships, styles, numbering, settings, footer and font table.
        // The check also keeps the parser run below from passing on a few files only.
        EXPECT_GE(xml_parts.size(), 9) << name.toStdString();
        // One run takes all parts and ends with an error code if one of them is not well formed.
        // Because of --noout the output holds the complaints alone and not the parsed text.
        const ToolResult lint = run_tool("xmllint", QStringList{"--noout"} + xml_parts);
        EXPECT_EQ(lint.exit_code, 0) << name.toStdString() << ": " << lint.output.toStdString();
    }
}

TEST_F(ExportDocxJudges, ConverterReadsTheTextBack)
{
    auto markdown_of = [this](const QString &name) {
        // Without --wrap=none the converter would break long lines, and a text looked for below
        // could be split by a line end.
        const ToolResult r = run_tool("pandoc", {"-f", "docx", "-t", "markdown", "--wrap=none", file(name)});
        EXPECT_EQ(r.exit_code, 0) << r.output.toStdString();
        return r.output;
    };
    // The texts are searched literally, the patterns as regular expressions. No multiline option
    // is set, so ^ matches just at the start of the whole output; patterns for later lines
    // therefore begin with an explicit \n.
    struct Expect {
        const char *fixture;
        QStringList texts;
        QStringList patterns;
    };
    // Heading runs are bold, so the reader shows "# **Title**". It reads
    // each item's numbering instance as a list of its own and so does not
    // continue the count (the office suite below does); it keeps the
    // number a list starts with.
    const QList<Expect> expectations = {
        {"structure",
         {u8("Report \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80"),
          "first bullet",
          "nested bullet",
          "deeper bullet",
          "a quoted line",
          "code line \\<b\\> & stuff",
          "Name",
          u8("\xE4\xB8\xAD\xE6\x96\x87"),
          "alpha",
          "beta",
          "gamma",
          "r1",
          "v1",
          "r2",
          "v2",
          "text after the table"},
         {"(^|\\n)# \\**Report",
          "\\n## \\**Lists",
          "\\n## \\**Tables",
          "\\n1\\.\\s+one\\n",
          "\\n\\d\\.\\s+two\\n",
          "\\n\\d\\.\\s+three\\n",
          "\\*\\*bold\\*\\*",
          "\\*italic\\*",
          "~~struck~~",
          "\\n\\s*alpha\\s+beta\\n"}},
        {"notes",
         {"First note with",
          "Second note",
          "in two lines",
          "https://example.net/n?a=1&b=2",
          "<me@example.com>",
          "https://example.org/page."},
         {"(^|\\n)# \\**Notes", "\\[\\^1\\]:", "\\[\\^2\\]:"}},
        {"pictures",
         {u8("CJK \xE4\xB8\xAD\xE6\x96\x87\xE6\xAE\xB5\xE8\x90\xBD"), "Odd", "chars kept out"},
         {"(^|\\n)# \\**Pictures", "\\n5\\.\\s+five\\n", "\\n\\d\\.\\s+six\\n", "!\\[\\]\\(media/rId\\d+\\.jpeg\\)"}},
    };
    // EXPECT lets the loop run on after a miss, so one run lists all texts and patterns that are
    // absent, each with the complete converter output.
    for (const Expect &e : expectations) {
        const QString md = markdown_of(e.fixture);
        for (const QString &t : e.texts)
            EXPECT_TRUE(md.contains(t)) << e.fixture << ": " << t.toStdString() << "\n" << md.toStdString();
        for (const QString &p : e.patterns)
            EXPECT_TRUE(md.contains(QRegularExpression(p))) << e.fixture << ": " << p.toStdString() << "\n"
                                                            << md.toStdString();
    }
}

// Every file converts to PDF; each page shows its text, the footer and its
// page number.
TEST_F(ExportDocxJudges, OfficeSuiteRendersEveryFile)
{
    // The rendering does not depend on the time zone, and a run of the
    // suite takes a while: once, in the UTC run.
    const QByteArray tz = qgetenv("TZ");
    // An unset or empty TZ counts as the UTC run. With TZ set to "Europe/Berlin", for example, the
    // test is reported as skipped, though SetUp has already written the files by then.
    if (!tz.isEmpty() && tz != "UTC")
        GTEST_SKIP() << "rendered in the UTC run";
    // A private profile per run, under the build folder, so runs side by
    // side and a root user's home stay out of it.
    QTemporaryDir profile(QStringLiteral(EXPORT_OUT_DIR) + "/lo-profile-XXXXXX");
    ASSERT_TRUE(profile.isValid());
    QTemporaryDir pdfs;
    QStringList files;
    for (const QString &name : m_fixtures.keys())
        files << file(name);
    // All files go through one start of the office suite, which is why this call gets five minutes
    // in place of the usual two.
    const ToolResult convert = run_tool("soffice",
                                        QStringList{"-env:UserInstallation=file://" + profile.path(),
                                                    "--headless",
                                                    "--norestore",
                                                    "--convert-to",
                                                    "pdf",
                                                    "--outdir",
                                                    pdfs.path()} +
                                            files,
                                        300000);
    ASSERT_EQ(convert.exit_code, 0) << convert.output.toStdString();

    // Here the list numbers are matched exactly, "2. two" and "3. three", which the converter test
    // cannot do. A fixture without an entry gives an empty list and has just its footers and page
    // count checked.
    const QMap<QString, QStringList> texts = {
        {"structure",
         {"Report", "first bullet", "1. one", "2. two", "3. three", "alpha", "text after the table", "Last line."}},
        {"notes", {"Text with a note", "First note with", "in two lines"}},
        {"pictures", {"Pictures", "5. five", "6. six", "chars kept out"}},
    };
    for (const QString &name : m_fixtures.keys()) {
        const QString pdf = pdfs.filePath(name + ".pdf");
        ASSERT_TRUE(QFileInfo::exists(pdf)) << name.toStdString() << "\n" << convert.output.toStdString();
        // NIVRA_DOCX_SAMPLES=folder keeps the files for a look at the rendering.
        const QString keep = qEnvironmentVariable("NIVRA_DOCX_SAMPLES");
        // QFile::copy refuses to overwrite, so copies kept from an earlier run are removed first.
        if (!keep.isEmpty() && QDir().mkpath(keep)) {
            QFile::remove(keep + "/" + name + ".docx");
            QFile::remove(keep + "/" + name + ".pdf");
            QFile::copy(file(name), keep + "/" + name + ".docx");
            QFile::copy(pdf, keep + "/" + name + ".pdf");
        }
        const ToolResult info = run_tool("pdfinfo", {pdf});
        const QRegularExpressionMatch pages = QRegularExpression("Pages:\\s+(\\d+)").match(info.output);
        ASSERT_TRUE(pages.hasMatch()) << info.output.toStdString();
        const int count = pages.captured(1).toInt();
        // The structure sheet has a separator directly before its "Tables" heading, which starts a
        // new page, so it cannot fit on one.
        EXPECT_GE(count, name == "structure" ? 2 : 1) << name.toStdString();
        QString all;
        // Pages count from 1, and -f and -l with the same number pick a single page. The -layout
        // option keeps the footer text and the page number on one line, as the pattern below
        // expects; on page 1 that pattern does not accept "12", since only white space may follow
        // the number.
        for (int page = 1; page <= count; ++page) {
            const QString n = QString::number(page);
            const QString text = run_tool("pdftotext", {"-layout", "-f", n, "-l", n, pdf, "-"}).output;
            all += text;
            EXPECT_TRUE(text.contains("Created in Nivra")) << name.toStdString() << " page " << page;
            // The page number closes the footer line.
            EXPECT_TRUE(text.contains(QRegularExpression("Created in Nivra\\s+" + n + "\\s*(\\n|\\f|$)")))
                << name.toStdString() << " page " << page << "\n"
                << text.toStdString();
        }
        // The texts are looked for in all pages together, because the page on which each one lands
        // is not fixed.
        for (const QString &t : texts.value(name))
            EXPECT_TRUE(all.contains(t)) << name.toStdString() << ": " << t.toStdString() << "\n" << all.toStdString();
    }
}

} // namespace export_docx_judges_test
