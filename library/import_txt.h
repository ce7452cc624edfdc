#pragma once
// Plain-text files into sheets. An ordinary file becomes one sheet that
// shows the file literally (every line escaped, pipe tables as table
// objects, a trailing block of numbered notes as footnotes). A file whose
// first line is "%% mubu_export" is an outliner's export: one sheet per
// section, indentation as list levels, its HTML links and images as
// objects.

#include "library/import.h"

#include <QtCore/QHash>

class TkqImportTXT : public TkqImport
{
protected:
    bool do_import(const QString &filename, const QString &external_folder, TkqStringArray &contents,
                   TkqStringArray &spare) override;

private:
    // False when the progress stopped it.
    bool import_plain(const TkqStringArray &lines, TkqStringArray &contents);
    void import_outline(const TkqStringArray &lines, TkqStringArray &contents);
    // The trailing block of numbered notes: marks its lines and fills
    // m_notes with each note's converted text by its number.
    void find_footnote_block(const TkqStringArray &lines, QList<bool> &marked);
    QString convert_text(const QString &text, bool skip_markdown) const;
    // A fragment of HTML with links and images as sheet text.
    QString convert_html(const QString &fragment);
    QString html_image(const QString &src, const QString &showing_size);

    QString m_external_folder;
    QHash<QString, QString> m_notes;
};
