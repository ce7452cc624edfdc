// The RTF reader must take any bytes without crashing or hanging, and what it
// gives must be well-formed for the HTML reader: every run it opens, closed.
#include "core/rtf_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray rtf = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString html = rtf_to_html(rtf);
    for (const char *tag : {"b>", "i>", "s>", "u>"}) {
        const QString open = QLatin1Char('<') + QLatin1String(tag);
        const QString close = QLatin1String("</") + QLatin1String(tag);
        if (html.count(open) != html.count(close))
            abort();
    }
    if (!rtf.startsWith("{\\rtf") && !html.isEmpty())
        abort();
    return 0;
}
