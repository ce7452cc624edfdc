/*
 * Converts between text and numbers, rectangles or sizes, tells plain UTF-8 files from others, and
 * measures how far two strings differ. Both edit distance entry points run through
 * bounded_distance, which tries cheap exits first and then calls band_pass with wider and wider
 * bands. A WorkBudget carries an optional counter owned by the caller through these steps, so a
 * long comparison can stop early with -1.
 */
#include "core/text_utils.h"

#include <QtCore/QFile>
#include <QtCore/QLocale>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <vector>

// Both values go into one arg() call, so a "%2" inside the file name is not taken for the place of
// the reason.
EkqFileOpenError::EkqFileOpenError(const QString &file_name, const QString &reason)
    : std::runtime_error(QStringLiteral("Cannot open file \"%1\": %2").arg(file_name, reason).toStdString()),
      m_file_name(file_name)
{
}

double str_to_float_dot(const QString &text, double default_value)
{
    QString dotted = text;
    // "1,5" gives 1.5, while "1,234.5" turns into "1.234.5", fails to parse and yields the
    // default.
    dotted.replace(QLatin1Char(','), QLatin1Char('.'));
    // The C locale reads "." as the decimal separator and knows no grouping
    // once the commas are gone.
    bool ok = false;
    const double value = QLocale::c().toDouble(dotted, &ok);
    return ok ? value : default_value;
}

int split_text(const QString &text, TkqStringArray *list, QChar separator)
{
    if (text.isEmpty() || !list)
        return 0;
    qsizetype end = text.size();
    // Only separators at the end are dropped: "a,,b,," gets end = 4 and gives "a", "" and "b". A
    // leading separator still gives an empty first entry.
    while (end > 0 && text.at(end - 1) == separator)
        --end;
    if (end == 0)
        return 0;
    // Cleared only now, since the early returns must leave the caller's list as it was.
    list->clear();
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(separator, from);
        if (at < 0 || at >= end) {
            list->append(text.mid(from, end - from));
            break;
        }
        list->append(text.mid(from, at - from));
        from = at + 1;
    }
    return int(list->size());
}

QString rect_to_text(const QRect &rect)
{
    return QStringLiteral("%1,%2,%3,%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

namespace {

// Blanks around the number are accepted, other text is not: " 7 " gives 7, "7px" gives 0.
int int_or_zero(QStringView text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

QRect text_to_rect(const QString &text)
{
    int values[3] = {0, 0, 0};
    qsizetype from = 0;
    for (int &value : values) {
        const qsizetype comma = text.indexOf(QLatin1Char(','), from);
        if (comma < 0)
            return QRect(0, 0, 0, 0);
        value = int_or_zero(QStringView(text).mid(from, comma - from));
        from = comma + 1;
    }
    // The last part runs to the end of the text, so "1,2,3,4,5" leaves "4,5" here and the height
    // becomes 0.
    const int height = int_or_zero(QStringView(text).mid(from));
    return QRect(values[0], values[1], values[2], height);
}

QString format_size(qint64 bytes, int decimals)
{
    static const char *const units[] = {" KB", " MB", " GB"};
    if (bytes < 1024)
        return QString::number(bytes) + QLatin1String(" B");
    double value = double(bytes) / 1024.0;
    int unit = 0;
    // For 2097152 bytes the first limit, 1048576, is reached: value goes from 2048 to 2 and unit
    // to 1, and the next limit, 1 << 30, ends the loop. GB is the last unit, however large the
    // count.
    for (qint64 limit = qint64(1) << 20; unit < 2 && bytes >= limit; limit <<= 10) {
        value /= 1024.0;
        ++unit;
    }
    QString number = QString::number(value, 'f', std::max(decimals, 0));
    number.replace(QLatin1Char('.'), QLocale().decimalPoint());
    return number + QLatin1String(units[unit]);
}

bool string_array_contains(const QString &value, const TkqStringArray &array)
{
    return array.contains(value, Qt::CaseSensitive);
}

bool load_utf8_text_file(const QString &file_name, QString &text)
{
    text.clear();
    QFile file(file_name);
    if (!file.open(QIODevice::ReadOnly))
        throw EkqFileOpenError(file_name, file.errorString());
    const QByteArray bytes = file.readAll();
    // A read that breaks off part way throws too, so a shortened text is not returned as the
    // file's content.
    if (file.error() != QFileDevice::NoError)
        throw EkqFileOpenError(file_name, file.errorString());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();

    // UTF-16 takes two bytes per unit, so only an even size is tested for it.
    if (size > 0 && size % 2 == 0) {
        if ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))
            return false;
        // Text in UTF-16 has zero bytes in nearly every other place.
        const qsizetype last = std::min<qsizetype>(size, 502);
        // One zero byte at indexes 2 to 501 is enough: "AB" stored as 41 00 42 00 stops at index
        // 3.
        for (qsizetype i = 2; i < last; ++i) {
            if (p[i] == 0)
                return false;
        }
    }
    if (size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        return false;

    // Decoding replaces every malformed sequence, so only valid UTF-8 comes
    // back unchanged.
    const QString decoded = QString::fromUtf8(bytes);
    if (decoded.toUtf8() != bytes)
        return false;
    text = decoded;
    return true;
}

namespace {

// Lowers the caller's counter in place, so what is left carries over to the next call. A null
// counter means no limit.
class WorkBudget
{
public:
    explicit WorkBudget(qint64 *counter) : m_counter(counter) {}

    bool take_comparison()
    {
        if (!m_counter)
            return true;
        if (*m_counter <= 0)
            return false;
        --*m_counter;
        return true;
    }

    bool take(qint64 units)
    {
        if (!m_counter)
            return true;
        // A charge equal to what is left still passes; a larger one empties the counter, so later
        // charges fail too.
        if (*m_counter < units) {
            *m_counter = 0;
            return false;
        }
        *m_counter -= units;
        return true;
    }

private:
    qint64 *m_counter;
};

int clamp_to_int(qint64 value)
{
    return int(std::min<qint64>(value, INT_MAX));
}

// One pass of the banded table with half-width w. Returns w + 1 as soon as a
// whole row lies above w, else the distance the band yields; -1 when the
// budget runs out.
qint64 band_pass(const QChar *s, qint64 n, const QChar *t, qint64 m, qint64 w, WorkBudget &budget)
{
    // A band wider than the table gives the same cells; keep the arrays
    // small, but charge the work of the band as asked.
    const qint64 bw = std::min(w, std::max(n, m));
    // Cell k of row i stands for column j = i - bw + k, which keeps the main diagonal at k = bw.
    // The window moves one column per row, so in prev the cell above is at k + 1 and the diagonal
    // one at k.
    const qint64 width = 2 * bw + 1;
    // Cells outside the band count as w + 1, which cannot beat a distance of w or less.
    const qint64 outside = w + 1;
    std::vector<qint64> prev(static_cast<size_t>(width));
    std::vector<qint64> cur(prev.size());
    for (qint64 k = 0; k < width; ++k)
        prev[size_t(k)] = k >= bw ? k - bw : bw - k;

    for (qint64 i = 1; i <= n; ++i) {
        const qint64 lo = std::max<qint64>(1, i - bw);
        const qint64 hi = std::min(m, i + bw);
        if (!budget.take((2 * w + 1) + (hi - lo + 1)))
            return -1;
        std::fill(cur.begin(), cur.end(), outside);
        // Column 0 costs i deletions and lies inside the band only while i <= bw.
        if (i <= bw)
            cur[size_t(bw - i)] = i;
        const QChar si = s[i - 1];
        for (qint64 j = lo; j <= hi; ++j) {
            const qint64 k = j - i + bw;
            const qint64 above = k == 2 * bw ? outside : prev[size_t(k + 1)] + 1;
            const qint64 left = k == 0 ? outside : cur[size_t(k - 1)] + 1;
            const qint64 diagonal = prev[size_t(k)] + (si == t[j - 1] ? 0 : 1);
            cur[size_t(k)] = std::min({above, left, diagonal});
        }
        // Every path to the last cell crosses this row and its cost never falls, so the distance
        // must be above w.
        if (*std::min_element(cur.begin(), cur.end()) > w)
            return w + 1;
        prev.swap(cur);
    }
    // After the last swap prev holds row n. The index is in range because the caller keeps w at
    // least as large as the length difference.
    return prev[size_t(m - n + bw)];
}

int bounded_distance(QStringView a, QStringView b, int maximum, qint64 *counter)
{
    WorkBudget budget(counter);
    const qint64 max = std::max(maximum, 0);
    // Saturates, because INT_MAX + 1 does not fit the result.
    const int above_max = max == INT_MAX ? INT_MAX : int(max + 1);
    qint64 n = a.size();
    qint64 m = b.size();
    if (n == 0)
        return clamp_to_int(m);
    if (m == 0)
        return clamp_to_int(n);
    // One insertion or deletion changes the length by one, so the distance is at least the length
    // difference.
    if (std::abs(n - m) > max)
        return above_max;
    if (n == m && a == b)
        return 0;

    const QChar *pa = a.constData();
    const QChar *pb = b.constData();
    qint64 start = 0;
    // Shared units at either end do not change the distance; removing them shrinks the table.
    // "abcd" and "abxd" leave "c" and "x".
    while (start < n && start < m) {
        if (!budget.take_comparison())
            return -1;
        if (pa[start] != pb[start])
            break;
        ++start;
    }
    if (start == n || start == m)
        return clamp_to_int((n - start) + (m - start));
    // Stopping at start keeps the shared end from overlapping the shared beginning.
    while (n > start && m > start) {
        if (!budget.take_comparison())
            return -1;
        if (pa[n - 1] != pb[m - 1])
            break;
        --n;
        --m;
    }
    if (n == start || m == start)
        return clamp_to_int((n - start) + (m - start));

    const QChar *s = pa + start;
    const QChar *t = pb + start;
    n -= start;
    m -= start;
    const qint64 d = std::abs(n - m);
    if (d > max)
        return above_max;

    if (n != m) {
        // When the shorter is the longer with d characters left out, the
        // distance is d.
        const QChar *shorter = n < m ? s : t;
        const QChar *longer = n < m ? t : s;
        const qint64 short_len = std::min(n, m);
        qint64 i = 0, j = 0, skips = 0;
        // j equals i + skips, so with i < short_len and skips <= d it stays inside the longer
        // text.
        while (i < short_len && skips <= d) {
            if (!budget.take_comparison())
                return -1;
            if (shorter[i] == longer[j])
                ++i;
            else
                ++skips;
            ++j;
        }
        if (i == short_len)
            return clamp_to_int(d);
    }

    // A result of at most w is exact, since a path that cheap cannot leave the band. Otherwise the
    // band grows: with equal lengths and max 20, w runs 2, 9, 20, so similar texts finish in a
    // narrow table.
    qint64 w = std::min(max, std::max<qint64>(d, 2));
    for (;;) {
        const qint64 result = band_pass(s, n, t, m, w, budget);
        if (result < 0)
            return -1;
        // Once w is max, a result above w just means that the distance exceeds the maximum.
        if (result <= w || w >= max)
            return clamp_to_int(result);
        w = std::min(max, 4 * w + 1);
    }
}

} // namespace

int edit_distance(QStringView a, QStringView b, int maximum)
{
    return bounded_distance(a, b, maximum, nullptr);
}

int edit_distance_budget(QStringView a, QStringView b, int maximum, qint64 &budget)
{
    return bounded_distance(a, b, maximum, &budget);
}

// The shortest text of at most 15 significant digits, "." as separator, in
// fixed notation unless the value is below 0.00001 or has more than 15
// integer digits ("1E-6", "1.5E20").
QString float_to_text(double value)
{
    // Negative zero ends here too and loses its sign.
    if (value == 0 || !std::isfinite(value))
        return QStringLiteral("0");
    char buf[64];
    // Rounding to 15 digits hides binary noise: 0.1 + 0.2 prints as 3.00000000000000e-01 and ends
    // as "0.3".
    std::snprintf(buf, sizeof buf, "%.14e", value);
    // buf: [-]d.dddddddddddddde[+-]xx
    QString s = QString::fromLatin1(buf);
    const int e = s.indexOf('e');
    // Read from the rounded text, so a carry is counted: 999999999999999.9 becomes
    // 1.00000000000000e+15 and gives "1E15".
    const int exponent = s.mid(e + 1).toInt();
    const bool negative = s.startsWith('-');
    QString digits = s.left(e);
    digits.remove('-');
    digits.remove('.');
    while (digits.size() > 1 && digits.endsWith('0'))
        digits.chop(1);
    const double magnitude = std::fabs(value);
    QString out;
    if (magnitude < 0.00001 || exponent >= 15) {
        out = digits.left(1);
        if (digits.size() > 1)
            out += '.' + digits.mid(1);
        out += 'E' + QString::number(exponent);
    } else if (exponent < 0) {
        // 0.00025 has digits "25" and exponent -4, so three zeros follow the point.
        out = QStringLiteral("0.") + QString(-exponent - 1, '0') + digits;
    } else if (digits.size() <= exponent + 1) {
        // 1200 has digits "12" and exponent 3, so two zeros are put back.
        out = digits + QString(exponent + 1 - digits.size(), '0');
    } else {
        out = digits.left(exponent + 1) + '.' + digits.mid(exponent + 1);
    }
    return negative ? '-' + out : out;
}
