// Lays out the mind map of a sheet's heading section and prints it as JSON;
// optionally draws a plain PNG of it for a person to look at.
//
//   mindmap_dump [--layout N] [--ppi N] [--scale Z] [--measurer qt|fixed]
//                [--lang en|zh] [--fonts DIR] [--font NAME] [--line N]
//                [--png FILE] SHEET_FILE|-
#include "core/fonts.h"
#include "core/lang_res.h"
#include "mindmap/mindmap.h"
#include "mindmap/tools/mindmap_dump_lib.h"
#include "mindmap/tools/sheet_section.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTextStream>
#include <QtGui/QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#ifndef NIVRA_BUILD_FONTS_DIR
#define NIVRA_BUILD_FONTS_DIR ""
#endif

// Results go to standard output and messages to standard error. The exit code is 2 for bad
// arguments, 1 when a file cannot be read or written, and 0 otherwise.
int main(int argc, char **argv)
{
    // Has to be set before QGuiApplication is built, which picks the platform plugin. The 0 keeps
    // a value already in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption(QCommandLineOption("layout", "Layout style 0-4 (Qt keeps --style for itself).", "N", "0"));
    parser.addOption(QCommandLineOption("ppi", "The window's PPI.", "N", "96"));
    parser.addOption(QCommandLineOption("scale", "Zoom factor.", "Z", "1"));
    parser.addOption(QCommandLineOption("measurer", "qt (the program's fonts) or fixed.", "NAME", "qt"));
    parser.addOption(QCommandLineOption("lang", "UI language, en or zh.", "LANG", "en"));
    parser.addOption(QCommandLineOption("fonts", "Folder of the program's fonts.", "DIR", QString()));
    parser.addOption(QCommandLineOption("font", "Sheet font family.", "NAME", "Lora"));
    parser.addOption(
        QCommandLineOption("line", "First line of the section (0-based); -1 the first heading.", "N", "-1"));
    parser.addOption(QCommandLineOption("png", "Also draw the map into this PNG file.", "FILE", QString()));
    parser.addPositionalArgument("sheet", "Sheet text file, or - for standard input.");
    // Handles --help and unknown options by itself and ends the program there, so the code below
    // sees only arguments that parsed.
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    if (args.size() != 1) {
        std::cerr << "mindmap_dump: give one sheet text file\n";
        return 2;
    }

    QFile file;
    const bool from_stdin = args[0] == QLatin1String("-");
    // Both branches are true when opening fails. The comma sets the file name first, so that
    // open() has a file to work on.
    if (from_stdin ? !file.open(stdin, QIODevice::ReadOnly)
                   : (file.setFileName(args[0]), !file.open(QIODevice::ReadOnly))) {
        std::cerr << "mindmap_dump: cannot read " << args[0].toStdString() << "\n";
        return 1;
    }
    const QString text = QString::fromUtf8(file.readAll());

    const QString lang = parser.value("lang");
    // Any value other than zh gives English, without an error. The reader is in place before
    // apply_lang() is called.
    set_language_reader(
        [lang] { return lang == QLatin1String("zh") ? QStringLiteral("zh_cn") : QStringLiteral("en_us"); });
    lang_res().apply_lang();

    QString fonts = parser.value("fonts");
    // An explicit --fonts wins, then the shipped folder if it exists, then the build's folder.
    if (fonts.isEmpty())
        fonts = QFile::exists(shipped_fonts_folder()) ? shipped_fonts_folder() : QStringLiteral(NIVRA_BUILD_FONTS_DIR);
    // Must happen before the map is loaded: QtTextMeasurer caches each font with the families
    // present at its first use.
    load_shipped_fonts(fonts);

    // A failed conversion returns 0, which is a valid layout and a valid line, so only these flags
    // tell "abc" from "0".
    bool ok_style = false, ok_ppi = false, ok_scale = false, ok_line = false;
    const int style = parser.value("layout").toInt(&ok_style);
    const int ppi = parser.value("ppi").toInt(&ok_ppi);
    const float scale = parser.value("scale").toFloat(&ok_scale);
    const int line = parser.value("line").toInt(&ok_line);
    if (!ok_style || !ok_ppi || ppi <= 0 || !ok_scale || scale <= 0 || !ok_line) {
        std::cerr << "mindmap_dump: layout, ppi, scale and line must be numbers (ppi and scale above 0)\n";
        return 2;
    }
    const QString measurer_name = parser.value("measurer");
    std::shared_ptr<TextMeasurer> measurer;
    // Drawing is not part of the TextMeasurer interface, so the Qt measurer is also kept under its
    // own type. The shared pointer owns it; this one stays null for the fixed measurer, and the
    // picture then shows frames in place of text.
    QtTextMeasurer *qt_measurer = nullptr;
    if (measurer_name == QLatin1String("qt")) {
        auto m = std::make_shared<QtTextMeasurer>();
        qt_measurer = m.get();
        measurer = m;
    } else if (measurer_name == QLatin1String("fixed")) {
        measurer = std::make_shared<FixedTextMeasurer>();
    } else {
        std::cerr << "mindmap_dump: the measurer is qt or fixed\n";
        return 2;
    }

    TkqMindmapEnvironment env;
    env.ppi = [ppi] { return ppi; };
    env.measurer = measurer;
    const QString font = parser.value("font");
    env.font_name = [font] { return font; };
    // No attachment store here: pictures are looked for beside the sheet.
    const QString base = from_stdin ? QString() : QFileInfo(args[0]).absolutePath() + QLatin1Char('/');
    // A key "abc" with the sheet /tmp/s.txt looks for /tmp/abc.jpg. A key with a slash, a missing
    // file or a sheet from standard input gives an empty path, meaning no picture.
    env.preview_file = [base](const QString &key) {
        const QString path = base + key + QStringLiteral(".jpg");
        return !base.isEmpty() && !key.contains(QLatin1Char('/')) && QFile::exists(path) ? path : QString();
    };

    TkqMindmap map(env);
    const TkqMindmapParaList paras = read_sheet_section(text, line);
    // load() reports two nodes through these references; the dump has no use for them, but the
    // call needs them.
    PTkqMindmapNodeRec created = nullptr, edited = nullptr;
    map.load(paras, true, created, edited);
    map.set_style(style);
    if (scale != 1.0f)
        map.set_scale(scale);

    // Printed before the picture is drawn, so a PNG that cannot be written still leaves the whole
    // layout on standard output, with exit code 1.
    std::cout << mindmap_to_json(map, measurer_name) << "\n";

    const QString png = parser.value("png");
    if (!png.isEmpty()) {
        const QImage image = draw_mindmap_picture(map, qt_measurer);
        if (!image.save(png, "PNG")) {
            std::cerr << "mindmap_dump: cannot write " << png.toStdString() << "\n";
            return 1;
        }
    }
    // Comes last because the picture above still draws with these fonts.
    free_shipped_fonts();
    return 0;
}
