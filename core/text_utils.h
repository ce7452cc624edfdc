#pragma once
// Small parsers and formatters, a UTF-8 file test and a bounded edit
// distance. Stateless; safe on any thread.

#include "core/arrays.h"

#include <QtCore/QRect>
#include <QtCore/QString>

#include <stdexcept>

// Raised when a file cannot be opened for reading.
class EkqFileOpenError : public std::runtime_error
{
public:
    EkqFileOpenError(const QString &file_name, const QString &reason);
    QString file_name() const { return m_file_name; }

private:
    QString m_file_name;
};

// Every "," is read as "."; the default value when the text is not a number.
// A double as text with at most 15 significant digits and "." as separator,
// in fixed notation unless it is below 0.00001 or has more than 15 integer
// digits, then with an exponent ("0.25", "1E-6", "1.5E20"). Stored values
// use it, so they never depend on the user's locale.
QString float_to_text(double value);

double str_to_float_dot(const QString &text, double default_value);

// Cuts the text at every separator into the list, after dropping separators
// at its end. An empty text, a text of separators only or a missing list give
// 0 and leave the list alone; otherwise the list is replaced and its count
// returned.
int split_text(const QString &text, TkqStringArray *list, QChar separator);

// "left,top,width,height".
QString rect_to_text(const QRect &rect);
// The reverse of rect_to_text; an empty rectangle at 0,0 when the text has
// fewer than three commas, and 0 for any part that is not a number.
QRect text_to_rect(const QString &text);

// "512 B", "1.5 KB", "2.00 MB", "3 GB": the largest unit the count reaches,
// with that many decimals after the locale's decimal separator (bytes have
// none).
QString format_size(qint64 bytes, int decimals);

bool string_array_contains(const QString &value, const TkqStringArray &array);

// Removes the first sheet of an export queue item (anything with a `sheets`
// list), when there is one.
template <typename Item>
void drop_first_sheet(Item &item)
{
    if (!item.sheets.empty())
        item.sheets.erase(item.sheets.begin());
}

template <typename Item>
void drop_first_sheet(Item *item)
{
    if (item)
        drop_first_sheet(*item);
}

// Reads a file that is plain UTF-8 (no byte-order mark). False, with an empty
// text, when the file looks like UTF-16, begins with the UTF-8 byte-order mark
// or is not valid UTF-8: callers then use a reader that detects the encoding.
// Throws EkqFileOpenError when the file cannot be opened.
bool load_utf8_text_file(const QString &file_name, QString &text);

// Levenshtein distance over UTF-16 units: exact when it is at most maximum,
// otherwise some number above maximum.
int edit_distance(QStringView a, QStringView b, int maximum);

// The same, charging the work to budget (one unit per character comparison,
// one per table cell); -1 when the budget runs out.
int edit_distance_budget(QStringView a, QStringView b, int maximum, qint64 &budget);
