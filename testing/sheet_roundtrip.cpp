// sheet_roundtrip IN OUT [--items FILE]
//
// Loads the UTF-8 sheet text of file IN into the sheet editor (offscreen)
// and writes what the editor gives back as sheet text to OUT, as UTF-8. With
// --items it also writes the editor's items, one a line: paragraph start
// flag, style number, tag and text, separated by TAB, control characters and
// "\" in the text escaped as "\xNN" and "\\". Exits non-zero only when it
// cannot run (arguments, files).

#include "editor/rv_editor.h"

#include <QtCore/QFile>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

bool write_file(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString items_file;
    const qsizetype flag = args.indexOf(QStringLiteral("--items"));
    if (flag >= 0) {
        if (flag + 1 >= args.size()) {
            std::fprintf(stderr, "--items needs a file name\n");
            return 2;
        }
        items_file = args[flag + 1];
        args.remove(flag, 2);
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: sheet_roundtrip IN OUT [--items FILE]\n");
        return 2;
    }
    QFile in(args[0]);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args[0]));
        return 1;
    }
    const QString text = QString::fromUtf8(in.readAll());

    TkqRVEditor editor(nullptr);
    editor.resize(800, 600);
    editor.theme_changed();
    editor.load_content(text);

    if (!write_file(args[1], editor.get_content().toUtf8())) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(args[1]));
        return 1;
    }
    if (!items_file.isEmpty()) {
        const RtDocument &doc = editor.document();
        QString dump;
        for (int i = 0; i < doc.item_count(); ++i)
            dump += QString::fromLatin1(doc.is_para_start(i) ? "1" : "0") + QLatin1Char('\t') +
                    QString::number(doc.item_style(i)) + QLatin1Char('\t') + doc.item_tag(i) + QLatin1Char('\t') +
                    escaped(doc.item_text(i)) + QLatin1Char('\n');
        if (!write_file(items_file, dump.toUtf8())) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(items_file));
            return 1;
        }
    }
    return 0;
}
