// The library pane's calls into sheet-list commands that later work builds:
// each is recorded so that the pane's owner and tests see what was asked.

#include "library_views/sheets_view.h"

// Turns each request into one text entry appended to m_recorded_calls, made of a call name and its
// arguments split by colons with list items joined by a bar, so files a and b for group G give
// import_files:G:a|b.
void TkqSheetsView::import_nivra_files(const TkqStringArray &files, const QString &to_group)
{
    m_recorded_calls << QStringLiteral("import_files:%1:%2").arg(to_group, files.join(QLatin1Char('|')));
}

void TkqSheetsView::export_groups(const TkqStringArray &groups, bool with_subgroups, const QString &target_root,
                                  const QString &format)
{
    m_recorded_calls << QStringLiteral("export_groups:%1:%2:%3:%4")
                            .arg(groups.join(QLatin1Char('|')))
                            .arg(with_subgroups ? 1 : 0)
                            .arg(target_root, format);
}

void TkqSheetsView::export_sheet_guids(const TkqStringArray &guids, const QString &format)
{
    // The format comes before the guids here, the reverse of the parameter order, so guids g1 and
    // g2 with format pdf give export_guids:pdf:g1|g2.
    m_recorded_calls << QStringLiteral("export_guids:%1:%2").arg(format, guids.join(QLatin1Char('|')));
}

QString TkqSheetsView::merge_sheets_into(const TkqStringArray &guids, const QString &target_group,
                                         TkqSheet *reference)
{
    // The reference may be null; its guid field is then left empty and the entry ends with a
    // colon.
    m_recorded_calls << QStringLiteral("merge_into:%1:%2:%3")
                            .arg(target_group, guids.join(QLatin1Char('|')),
                                 reference ? reference->guid() : QString());
    return QString();
}

void TkqSheetsView::selection_statistics_changed()
{
    m_recorded_calls << QStringLiteral("selection_statistics_changed");
}
