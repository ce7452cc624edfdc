#pragma once
// The program's own fonts, registered for this process only from the
// program folder's fonts/ folder, and text measuring.
//
// load_shipped_fonts runs on the main thread at start-up, before any worker;
// the family index is only read afterwards.

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QFont>

// Style bits of create_gp_font.
enum TkqFontStyle {
    FONT_STYLE_REGULAR = 0,
    FONT_STYLE_BOLD = 1,
    FONT_STYLE_ITALIC = 2,
    FONT_STYLE_UNDERLINE = 4,
    FONT_STYLE_STRIKEOUT = 8
};

// The font files in the order they are loaded.
const QStringList &shipped_font_files();
// The program folder's fonts/ folder.
QString shipped_fonts_folder();

// Registers every shipped file found in the folder (default: the program's)
// and builds the family index; a missing file is passed over.
void load_shipped_fonts(const QString &folder = QString());
void free_shipped_fonts();
// Whether the index holds the family.
bool shipped_family_loaded(const QString &family);

// A font of the shipped family when the index holds it, otherwise of the
// system's fonts by that name; size in points.
QFont create_gp_font(const QString &family, int style, float size);
// The shipped file of a family name (exact match); '' for any other.
QString font_file_of_family(const QString &family);
// The font file is installed on the system (the system's or the user's
// fonts folders, at any depth).
bool font_installed(const QString &font_file);

// The interface font's family: the setting "fonts/ui_font" in nivra.conf,
// by default the shipped "Open Sans".
QString default_ui_font_name();
void set_default_ui_font(QFont &font);

// Width in pixels of the text drawn in the font at screen resolution.
int text_width(const QString &text, const QFont &font);
// The text, or its longest prefix followed by "..." that fits the width;
// stops at "..." alone when even that is too wide.
QString ellipsize_text(const QString &text, const QFont &font, int max_width);
