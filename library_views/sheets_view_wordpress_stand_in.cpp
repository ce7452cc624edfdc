// Posting sheets to a blog account is built with the sheet list's export
// work; until then the call is recorded for its owners and tests.

#include "library_views/sheets_view.h"

void TkqSheetsView::publish_to_wordpress(const TkqStringArray &sheet_guids, const TkqPublishingAccount &account)
{
    m_recorded_calls << QStringLiteral("publish_to_wordpress:%1:%2")
                            .arg(account.uid, sheet_guids.join(QLatin1Char('|')));
}
