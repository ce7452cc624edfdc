#include "core/fonts.h"

#include "core/paths.h"
#include "core/program_settings.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetrics>

namespace {

struct ShippedFile {
    const char *file;
    // The family the file stands for. Some files name their family after
    // the instance they were cut from ("Nunito ExtraLight"); the index
    // files them under the family the program asks for.
    const char *family;
};

// Synonym is not freely available: DM Sans, a free sans of the same build,
// stands in for it. Oxygen has no italic face, Inter ships as OpenType.
constexpr ShippedFile kShippedFiles[] = {
    {"SourceCodePro-Regular.ttf", "Source Code Pro"},
    {"Lora-Regular.ttf", "Lora"},
    {"Lora-Italic.ttf", "Lora"},
    {"Lora-Bold.ttf", "Lora"},
    {"DMSans-Regular.ttf", "Synonym"},
    {"DMSans-Bold.ttf", "Synonym"},
    {"OpenSans-Regular.ttf", "Open Sans"},
    {"OpenSans-Italic.ttf", "Open Sans"},
    {"OpenSans-Bold.ttf", "Open Sans"},
    {"Nunito-Regular.ttf", "Nunito"},
    {"Nunito-Italic.ttf", "Nunito"},
    {"Nunito-Bold.ttf", "Nunito"},
    {"Merriweather-Regular.ttf", "Merriweather"},
    {"Merriweather-Italic.ttf", "Merriweather"},
    {"Merriweather-Bold.ttf", "Merriweather"},
    {"Oxygen-Regular.ttf", "Oxygen"},
    {"Oxygen-Italic.ttf", "Oxygen"},
    {"Oxygen-Bold.ttf", "Oxygen"},
    {"Inter-Regular.otf", "Inter"},
    // CJK text in every family: named after them, so the result does not
    // depend on what fontconfig finds on the machine.
    {"DroidSansFallbackFull.ttf", "Droid Sans Fallback"},
    // The Chinese face the settings offer first, and colour emoji, so that
    // emoji are measured and drawn the same on every machine.
    {"LXGWWenKai-Regular.ttf", "霞鹜文楷"},
    {"NotoColorEmoji.ttf", "Noto Color Emoji"},
};

struct FamilyFile {
    const char16_t *family;
    const char *file;
};

const FamilyFile kFamilyFiles[] = {
    {u"霞鹜文楷", "LXGWWenKai-Regular.ttf"},
    {u"霞鹜新致宋＋", "LXGWNeoZhiSongPlus.ttf"},
    {u"霞鹜新晰黑＋", "LXGWNeoXiHeiPlus.ttf"},
    {u"汇文明朝体", "Huiwen-mincho.otf"},
    {u"Source Code Pro", "SourceCodePro-Regular.ttf"},
    {u"Lora", "Lora-Regular.ttf"},
    {u"Merriweather", "Merriweather-Regular.ttf"},
    {u"Nunito", "Nunito-Regular.ttf"},
    {u"Open Sans", "OpenSans-Regular.ttf"},
    {u"Oxygen", "Oxygen-Regular.ttf"},
    {u"Synonym", "DMSans-Regular.ttf"},
};

// Family asked for -> the family name the font system knows the loaded
// files by. Filled once on the main thread, read afterwards.
QHash<QString, QString> g_index;
QList<int> g_font_ids;

} // namespace

const QStringList &shipped_font_files()
{
    static const QStringList files = [] {
        QStringList list;
        for (const ShippedFile &f : kShippedFiles)
            list.append(QString::fromLatin1(f.file));
        return list;
    }();
    return files;
}

QString shipped_fonts_folder()
{
    return exe_folder() + QStringLiteral("fonts/");
}

void load_shipped_fonts(const QString &folder)
{
    free_shipped_fonts();
    const QString base = include_trailing_backslash(folder.isEmpty() ? shipped_fonts_folder() : folder);
    for (const ShippedFile &f : kShippedFiles) {
        const QString path = base + QString::fromLatin1(f.file);
        if (!QFileInfo(path).isFile())
            continue;
        const int id = QFontDatabase::addApplicationFont(path);
        if (id < 0)
            continue;
        g_font_ids.append(id);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty())
            continue;
        // A later family of the same name replaces an earlier one.
        for (const QString &family : families)
            g_index.insert(family == QLatin1String("LXGW WenKai") ? QStringLiteral("霞鹜文楷") : family, families[0]);
        g_index.insert(QString::fromUtf8(f.family), families[0]);
    }
}

void free_shipped_fonts()
{
    for (int id : std::as_const(g_font_ids))
        QFontDatabase::removeApplicationFont(id);
    g_font_ids.clear();
    g_index.clear();
}

bool shipped_family_loaded(const QString &family)
{
    return g_index.contains(family);
}

QFont create_gp_font(const QString &family, int style, float size)
{
    QFont font(g_index.value(family, family));
    font.setPointSizeF(size > 0 ? size : 1);
    font.setBold((style & FONT_STYLE_BOLD) != 0);
    font.setItalic((style & FONT_STYLE_ITALIC) != 0);
    font.setUnderline((style & FONT_STYLE_UNDERLINE) != 0);
    font.setStrikeOut((style & FONT_STYLE_STRIKEOUT) != 0);
    return font;
}

QString font_file_of_family(const QString &family)
{
    for (const FamilyFile &f : kFamilyFiles) {
        if (family == QString::fromUtf16(f.family))
            return QString::fromLatin1(f.file);
    }
    return QString();
}

bool font_installed(const QString &font_file)
{
    if (font_file.isEmpty() || font_file.contains(u'/'))
        return false;
    for (const QString &root : {windows_folder() + QStringLiteral("fonts/"), user_fonts_folder()}) {
        if (root.isEmpty() || !QFileInfo(root).isDir())
            continue;
        if (QFileInfo(root + font_file).isFile())
            return true;
        // Linux keeps fonts in folders per kind and package.
        QDirIterator it(root, {font_file}, QDir::Files, QDirIterator::Subdirectories);
        if (it.hasNext())
            return true;
    }
    return false;
}

QString default_ui_font_name()
{
    return program_setting(QStringLiteral("fonts/ui_font"), QStringLiteral("Open Sans"));
}

void set_default_ui_font(QFont &font)
{
    font.setFamily(g_index.value(default_ui_font_name(), default_ui_font_name()));
}

int text_width(const QString &text, const QFont &font)
{
    return QFontMetrics(font).horizontalAdvance(text);
}

QString ellipsize_text(const QString &text, const QFont &font, int max_width)
{
    const QFontMetrics metrics(font);
    qsizetype n = text.size();
    QString candidate = text;
    while (!candidate.isEmpty() && metrics.horizontalAdvance(candidate) > max_width) {
        // "..." alone is as short as the text can get.
        if (n == 0)
            break;
        --n;
        candidate = text.left(n) + QStringLiteral("...");
    }
    return n < text.size() ? text.left(n) + QStringLiteral("...") : text;
}
