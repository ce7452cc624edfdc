// The library pane's calls into sheet-list commands that later work builds:
// each is recorded so that the pane's owner and tests see what was asked.

#include "library_views/sheets_view.h"

void TkqSheetsView::open_sheets_in_window(const TkqStringArray &guids, const QList<TkqSearchRange> &ranges,
                                          const QStringList &texts)
{
    m_recorded_calls << QStringLiteral("open_in_window:%1:%2:%3")
                            .arg(guids.join(QLatin1Char('|')))
                            .arg(ranges.size())
                            .arg(texts.join(QLatin1Char('|')));
}

