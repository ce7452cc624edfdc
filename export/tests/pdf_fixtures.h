/*
 * Builds small PDF files in memory and runs command-line tools on files. The Builder's constructor
 * turns the options into numbered object bodies, and write() lays them out in data, noting byte
 * offsets for the cross-reference table. append_update() puts a further section behind those bytes
 * and finds the one before it through start_xref(), so data must be written first. save() then
 * puts the bytes on disk. Offsets count from the start of data, so a test that patches the bytes
 * must keep their length for the table to stay true.
 */
#pragma once
// Small PDF files written object by object, for the page-number writer's
// tests and benchmark, and the outside PDF tools that judge the results.

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <map>

namespace pdf_fixtures {

// How the page dictionaries are written.
enum class Contents { Reference, Array, None };
// NoFont writes a dictionary that lacks /Font, while None leaves the key out. Indirect puts a
// reference where the dictionary would stand.
enum class Resources { None, NoFont, WithFont, Indirect };

struct Options {
    int pages = 1;
    Contents contents = Contents::Reference;
    Resources resources = Resources::WithFont;
    bool media_box_on_tree = false; // inherited instead of on each page
    bool comments_in_xref = false;  // comments and odd whitespace in the table
    bool encrypt = false;
    // The page tree lists itself among its own /Kids, so a walk without a visited check would not
    // end.
    bool cyclic_tree = false;
    // The first page is listed twice in /Kids.
    bool shared_kid = false;
    bool nivra_font = false; // a page already names /NivraPN
};

// Object numbers: 1 catalogue, 2 page tree, 3 the page font, 4 info, then
// for page i: 5 + 2i the page, 6 + 2i its content.
struct Builder {
    // Kept in number order: write() emits the bodies ascending, and the last key plus one gives
    // /Size. Changes made here after construction reach data only through another write().
    std::map<int, QByteArray> objects;
    QByteArray data;

    // Counts pages from 0: page index 2 is object 9 and its content object 10.
    static int page_object(int i) { return 5 + 2 * i; }

    explicit Builder(const Options &o)
    {
        objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
        QByteArray kids;
        for (int i = 0; i < o.pages; ++i)
            kids += QByteArray::number(page_object(i)) + " 0 R ";
        if (o.cyclic_tree)
            kids += "2 0 R ";
        if (o.shared_kid)
            kids += QByteArray::number(page_object(0)) + " 0 R ";
        // /Count is the number of real pages, also when a cyclic or shared kid makes the /Kids
        // list longer.
        objects[2] = "<< /Type /Pages /Kids [ " + kids + "] /Count " + QByteArray::number(o.pages) +
                     (o.media_box_on_tree ? " /MediaBox [0 0 595.28 841.89]" : "") + " >>";
        objects[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>";
        objects[4] = "<< /Title (Fixture \\(with parens\\)) /Producer (tests) >>";
        for (int i = 0; i < o.pages; ++i) {
            QByteArray page = "<< /Type /Page /Parent 2 0 R";
            if (!o.media_box_on_tree)
                page += " /MediaBox [0 0 595.28 841.89]";
            const QByteArray font_name = o.nivra_font ? "/NivraPN" : "/F1";
            switch (o.resources) {
            case Resources::None:
                break;
            case Resources::NoFont:
                page += " /Resources << /ProcSet [/PDF /Text] >>";
                break;
            case Resources::WithFont:
                page += " /Resources << /Font << " + font_name + " 3 0 R >> >>";
                break;
            case Resources::Indirect:
                page += " /Resources 3 0 R";
                break;
            }
            // With Contents::None the stream object is still written, but its page does not refer
            // to it.
            const QByteArray content = QByteArray::number(page_object(i) + 1);
            if (o.contents == Contents::Reference)
                page += " /Contents " + content + " 0 R";
            else if (o.contents == Contents::Array)
                page += " /Contents [" + content + " 0 R]";
            objects[page_object(i)] = page + " >>";
            // Text needs a font the page names, so the other resource variants draw a filled
            // rectangle instead. Both lie near the top of the page, clear of the foot.
            const QByteArray text =
                o.resources == Resources::WithFont
                    ? "BT " + font_name + " 24 Tf 72 720 Td (Body of page " + QByteArray::number(i + 1) + ") Tj ET\n"
                    : QByteArray("0 0 1 rg 72 700 100 50 re f\n");
            objects[page_object(i) + 1] =
                "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "endstream";
        }
        QByteArray trailer_extra;
        // Just the trailer entry is added; strings and streams stay in plain bytes.
        if (o.encrypt)
            trailer_extra = " /Encrypt << /Filter /Standard >>";
        write(o.comments_in_xref, trailer_extra);
    }

    void write(bool odd_xref, const QByteArray &trailer_extra)
    {
        // Starts data afresh, so a second call drops any updates appended before. The bytes above
        // 127 in the comment line mark the file as binary.
        data = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
        std::map<int, qint64> offsets;
        for (const auto &[number, body] : objects) {
            // Taken before the body is appended, so it is the position of the object's number.
            offsets[number] = data.size();
            data += QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n";
        }
        const qint64 xref = data.size();
        const int size = objects.rbegin()->first + 1;
        data += odd_xref ? "xref % the table\r\n0  " + QByteArray::number(size) + "\n"
                         : "xref\n0 " + QByteArray::number(size) + "\n";
        // Entry 0 heads the free list. A regular entry is 20 bytes with its line end; the odd ones
        // below take 28, so a reader cannot step through them by a fixed stride.
        data += "0000000000 65535 f\r\n";
        // Expects numbers without a gap, as the constructor gives them: three pages end at object
        // 10, so size is 11 and n runs from 1 to 10.
        for (int n = 1; n < size; ++n) {
            const QByteArray offset = QByteArray::number(offsets[n]).rightJustified(10, '0');
            data += odd_xref ? offset + "\t00000  n % entry\n" : offset + " 00000 n\r\n";
        }
        data += "trailer\n<< /Size " + QByteArray::number(size) + " /Root 1 0 R /Info 4 0 R" + trailer_extra +
                " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    }

    // Differs from the -1 default, and neither value can be a real offset.
    static constexpr qint64 self = -2;
    // An incremental update that rewrites the info object, chained by /Prev
    // to the section at prev (the last one when -1, itself when self).
    void append_update(qint64 prev = -1)
    {
        if (prev == -1)
            prev = start_xref();
        const qint64 object = data.size();
        data += "4 0 obj\n<< /Title (Updated) >>\nendobj\n";
        const qint64 xref = data.size();
        // The section's own offset is known only now that the object in front of it is written.
        if (prev == self)
            prev = xref;
        // The subsection holds the one entry for object 4. That number exists already, so /Size
        // below stays as it was.
        data += "xref\n4 1\n" + QByteArray::number(object).rightJustified(10, '0') + " 00000 n\r\n";
        data += "trailer\n<< /Size " + QByteArray::number(objects.rbegin()->first + 1) +
                " /Root 1 0 R /Info 4 0 R /Prev " + QByteArray::number(prev) + " >>\nstartxref\n" +
                QByteArray::number(xref) + "\n%%EOF\n";
    }

    qint64 start_xref() const
    {
        // The last startxref belongs to the newest section. Nine is the length of the keyword, and
        // the first line after it holds the offset.
        const qsizetype at = data.lastIndexOf("startxref");
        return data.mid(at + 9).trimmed().split('\n').value(0).toLongLong();
    }

    bool save(const QString &path) const
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
    }
};

// The default of -1 stands until a tool has exited by itself.
struct ToolRun {
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
};

// An outside tool's run; exit code -1 when it is missing or hangs.
inline ToolRun run_pdf_tool(const QString &program, const QStringList &args, int timeout_ms = 60000)
{
    ToolRun r;
    const QString exe = QStandardPaths::findExecutable(program);
    if (exe.isEmpty()) {
        r.err = program.toUtf8() + " is missing: run scripts/install-deps.sh";
        return r;
    }
    QProcess p;
    p.start(exe, args);
    if (!p.waitForFinished(timeout_ms)) {
        // The second wait lets the killed process end before the QProcess goes out of scope.
        p.kill();
        p.waitForFinished();
        r.err = "timed out";
        return r;
    }
    // A crashed process has no meaningful exit code, so it is reported as -1 too.
    r.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace pdf_fixtures
