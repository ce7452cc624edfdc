#pragma once
// Sheet text for the editor view benchmarks: headings, lists and plain
// paragraphs until at least chars UTF-16 units.

#include <QtCore/QString>

inline QString editor_view_bench_sheet_text(qsizetype chars, const QString &tag)
{
    QString text;
    text.reserve(chars + 200);
    int i = 0;
    while (text.size() < chars) {
        ++i;
        if (i % 40 == 1)
            text += QStringLiteral("## Part %1 of %2\n").arg(i / 40 + 1).arg(tag);
        else if (i % 7 == 0)
            text += QStringLiteral("- A point of the list with **bold** words, number %1\n").arg(i);
        else
            text += QStringLiteral("A paragraph of plain words that wraps at the line width of the editor, "
                                   "with an *emphasis* and a `code` mark in it, number %1.\n")
                        .arg(i);
    }
    return text;
}
