/*
 * Keeps two process-wide callbacks, one for each way of opening the dialog, and passes each open
 * call on to the one registered for it, so callers need no link to the dialog's class.
 */
#include "editor_views/sheet_history_opener.h"

namespace {

TkqSheetHistoryOpener &registered_sheet_history_opener()
{
    // Built on the first call, so a registration made while other static objects are still being
    // set up already finds it.
    static TkqSheetHistoryOpener opener;
    return opener;
}

} // namespace

void set_sheet_history_opener(TkqSheetHistoryOpener opener)
{
    registered_sheet_history_opener() = std::move(opener);
}

bool open_sheet_history(QWidget *parent, const QString &sheet_id, const QString &history_id, bool preview_only)
{
    const TkqSheetHistoryOpener &opener = registered_sheet_history_opener();
    if (!opener)
        return false;
    opener(parent, sheet_id, history_id, preview_only);
    return true;
}

namespace {

TkqSheetHistoryRestoreOpener &registered_sheet_history_restore_opener()
{
    static TkqSheetHistoryRestoreOpener opener;
    return opener;
}

} // namespace

void set_sheet_history_restore_opener(TkqSheetHistoryRestoreOpener opener)
{
    registered_sheet_history_restore_opener() = std::move(opener);
}

TkqSheetHistoryChoice open_sheet_history_for_restore(QWidget *parent, const QString &sheet_id)
{
    const TkqSheetHistoryRestoreOpener &opener = registered_sheet_history_restore_opener();
    // The default choice has modal_result 2, neither 1 nor 6, so the caller restores nothing.
    if (!opener)
        return TkqSheetHistoryChoice();
    return opener(parent, sheet_id);
}
