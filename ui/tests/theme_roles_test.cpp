// Every role of every theme against the role table as written: hex colours,
// opacities, aliases to other roles of the same theme and cells that keep the
// base theme's definition are resolved here, from the text, and compared with
// the theme objects and with every accessor of the colour facade.

#include "ui/colors.h"
#include "ui/tests/role_accessors.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTextStream>

#include <gtest/gtest.h>

#include <functional>

// Its own namespace: the tests of a folder share translation units.
namespace theme_roles_test {

namespace {

// One line of the table: the role's label, the kind of answer it gives, and one cell for each
// theme in the order of the header.
struct Row {
    QString label;
    QString kind;
    QStringList cells;
};

// Keeps the rows in file order, which the test walks in step with the accessors, and an index from
// label to row, which aliases are followed through.
class RoleTable
{
public:
    explicit RoleTable(const QString &path)
    {
        QFile file(path);
        // A file that does not open leaves the table empty; the row count in the test then fails.
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return;
        QTextStream in(&file);
        // The first two columns are label and kind, so the theme keys start at the third.
        m_keys = in.readLine().split('\t').mid(2);
        while (!in.atEnd()) {
            const QStringList f = in.readLine().split('\t');
            // Two leading columns and ten themes make 12 fields. Other lines are skipped, and a
            // row lost this way shows up in the row count.
            if (f.size() != 12)
                continue;
            Row row{f[0], f[1], f.mid(2)};
            // Aliases are captured without their backticks, so the labels have to be stored
            // without them too.
            row.label.remove('`');
            // Taken before the append, the size is the position the row is about to get.
            m_index.insert(row.label, int(m_rows.size()));
            m_rows.append(row);
        }
    }

    const QStringList &keys() const { return m_keys; }
    const QList<Row> &rows() const { return m_rows; }

    // The answer of a role in the theme of column i.
    RoleAnswer resolve(int i, const QString &label, bool mouse) const
    {
        const Row &row = m_rows[m_index.value(label, -1)];
        QString cell = row.cells[i];
        // Only the text of the cell comes from the base theme. The column stays i, so an alias
        // found in it leads to this theme's own colour, not to the base's. This step comes first
        // because the base's cell may be a mouse pair or an alias itself.
        if (cell == QStringLiteral("·"))
            cell = row.cells[base_of(i)];
        static const QRegularExpression two(QStringLiteral("^mouse: (.*); else: (.*)$"));
        // Split before the alias check, since either half can be an alias.
        if (const auto m = two.match(cell); m.hasMatch())
            cell = mouse ? m.captured(1) : m.captured(2);
        static const QRegularExpression alias(QStringLiteral("^→ `(\\w+)`( \\(opaque\\))?$"));
        if (const auto m = alias.match(cell); m.hasMatch()) {
            // When the plain label has no row of its own, the role is looked up under its label
            // with " (opaque)" added.
            const QString target = m_index.contains(m.captured(1)) ? m.captured(1) : m.captured(1) + " (opaque)";
            EXPECT_TRUE(m_index.contains(target)) << target.toStdString();
            // Aliases may lead to further aliases; the chain has to end in a written value.
            return resolve(i, target, mouse);
        }
        static const QRegularExpression hex(QStringLiteral("^#([0-9A-F]{2})([0-9A-F]{2})([0-9A-F]{2})(/(\\d+))?$"));
        if (const auto m = hex.match(cell); m.hasMatch()) {
            const int r = m.captured(1).toInt(nullptr, 16);
            const int g = m.captured(2).toInt(nullptr, 16);
            const int b = m.captured(3).toInt(nullptr, 16);
            const int alpha = m.captured(5).isEmpty() ? 255 : m.captured(5).toInt();
            // TColor keeps red in the lowest byte. "#FF8000/128" gives red 255, green 128 and blue
            // 0, so the colour 0x0080FF with alpha 128; without the slash alpha is 255.
            return RoleAnswer::of(TColor(r | (g << 8) | (b << 16)), alpha);
        }
        if (cell == QLatin1String("true") || cell == QLatin1String("false"))
            return RoleAnswer::of(cell == QLatin1String("true"));
        if (cell.startsWith('"'))
            return RoleAnswer::of(cell.mid(1, cell.size() - 2));
        // A cell in no known form fails the test instead of passing as a default answer.
        ADD_FAILURE() << "unreadable cell " << cell.toStdString();
        return {};
    }

private:
    // Columns 0 and 1 are Light and Dark; the others derive from one of them.
    int base_of(int i) const
    {
        // A theme not listed here takes its missing cells from Dark, column 1.
        static const QStringList from_light{"solarized_light", "summer_rain", "ayu_light", "deep_sea"};
        return from_light.contains(m_keys[i]) ? 0 : 1;
    }

    QStringList m_keys;
    QList<Row> m_rows;
    QHash<QString, int> m_index;
};

// Writes an answer back in the notation of the table. The opacity is added only for the kind
// "alpha"; for other colours it is left out.
QString shown(const Row &row, const RoleAnswer &a)
{
    if (row.kind == QLatin1String("text"))
        return a.text;
    if (row.kind.contains(QLatin1String("bool")))
        return a.flag ? "true" : "false";
    // Red is read from the low byte, so 0x0080FF becomes "#FF8000" again.
    const QString hex = QStringLiteral("#%1%2%3")
                            .arg(a.color & 0xFF, 2, 16, QLatin1Char('0'))
                            .arg((a.color >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                            .arg((a.color >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
                            .toUpper();
    return row.kind == QLatin1String("alpha") ? hex + "/" + QString::number(a.alpha) : hex;
}

// Prints all four fields whatever the kind, so a failure also shows a difference that shown would
// leave out.
std::string describe(const RoleAnswer &a)
{
    return QStringLiteral("color %1 alpha %2 flag %3 text %4")
        .arg(a.color, 6, 16, QLatin1Char('0'))
        .arg(a.alpha)
        .arg(a.flag)
        .arg(a.text)
        .toStdString();
}

// The test keeps switching the theme of the shared facade. TearDown also runs after a failed
// ASSERT, so the last theme set does not stay for later tests.
class ThemeRoles : public ::testing::Test
{
protected:
    void TearDown() override { reset_colors(); }
};

} // namespace

TEST_F(ThemeRoles, EveryAccessorOfEveryThemeMatchesTheTable)
{
    const RoleTable table(QStringLiteral(NIVRA_UI_SOURCE_DIR "/tests/theme_roles.tsv"));
    // These are ASSERTs because the loops below index rows, accessors and themes side by side;
    // with unequal counts they would read past an end.
    ASSERT_EQ(table.rows().size(), 168);
    ASSERT_EQ(std::size(kRoleAccessors), 168u);
    TkqColors &facade = colors();
    QList<const TkqColor *> themes;
    ASSERT_EQ(facade.all_colors(themes), 10);

    QStringList resolved{"role\t" + table.keys().join('\t')};
    for (int r = 0; r < table.rows().size(); ++r) {
        const Row &row = table.rows()[r];
        const RoleAccessor &accessor = kRoleAccessors[r];
        // Rows and accessors are matched by position, so a label out of step ends the test before
        // wrong pairs are compared.
        ASSERT_EQ(row.label, QString::fromLatin1(accessor.label));
        const bool two_answers = row.kind.startsWith(QLatin1String("mouse"));
        QStringList line{row.label};
        for (int i = 0; i < table.keys().size(); ++i) {
            const QString key = table.keys()[i];
            const TkqColor &theme = *themes[i];
            ASSERT_EQ(theme.key(), key);
            QStringList cell;
            // Roles whose kind starts with "mouse" are asked twice, with and without the pointer;
            // the others once.
            for (const bool mouse : two_answers ? QList<bool>{true, false} : QList<bool>{false}) {
                const RoleAnswer expected = table.resolve(i, row.label, mouse);
                const auto where = [&] { return row.label.toStdString() + " in " + key.toStdString(); };
                EXPECT_EQ(accessor.of_theme(theme, mouse), expected) << where() << ": " << describe(expected);
                facade.set_theme_silently(key);
                // An empty key asks for the current theme, which is why the theme is set just
                // before.
                EXPECT_EQ(accessor.of_facade(facade, QString(), mouse), expected) << where() << " (current)";
                if (accessor.takes_theme_key) {
                    // Asked by key while another theme is current.
                    facade.set_theme_silently(key == QLatin1String("light") ? "dark" : "light");
                    // An accessor that ignored the key would answer for the other theme here.
                    // "light" is asked while dark is current, the rest while light is.
                    EXPECT_EQ(accessor.of_facade(facade, key, mouse), expected) << where() << " (by key)";
                }
                cell.append(two_answers ? QStringLiteral("%1: %2").arg(mouse ? "mouse" : "else", shown(row, expected))
                                        : shown(row, expected));
            }
            line.append(cell.join("; "));
        }
        resolved.append(line.join('\t'));
    }
    // The file lists the expected values with aliases and base cells resolved. Failed EXPECTs do
    // not keep it from being written, a failed ASSERT does.
    QFile out(QStringLiteral(NIVRA_UI_OUT_DIR "/theme_roles.tsv"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Text));
    out.write((resolved.join('\n') + '\n').toUtf8());
}

} // namespace theme_roles_test
