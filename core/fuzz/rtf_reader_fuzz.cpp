// The RTF reader must take any bytes without crashing or hanging, and what it
// gives must be well-formed for the HTML reader: every run, table, row and
// cell it opens, closed; pictures only as PNG or JPEG data.
#include "core/rtf_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(const QByteArray &rtf, bool objects)
{
    const QString html = rtf_to_html(rtf, objects);
    for (const char *tag : {"b>", "i>", "s>", "u>", "td>", "tr>", "table>"}) {
        const QString open = QLatin1Char('<') + QLatin1String(tag);
        const QString close = QLatin1String("</") + QLatin1String(tag);
        if (html.count(open) != html.count(close))
            abort();
    }
    const qsizetype images = html.count(QLatin1String("<img "));
    if (images != html.count(QLatin1String("<img src=\"data:image/png;base64,")) +
                      html.count(QLatin1String("<img src=\"data:image/jpeg;base64,")))
        abort();
    if (!objects && (images > 0 || html.contains(QLatin1String("<t"))))
        abort();
    if (!rtf.startsWith("{\\rtf") && !html.isEmpty())
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray rtf = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    check(rtf, false);
    check(rtf, true);
    return 0;
}
