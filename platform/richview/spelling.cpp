// Hunspell dictionaries, and the view's live spelling: words of the checked
// items are judged a batch at a time from the event loop and marked with a
// wavy underline.

#include "platform/richview/spelling.h"

#include "platform/richview/affix_dict.h"
#include "platform/richview/live_spelling.h"
#include "platform/richview/style_table.h"
#include "platform/richview/table.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QRegularExpression>
#include <QtCore/QSaveFile>
#include <QtCore/QStringConverter>
#include <QtCore/QTextStream>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <hunspell.hxx>

#include <algorithm>
#include <climits>
#include <map>
#include <mutex>

namespace {

// One loaded dictionary, shared by every speller of the process that uses the
// same files and user word list. Words are judged from the compact table
// where it can; Hunspell (several MB a language) is loaded only for what it
// alone can answer: suggestions, and words the table leaves open. Hunspell
// keeps working state while it checks, so every call takes the lock.
struct SharedDict {
    // Guards the members below. The methods do not lock by themselves; the caller holds this lock,
    // except in shared_dict, where nobody else can see the new entry yet. rt_loaded_hunspells
    // takes it while holding shared_dicts_lock, so code that holds this lock must not ask for
    // shared_dicts_lock, or the two could deadlock.
    std::mutex lock;
    QString aff, dic;
    std::unique_ptr<RtAffixDict> compact;
    std::unique_ptr<Hunspell> hunspell;
    QStringEncoder encoder;
    QStringDecoder decoder;
    QSet<QString> user_words; // added to the dictionary already
    QStringList user_order;   // the same in the order they came

    // Loads Hunspell on first use and changes the converters to its encoding, so it has to run
    // before encode() for a word meant for Hunspell.
    Hunspell &full()
    {
        if (!hunspell) {
            hunspell =
                std::make_unique<Hunspell>(QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
            QByteArray encoding = QByteArray::fromStdString(hunspell->get_dict_encoding());
            encoder = QStringEncoder(encoding.constData());
            decoder = QStringDecoder(encoding.constData());
            if (!encoder.isValid() || !decoder.isValid()) {
                encoder = QStringEncoder(QStringConverter::Utf8);
                decoder = QStringDecoder(QStringConverter::Utf8);
            }
            // Words added while only the compact table was loaded have not reached Hunspell; they
            // are handed over now, minus those its encoding cannot express.
            for (const QString &word : std::as_const(user_order)) {
                std::string bytes;
                if (encode(word, bytes))
                    hunspell->add(bytes);
            }
        }
        return *hunspell;
    }
    bool encode(const QString &word, std::string &out)
    {
        QByteArray bytes = encoder.encode(word);
        // The error state sticks to the encoder, so without the reset the next, perfectly good
        // word would fail as well.
        if (encoder.hasError()) {
            encoder.resetState();
            return false; // not a word of this dictionary's alphabet
        }
        out = bytes.toStdString();
        return true;
    }
    // A clear verdict of the compact table is final; only Unsure brings in Hunspell, loading it if
    // needed. A word the encoding cannot express then counts as misspelled.
    bool spell(const QString &word)
    {
        if (compact) {
            const RtAffixDict::Verdict v = compact->check(word);
            if (v != RtAffixDict::Verdict::Unsure)
                return v == RtAffixDict::Verdict::Right;
        }
        Hunspell &h = full();
        std::string bytes;
        return encode(word, bytes) && h.spell(bytes);
    }
    QStringList suggest(const QString &word)
    {
        Hunspell &h = full();
        std::string bytes;
        QStringList out;
        if (!encode(word, bytes))
            return out;
        for (const std::string &s : h.suggest(bytes))
            out << decoder.decode(QByteArrayView(s.data(), qsizetype(s.size())));
        return out;
    }
    // Does nothing for a word that is already in or cannot be encoded. Without Hunspell the word
    // waits in user_order until full() passes it on.
    void add(const QString &word)
    {
        std::string bytes;
        if (user_words.contains(word) || !encode(word, bytes))
            return;
        if (hunspell)
            hunspell->add(bytes);
        if (compact && !word.contains(QChar(0)))
            compact->add(word);
        user_words.insert(word);
        user_order << word;
    }
};

std::mutex shared_dicts_lock;
// Weak: a dictionary goes when the last speller using it does.
std::map<QString, std::weak_ptr<SharedDict>> shared_dicts;

// Finds or loads the dictionary for a pair of files. Canonical paths make links to the same files
// share one entry, while the user file in the key keeps spellers with different word lists from
// accepting each other's words. The map stays locked during the load, so two threads asking for
// the same dictionary do not both load it.
std::shared_ptr<SharedDict> shared_dict(const QString &aff, const QString &dic, const QString &user_file)
{
    const QString key = QFileInfo(aff).canonicalFilePath() + QLatin1Char('\n') + QFileInfo(dic).canonicalFilePath() +
                        QLatin1Char('\n') + user_file;
    std::lock_guard guard(shared_dicts_lock);
    if (auto d = shared_dicts[key].lock())
        return d;
    // The lookup above has left an empty entry under the key; it goes here with the expired ones
    // and is written again at the end.
    std::erase_if(shared_dicts, [](const auto &entry) { return entry.second.expired(); });
    auto d = std::make_shared<SharedDict>();
    d->aff = aff;
    d->dic = dic;
    d->compact = RtAffixDict::load(aff, dic);
    // Without a compact table Hunspell has to judge every word, so it is loaded at once; otherwise
    // the converters start in UTF-8, because add() encodes words and may come before full().
    if (d->compact) {
        d->encoder = QStringEncoder(QStringConverter::Utf8);
        d->decoder = QStringDecoder(QStringConverter::Utf8);
    } else {
        d->full();
    }
    shared_dicts[key] = d;
    return d;
}

} // namespace

int rt_loaded_dictionaries()
{
    std::lock_guard guard(shared_dicts_lock);
    return int(std::count_if(shared_dicts.begin(), shared_dicts.end(), [](const auto &entry) {
        return !entry.second.expired();
    }));
}

int rt_loaded_hunspells()
{
    std::lock_guard guard(shared_dicts_lock);
    int n = 0;
    for (const auto &entry : shared_dicts)
        if (auto d = entry.second.lock()) {
            std::lock_guard dict_guard(d->lock);
            n += d->hunspell ? 1 : 0;
        }
    return n;
}

struct RtSpeller::Dict {
    QString language;
    bool active = true;
    std::shared_ptr<SharedDict> shared;
};

RtSpeller::RtSpeller(const QString &dict_folder, const QString &user_words_file)
    : m_folders{dict_folder}, m_user_file(user_words_file)
{
}

RtSpeller::RtSpeller(const QStringList &dict_folders, const QString &user_words_file)
    : m_folders(dict_folders), m_user_file(user_words_file)
{
}

// Defined here, where Dict is a complete type, as destroying the owned entries needs it.
RtSpeller::~RtSpeller() = default;

void RtSpeller::load_dictionaries(const QStringList &languages)
{
    QStringList wanted;
    for (const QString &l : languages)
        if (!l.trimmed().isEmpty())
            wanted << l.trimmed().toLower();
    // Languages already loaded are only switched on or off, not unloaded: after en_us, a call with
    // de_de leaves en_us in memory but inactive and loads de_de beside it.
    for (auto &d : m_dicts) {
        d->active = wanted.contains(d->language);
        wanted.removeAll(d->language);
    }
    // A code from the settings becomes part of a file name: nothing but
    // "ll_cc" is looked for.
    static const QRegularExpression code_pattern(QStringLiteral("^[a-z]{2}_[a-z]{2}$"));
    for (const QString &language : wanted) {
        if (!code_pattern.match(language).hasMatch())
            continue;
        QString aff, dic;
        for (const QString &folder : std::as_const(m_folders)) {
            // The name filter ignores case, so en_us finds en_US.dic; the .aff name is built from
            // the file found and keeps its spelling. The first folder holding both files wins.
            const QDir dir(folder);
            // Links count (a packaged dictionary is often a link to another).
            const QStringList files = dir.entryList({language + QStringLiteral(".dic")}, QDir::Files);
            if (files.isEmpty())
                continue;
            const QString base = dir.filePath(QFileInfo(files.first()).completeBaseName());
            if (!QFileInfo::exists(base + QStringLiteral(".aff")))
                continue;
            aff = base + QStringLiteral(".aff");
            dic = base + QStringLiteral(".dic");
            break;
        }
        if (aff.isEmpty())
            continue;
        auto d = std::make_unique<Dict>();
        d->language = language;
        d->shared = shared_dict(aff, dic, m_user_file);
        m_dicts.push_back(std::move(d));
    }
    load_user_words();
}

void RtSpeller::load_user_words()
{
    m_user_words.clear();
    QFile file(m_user_file);
    if (m_user_file.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&file);
    while (!in.atEnd()) {
        QString word = in.readLine().trimmed();
        if (!word.isEmpty())
            m_user_words << word;
    }
    for (auto &d : m_dicts) {
        std::lock_guard guard(d->shared->lock);
        for (const QString &word : std::as_const(m_user_words))
            d->shared->add(word);
    }
}

QStringList RtSpeller::loaded_languages() const
{
    QStringList out;
    for (const auto &d : m_dicts)
        out << d->language;
    return out;
}

bool RtSpeller::is_active(const QString &language) const
{
    return std::any_of(m_dicts.begin(), m_dicts.end(), [&](const auto &d) {
        return d->active && d->language == language.toLower();
    });
}

void RtSpeller::set_active(const QString &language, bool on)
{
    for (auto &d : m_dicts)
        if (d->language == language.toLower())
            d->active = on;
}

bool RtSpeller::has_active() const
{
    return std::any_of(m_dicts.begin(), m_dicts.end(), [](const auto &d) { return d->active; });
}

// With nothing active every word passes. Otherwise one active dictionary accepting the word is
// enough: with en_us and de_de on, "Haus" is right through de_de. The user list is compared
// exactly, case included.
bool RtSpeller::check(const QString &word) const
{
    if (!has_active() || m_user_words.contains(word))
        return true;
    for (const auto &d : m_dicts) {
        if (!d->active)
            continue;
        std::lock_guard guard(d->shared->lock);
        if (d->shared->spell(word))
            return true;
    }
    return false;
}

// Merges the lists in the order the dictionaries were loaded and drops repeats. Suggestions need
// Hunspell, so the first call loads it for each active dictionary that has not done so yet.
QStringList RtSpeller::suggestions(const QString &word) const
{
    QStringList out;
    for (const auto &d : m_dicts) {
        if (!d->active)
            continue;
        std::lock_guard guard(d->shared->lock);
        for (const QString &text : d->shared->suggest(word))
            if (!out.contains(text))
                out << text;
    }
    return out;
}

bool RtSpeller::add_user_word(const QString &word)
{
    QString w = word.trimmed();
    if (w.isEmpty() || w.contains(QLatin1Char('\n')))
        return false;
    if (!m_user_words.contains(w)) {
        if (m_user_file.isEmpty())
            return false;
        // The whole list is written anew, and the file is replaced only by commit(). The word
        // enters m_user_words after that, so a failed write leaves both file and list as they
        // were.
        QSaveFile file(m_user_file);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
            return false;
        QByteArray data = (m_user_words + QStringList{w}).join(QLatin1Char('\n')).toUtf8() + '\n';
        if (file.write(data) != data.size() || !file.commit())
            return false;
        m_user_words << w;
    }
    for (auto &d : m_dicts) {
        std::lock_guard guard(d->shared->lock);
        d->shared->add(w);
    }
    return true;
}

// Passes only words made of letters and apostrophes. The wide range takes in accented Latin,
// Greek, Cyrillic and more, without the multiplication and division signs inside it. A digit or
// hyphen fails, so the built-in check in spell_some does not mark "abc1" or "well-knwon".
bool rt_spellable_word(const QString &word)
{
    if (word.isEmpty())
        return false;
    for (QChar c : word) {
        ushort u = c.unicode();
        bool letter =
            (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= 0xC0 && u <= 0x2000 && u != 0xD7 && u != 0xF7);
        if (!letter && u != '\'' && u != 0x2019)
            return false;
    }
    return true;
}

namespace {

bool joins_word(QChar c)
{
    return c == QLatin1Char('\'') || c == QChar(0x2019) || c == QLatin1Char('-');
}

// Words of a text as spelling sees them: runs between spaces and
// punctuation, where apostrophes and hyphens inside a run stay in it.
QList<QPair<int, int>> spelling_words(const QString &text)
{
    // For 'well-known' (it's) the result is {1, 10} and {14, 4}: the quotes around the first word
    // are trimmed, while its hyphen and the apostrophe in the second stay.
    QList<QPair<int, int>> out;
    const int n = int(text.size());
    int i = 0;
    while (i < n) {
        auto inside = [&](int k) {
            QChar c = text[k];
            return !c.isSpace() && !(c.isPunct() && !joins_word(c)) && !c.isSymbol() && c.unicode() >= 0x20 &&
                   c != QChar(QChar::ObjectReplacementCharacter);
        };
        while (i < n && !inside(i))
            ++i;
        int a = i;
        while (i < n && inside(i))
            ++i;
        int b = i;
        while (a < b && joins_word(text[a]))
            ++a;
        while (b > a && joins_word(text[b - 1]))
            --b;
        if (b > a)
            out.append({a, b - a});
    }
    return out;
}

void draw_wave(QPainter &painter, double x1, double x2, double y)
{
    QPainterPath path;
    path.moveTo(x1, y);
    bool up = true;
    // The bound x2 + 2 allows one shortened last step: from 0 to 5 the points are at 2, 4 and 5.
    for (double x = x1 + 2; x < x2 + 2; x += 2) {
        path.lineTo(std::min(x, x2), up ? y - 1.5 : y + 0.5);
        up = !up;
    }
    painter.drawPath(path);
}

} // namespace

QList<QPair<int, int>> rt_spelling_words(const QString &text)
{
    return spelling_words(text);
}

// Starts the check from the beginning, dropping earlier marks. It is also the slot of the restart
// timer, so the timers are made and connected only once.
void RtView::start_live_spelling()
{
    if (!m_spelling) {
        m_spelling = std::make_unique<LiveSpelling>();
        m_spelling->step.setInterval(0);
        m_spelling->restart.setInterval(200);
        m_spelling->restart.setSingleShot(true);
        connect(&m_spelling->step, &QTimer::timeout, this, &RtView::spell_some);
        connect(&m_spelling->restart, &QTimer::timeout, this, &RtView::start_live_spelling);
    }
    LiveSpelling &ls = *m_spelling;
    ls.on = true;
    ls.done = false;
    ls.marks.clear();
    ls.work.clear();
    // The entry left at its defaults stands for the view's own document; the cells of its tables
    // follow.
    ls.work.push_back({});
    for (int i = 0; i < m_doc.item_count(); ++i)
        if (const RtTable *table = m_doc.item_table(i))
            for (int r = 0; r < table->row_count(); ++r)
                for (int c = 0; c < table->col_count(); ++c)
                    ls.work.push_back({i, r, c});
    ls.work_index = 0;
    ls.item = 0;
    ls.restart.stop();
    ls.step.start();
    update();
}

void RtView::stop_live_spelling()
{
    if (!m_spelling)
        return;
    m_spelling->on = false;
    m_spelling->step.stop();
    m_spelling->restart.stop();
    m_spelling->marks.clear();
    update();
}

void RtView::restart_live_spelling()
{
    if (!m_spelling || !m_spelling->on)
        return;
    // Item numbers have moved: old marks would land on the wrong words.
    m_spelling->marks.clear();
    m_spelling->step.stop();
    m_spelling->done = false;
    // Starting a running timer sets it back to 200 ms, so the new check begins only after the
    // calls have paused that long.
    m_spelling->restart.start();
    update();
}

bool RtView::live_spelling() const
{
    return m_spelling && m_spelling->on;
}

bool RtView::live_spelling_done() const
{
    return m_spelling && m_spelling->on && m_spelling->done;
}

QList<QPair<int, int>> RtView::misspellings(const RtDocument &data, int item) const
{
    if (!m_spelling)
        return {};
    return m_spelling->marks.value(&data).value(item);
}

// One batch of the check: the place reached is kept in work_index and item, and the zero timer
// calls again until the list is used up.
void RtView::spell_some()
{
    LiveSpelling &ls = *m_spelling;
    QElapsedTimer clock;
    clock.start();
    const RtStyleTable *styles = m_styles;
    while (ls.work_index < ls.work.size()) {
        const LiveSpelling::Work &w = ls.work[ls.work_index];
        const RtDocument *data = &m_doc;
        if (w.table_item >= 0) {
            // Looked up afresh for each item, because a table may have gone or shrunk since the
            // list was made; such an entry is passed over.
            const RtTable *table = m_doc.item_table(w.table_item);
            data = table && w.row < table->row_count() && w.col < table->col_count() ? &table->cell(w.row, w.col)
                                                                                     : nullptr;
        }
        if (!data || ls.item >= data->item_count()) {
            ++ls.work_index;
            ls.item = 0;
            continue;
        }
        // Moved on before the tests below, since their continue would otherwise meet the same item
        // forever.
        const int i = ls.item++;
        const int style = data->item_style(i);
        if (style < 0 || (styles && styles->text_style(style).hidden))
            continue;
        if (spell_item_filter && !spell_item_filter(*data, i))
            continue;
        const QString &text = data->item_text(i);
        QList<QPair<int, int>> bad;
        for (const auto &word : spelling_words(text)) {
            QString w = text.mid(word.first, word.second);
            bool misspelled = spell_word_check ? spell_word_check(w, style)
                                               : m_speller && rt_spellable_word(w) && !m_speller->check(w);
            if (misspelled)
                bad.append(word);
        }
        if (!bad.isEmpty()) {
            // Keyed by the document's address and the item number, so a mark holds only while both
            // stay the same.
            ls.marks[data][i] = bad;
            update();
        }
        // Measured only after an item has been judged, so a long item is finished in one run even
        // if that takes more than 8 ms.
        if (clock.elapsed() >= 8)
            return; // the rest in the next run of the event loop
    }
    ls.done = true;
    ls.step.stop();
    update();
}

void RtView::paint_misspellings_of(QPainter &painter, const RtDocument &data, QPoint origin, const QRect &clip)
{
    auto doc_marks = m_spelling->marks.constFind(&data);
    if (doc_marks == m_spelling->marks.constEnd())
        return;
    for (auto it = doc_marks->constBegin(); it != doc_marks->constEnd(); ++it) {
        const int item = it.key();
        if (item >= data.item_count())
            continue;
        QList<QRect> pieces = data.item_piece_rects(item);
        if (std::none_of(pieces.begin(), pieces.end(), [&](const QRect &p) {
                return p.translated(origin).intersects(clip);
            }))
            continue; // off screen: no need to shape its paragraph
        for (const auto &word : it.value()) {
            // Words are counted from 0 and offsets from 1: a word {4, 3} lies between offsets 5
            // and 8.
            QRect a = data.offset_rect(item, word.first + 1);
            QRect b = data.offset_rect(item, word.first + word.second + 1);
            if (a.isNull() || b.isNull())
                continue;
            for (const QRect &p : pieces) {
                // A word may wrap over several lines. On the line where it starts the wave begins
                // at its first character, on later ones at the piece's left edge; the end is
                // handled the same way. Pieces above the start get INT_MAX, those below the end
                // INT_MIN, and so drop out at the test before right - left could overflow.
                int left = a.top() == p.top() ? a.x() : (a.top() < p.top() ? p.left() : INT_MAX);
                int right = b.top() == p.top() ? b.x() : (b.top() > p.top() ? p.left() + p.width() : INT_MIN);
                if (right <= left)
                    continue;
                QRect band = QRect(left, p.top(), right - left, p.height()).translated(origin);
                if (!band.intersects(clip))
                    continue;
                draw_wave(painter, band.left(), band.right() + 1, band.bottom() - 1);
            }
        }
    }
}

void RtView::paint_misspellings(QPainter &painter, const QRect &clip)
{
    if (!m_spelling || !m_spelling->on || m_spelling->marks.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(spelling_color, 1));
    painter.setBrush(Qt::NoBrush);
    const QPoint origin = document_to_client(QPoint(0, 0));
    paint_misspellings_of(painter, m_doc, origin, clip);
    const int first = first_visible_item(), last = last_visible_item();
    for (int i = std::max(0, first); first >= 0 && i <= last; ++i) {
        const RtTable *table = m_doc.item_table(i);
        if (!table)
            continue;
        // Each cell is painted from its own origin, with the clip cut down to the cell so that no
        // wave runs into a neighbour.
        QPoint table_origin = document_to_client(m_doc.item_rect(i).topLeft());
        for (int r = 0; r < table->row_count(); ++r)
            for (int c = 0; c < table->col_count(); ++c)
                paint_misspellings_of(painter,
                                      table->cell(r, c),
                                      table_origin + table->cell_origin(r, c),
                                      clip & table->cell_rect(r, c).translated(table_origin));
    }
    painter.restore();
}

// The item returned is a number within hit.data, which need not be the view's own document, and is
// the one where the word starts; it is -1 when no word was hit.
QString RtView::word_at(QPoint client, int &item) const
{
    item = -1;
    RtHit hit = m_doc.hit_test(client_to_document(client));
    if (hit.item < 0 || !hit.data)
        return QString();
    RtPosition start, end;
    if (!hit.data->word_bounds(RtPosition{hit.item, hit.offset}, start, end))
        return QString();
    item = start.item;
    return hit.data->plain_text(start, end);
}
