#pragma once
// Watches the file of the local sheet the editor shows, and its folder (an
// editor that saves by writing a new file and renaming it over the old one
// leaves a watch on the file itself behind), and checks the sheet against
// its file shortly after a change: another program's edit shows at once,
// and no time is spent while nothing changes.
//
// Main thread.

class TkqExternalSheet;

// Watches this sheet's file instead of the one watched so far; null stops.
void watch_external_sheet_file(TkqExternalSheet *sheet);
// Stops when the sheet is the one watched (it is going away).
void unwatch_external_sheet_file(const TkqExternalSheet *sheet);
// The sheet watched, null when none.
TkqExternalSheet *watched_external_sheet();
