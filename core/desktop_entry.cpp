/*
 * Both functions copy the text character by character, putting escapes before or in place of
 * special characters.
 */
#include "core/desktop_entry.h"

// Backslashes grow in both layers: one in the argument becomes two here and four after
// desktop_entry_escape. A percent sign is doubled here and left alone there.
QString desktop_exec_argument(const QString &argument)
{
    QString out;
    out.reserve(argument.size() + 8);
    out += u'"';
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            out += u'\\';
        else if (c == u'%')
            out += u'%';
        out += c;
    }
    out += u'"';
    return out;
}

QString desktop_entry_escape(const QString &value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}
