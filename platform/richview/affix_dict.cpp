// Checking words against a dictionary's stems and affix rules without
// Hunspell's per-word records. The order of the checks follows Hunspell's
// (the word as written, then its capitalisations; a stem as it stands, then
// prefixes, prefix and suffix together, suffixes), so that both say the same.

#include "platform/richview/affix_dict.h"

#include <QtCore/QFile>

#include <algorithm>
#include <cstring>
#include <set>

namespace {

// Directives that do not change whether a word is right: suggestions,
// tokenising, names. Compounds only make words with digits in the
// dictionaries read here (checked when the stems are read).
const std::set<std::string> kIgnored = {"TRY",         "REP",          "MAP",        "KEY",     "PHONE",
                                        "NOSUGGEST",   "COMPOUNDMIN",  "WORDCHARS",  "OCONV",   "MAXNGRAMSUGS",
                                        "NOSPLITSUGS", "SUGSWITHDOTS", "MAXCPDSUGS", "MAXDIFF", "ONLYMAXDIFF",
                                        "NAME",        "VERSION",      "HOME",       "DESC",    "FORBIDWARN"};

// Runs of blanks and tabs count as one separator and empty pieces are not kept, so a blank line
// gives an empty list and each token has at least one character. load() relies on that when it
// looks at t[0][0].
std::vector<std::string> affix_tokens(const std::string &line)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t')
            ++j;
        if (j > i)
            out.emplace_back(line, i, j - i);
        i = j;
    }
    return out;
}

// ok tells an unreadable file from an empty one, since both give an empty list. A last line
// without a newline is still returned, and a newline at the end adds no empty line after it.
std::vector<std::string> affix_file_lines(const QString &path, bool &ok)
{
    QFile file(path);
    ok = file.open(QIODevice::ReadOnly);
    std::vector<std::string> out;
    if (!ok)
        return out;
    const QByteArray data = file.readAll();
    std::string_view rest(data.constData(), size_t(data.size()));
    // A UTF-8 byte order mark would otherwise stick to the first token and make the first
    // directive unknown.
    if (rest.substr(0, 3) == "\xEF\xBB\xBF")
        rest.remove_prefix(3);
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // Files with CR LF line ends would otherwise carry the CR into the last token or the
        // flags.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        out.emplace_back(line);
    }
    return out;
}

std::u32string utf32_of(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size())).toStdU32String();
}

QString from_utf8(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::string to_utf8(const QString &s)
{
    return s.toUtf8().toStdString();
}

enum CapType { NoCap, InitCap, AllCap, HuhCap, HuhInitCap };

// neutral counts characters without case, so "CIA'S" (4 capitals, 1 neutral, length 5) is AllCap.
// A single capital letter is InitCap because that test comes before AllCap. "iPod" is HuhCap,
// "OpenOffice" HuhInitCap.
CapType cap_type(const QString &w)
{
    int ncap = 0, neutral = 0;
    for (QChar c : w) {
        const QChar small = c.toLower();
        if (small != c)
            ++ncap;
        if (c.toUpper() == small)
            ++neutral;
    }
    if (ncap == 0)
        return NoCap;
    const bool firstcap = !w.isEmpty() && w[0].toLower() != w[0];
    if (ncap == 1 && firstcap)
        return InitCap;
    if (ncap == w.size() || ncap + neutral == w.size())
        return AllCap;
    return ncap > 1 && firstcap ? HuhInitCap : HuhCap;
}

// Maps one UTF-16 unit at a time, so the number of units stays the same.
std::string lower_case(std::string_view w)
{
    QString q = from_utf8(w);
    for (QChar &c : q)
        c = c.toLower();
    return to_utf8(q);
}

// Raises the first character only and leaves the rest alone, so callers that want a plain
// capitalised word lower it first.
std::string init_cap(std::string_view w)
{
    QString q = from_utf8(w);
    if (!q.isEmpty())
        q[0] = q[0].toUpper();
    return to_utf8(q);
}

// 32-bit FNV-1a over the UTF-8 bytes; the multiplication is meant to wrap. add_entry(), grow() and
// each_entry() must all use the same hash, or stored words are no longer found.
uint32_t word_hash(std::string_view s)
{
    uint32_t h = 2166136261u;
    for (unsigned char c : s)
        h = (h ^ c) * 16777619u;
    return h;
}

// e points at an entry's mark byte. The word starts one byte later and ends at its NUL, so a word
// cannot hold a NUL itself.
std::string_view word_of(const char *e)
{
    return std::string_view(e + 1);
}

// Skips the mark, the word and its NUL. For the entry r, "cat", NUL, "S", NUL the offset is 2 + 3
// = 5, where the "S" stands.
const char *flags_of(const char *e)
{
    return e + 2 + std::strlen(e + 1);
}

bool has_flag(const char *e, unsigned char flag)
{
    // strchr also matches the closing NUL, so without the test for 0 every entry would seem to
    // carry the unset flag 0, which m_onlyincompound has when the affix file names none.
    return flag && std::strchr(flags_of(e), char(flag)) != nullptr;
}

bool hidden(const char *e)
{
    return e[0] == 'h';
}

// Whether a UTF-8 text holds a character of the blocks where the foreign
// letters below and every case of them lie.
bool has_foreign_case(std::string_view s)
{
    // U+0370 is encoded as CD B0, so a text whose bytes are all below 0xCD has no character from
    // there on. This spares most Latin words the decoding.
    if (std::none_of(s.begin(), s.end(), [](char c) { return (unsigned char)c >= 0xCD; }))
        return false;
    for (char32_t c : utf32_of(s))
        if ((c >= 0x370 && c <= 0x1FFF) || (c >= 0x2C00 && c <= 0x2DFF) || (c >= 0xA640 && c <= 0xABFF))
            return true;
    return false;
}

// Letters whose every case lies in the blocks above (Greek and Coptic up to
// the scripts before the phonetic extensions, and Latin Extended Additional
// but for the capital sharp s): where a dictionary has nothing of those
// blocks, no word holding one of them can be right.
bool foreign_letter(ushort u)
{
    return (u >= 0x370 && u <= 0x1CFF) || (u >= 0x1E00 && u <= 0x1EFF && u != 0x1E9E);
}

// Affixes by the byte they meet the stem with: their append's last byte for
// suffixes, its first for prefixes, 0 when the append is empty.
unsigned char key_byte(const std::string &append, bool suffix)
{
    return append.empty() ? 0 : (unsigned char)(suffix ? append.back() : append.front());
}

} // namespace

// Reads the affix file first, because the stems are checked against its compound flags, then sorts
// the affixes and fills the table. Anything not understood gives null rather than a dictionary
// that would judge differently from Hunspell.
std::unique_ptr<RtAffixDict> RtAffixDict::load(const QString &aff_file, const QString &dic_file)
{
    bool ok = false;
    const std::vector<std::string> aff = affix_file_lines(aff_file, ok);
    if (!ok)
        return nullptr;
    auto d = std::unique_ptr<RtAffixDict>(new RtAffixDict);
    bool utf8 = false;
    // Flags named in compound rules. No compounds are built here, so a stem with such a flag is
    // accepted only if it holds a digit: check() answers Unsure for words with digits, and the
    // missing compounds never matter.
    std::set<unsigned char> compound_flags;
    std::vector<std::pair<unsigned char, bool>> cross; // PFX/SFX flag headers
    // Turns a condition into one Cond per character position: "[^aeiou]y" becomes a negated set
    // "aeiou" and the set "y". A lone "." leaves the list empty, which affix_outcome() takes as no
    // condition. False means a bracket was not closed.
    auto parse_cond = [](const std::string &text, std::vector<Cond> &out) {
        if (text == ".")
            return true;
        const std::u32string s = utf32_of(text);
        for (size_t i = 0; i < s.size(); ++i) {
            Cond c;
            if (s[i] == U'[') {
                c.any = false;
                size_t j = i + 1;
                if (j < s.size() && s[j] == U'^') {
                    c.negated = true;
                    ++j;
                }
                while (j < s.size() && s[j] != U']')
                    c.chars += s[j++];
                if (j == s.size())
                    return false;
                i = j;
            } else if (s[i] != U'.') {
                c.any = false;
                c.chars = s[i];
            }
            out.push_back(std::move(c));
        }
        return true;
    };
    for (const std::string &line : aff) {
        const std::vector<std::string> t = affix_tokens(line);
        if (t.empty() || t[0][0] == '#')
            continue;
        const std::string &name = t[0];
        if (kIgnored.count(name))
            continue;
        // Words, affixes and conditions are all decoded as UTF-8, so any other encoding, or no SET
        // line, ends in null after the loop.
        if (name == "SET") {
            utf8 = t.size() > 1 && t[1] == "UTF-8";
        } else if (name == "LANG") {
            if (t.size() < 2 || t[1].rfind("en", 0) != 0)
                return nullptr; // other languages have casing rules of their own
        } else if (name == "ONLYINCOMPOUND") {
            // Flags are single bytes here, looked up with strchr in the entry's flag string;
            // longer flag names cannot be represented.
            if (t.size() < 2 || t[1].size() != 1)
                return nullptr;
            d->m_onlyincompound = (unsigned char)t[1][0];
        } else if (name == "COMPOUNDRULE") {
            // A purely numeric argument is the count line. In a pattern, everything but the
            // operators * ? ( ) is a flag, so "n*1t" adds n, 1 and t.
            if (t.size() > 1 && !std::all_of(t[1].begin(), t[1].end(), ::isdigit))
                for (unsigned char c : t[1])
                    if (c != '*' && c != '?' && c != '(' && c != ')')
                        compound_flags.insert(c);
        } else if (name == "ICONV") {
            if (t.size() == 2)
                continue; // the count
            // check() replaces plain text only, so a pair with an underscore is refused rather
            // than taken literally.
            if (t.size() < 3 || t[1].find('_') != std::string::npos || t[2].find('_') != std::string::npos)
                return nullptr;
            d->m_foreign_cases = d->m_foreign_cases || has_foreign_case(t[1]) || has_foreign_case(t[2]);
            d->m_iconv.emplace_back(t[1], t[2]);
        } else if (name == "PFX" || name == "SFX") {
            if (t.size() < 4 || t[1].size() != 1)
                return nullptr;
            const unsigned char flag = (unsigned char)t[1][0];
            // A header has the form "SFX S Y 4"; the rules that follow it have a strip and an
            // append in place of the last two fields, and usually a condition as a fifth.
            const bool header =
                t.size() == 4 && (t[2] == "Y" || t[2] == "N") && std::all_of(t[3].begin(), t[3].end(), ::isdigit);
            if (header) {
                cross.emplace_back(flag, t[2] == "Y");
                continue;
            }
            Affix a;
            a.flag = flag;
            // "0" stands for nothing to strip or nothing to append.
            a.strip = t[2] == "0" ? std::string() : t[2];
            a.append = t[3] == "0" ? std::string() : t[3];
            if (a.append.find('/') != std::string::npos)
                return nullptr; // continuation classes
            if (!parse_cond(t.size() > 4 ? t[4] : std::string("."), a.cond))
                return nullptr;
            // Searched from the back, so the latest header of the flag counts. A rule with no
            // header before it makes the load fail.
            auto header_of = std::find_if(cross.rbegin(), cross.rend(), [&](const auto &h) { return h.first == flag; });
            if (header_of == cross.rend())
                return nullptr;
            a.cross = header_of->second;
            d->m_foreign_cases = d->m_foreign_cases || has_foreign_case(a.strip) || has_foreign_case(a.append);
            (name == "PFX" ? d->m_prefixes : d->m_suffixes).push_back(std::move(a));
        } else {
            return nullptr;
        }
    }
    if (!utf8)
        return nullptr;
    // affix_outcome() finds its candidates by binary search on this key, so both lists must stay
    // sorted by it. Affixes with an empty append have key 0 and come first.
    auto by_key = [](bool suffix) {
        return [suffix](const Affix &a, const Affix &b) {
            return key_byte(a.append, suffix) < key_byte(b.append, suffix);
        };
    };
    std::stable_sort(d->m_prefixes.begin(), d->m_prefixes.end(), by_key(false));
    std::stable_sort(d->m_suffixes.begin(), d->m_suffixes.end(), by_key(true));

    const std::vector<std::string> dic = affix_file_lines(dic_file, ok);
    if (!ok || dic.empty())
        return nullptr;
    // Room for each line plus the mark and two NULs, and an eighth more for hidden forms. This
    // only saves reallocations: slots hold offsets, not pointers, so the buffer may move.
    size_t bytes = 0;
    for (const std::string &line : dic)
        bytes += line.size() + 3;
    d->m_store.reserve(bytes + bytes / 8);
    for (size_t n = 1; n < dic.size(); ++n) {
        std::string ts = dic[n];
        if (ts.empty())
            continue;
        // A morphological description follows a tab, or a blank before a
        // field such as "po:".
        size_t dp = 0;
        // dp ends up one past the place to cut. In "cat po:noun" the colon is at 6 and the blank
        // at 3, so dp becomes 4 and the line is cut to 3 characters, "cat". Blanks reaching back
        // to the start of the line mean no cut.
        while ((dp = ts.find(':', dp)) != std::string::npos) {
            if (dp > 3 && (ts[dp - 3] == ' ' || ts[dp - 3] == '\t')) {
                for (dp -= 3; dp > 0 && (ts[dp - 1] == ' ' || ts[dp - 1] == '\t'); --dp) {
                }
                dp = dp == 0 ? std::string::npos : dp + 1;
                break;
            }
            ++dp;
        }
        // A tab starts the description even without a field name after it; the earlier of the two
        // cuts wins.
        const size_t tab = ts.find('\t');
        if (tab != std::string::npos && (dp == std::string::npos || tab < dp))
            dp = tab + 1;
        if (dp != std::string::npos)
            ts.resize(dp - 1);
        // "\/" is a slash of the word; "/" starts the flags.
        size_t slash = ts.find('/', 1);
        // The search began at 1, so a leading slash belongs to the word. In "and\/or/S" the slash
        // at 4 follows a backslash; erasing that moves the slash to 3, and searching on from 4
        // finds the next at 6, giving the word "and/or" and the flags "S".
        while (slash != std::string::npos && ts[slash - 1] == '\\') {
            ts.erase(slash - 1, 1);
            slash = ts.find('/', slash);
        }
        std::string flags;
        if (slash != std::string::npos) {
            flags = ts.substr(slash + 1);
            ts.resize(slash);
        }
        // Flags are stored as a NUL-terminated string, so a NUL among them would hide those after
        // it.
        if (flags.find('\0') != std::string::npos)
            return nullptr;
        // A compound part must hold a character no judged word has.
        if (std::any_of(flags.begin(), flags.end(), [&](char f) { return compound_flags.count((unsigned char)f); }) &&
            std::all_of(ts.begin(), ts.end(), [](char c) { return !(c >= '0' && c <= '9'); }))
            return nullptr;
        d->add_stem(ts, std::move(flags));
    }
    d->m_store.shrink_to_fit();
    return d;
}

void RtAffixDict::add_stem(std::string_view word, std::string flags)
{
    m_foreign_cases = m_foreign_cases || has_foreign_case(word);
    // The flags are passed on without being moved, as the hidden form below takes the same ones.
    add_entry(word, flags, false);
    // Hunspell keeps a hidden capitalised form of mixed-case words and of
    // capitals with affixes, so that "OPENOFFICE" and "CIA'S" pass but
    // "Openoffice" does not.
    const CapType cap = cap_type(from_utf8(word));
    // With "CIA" and a suffix "'s", the hidden "Cia" lets judge() accept "CIA'S" through its try
    // "Cia's". A typed "Cia's" is tried with initcap set, and there the hidden entry counts as
    // Bad.
    if (cap == HuhCap || cap == HuhInitCap || (cap == AllCap && !flags.empty()))
        add_entry(init_cap(lower_case(word)), flags, true);
}

void RtAffixDict::add(const QString &word)
{
    // With no flags the word takes no affixes, and one all in capitals gets no hidden form; a
    // mixed-case one still does.
    add_stem(to_utf8(word), std::string());
}

// The size starts at 1024 and doubles, so it stays a power of two and "& mask" can stand for the
// remainder. Only the slots are rebuilt; the entries in m_store keep their offsets.
void RtAffixDict::grow()
{
    std::vector<uint32_t> old = std::move(m_slots);
    m_slots.assign(std::max<size_t>(1024, old.size() * 2), 0);
    const size_t mask = m_slots.size() - 1;
    for (uint32_t s : old) {
        if (!s)
            continue;
        size_t i = word_hash(word_of(m_store.data() + s - 1)) & mask;
        while (m_slots[i])
            i = (i + 1) & mask;
        m_slots[i] = s;
    }
}

// Linear probing that goes on after a match, as one spelling can have several entries with
// different flags. It ends at a free slot, which add_entry() guarantees by keeping the table at
// most 70% full. The pointer given to f points into m_store and holds only until the next entry is
// added.
template <class F>
void RtAffixDict::each_entry(std::string_view word, F &&f) const
{
    if (m_slots.empty())
        return;
    const size_t mask = m_slots.size() - 1;
    for (size_t i = word_hash(word) & mask; m_slots[i]; i = (i + 1) & mask) {
        const char *e = m_store.data() + m_slots[i] - 1;
        if (word_of(e) == word)
            f(e);
    }
}

void RtAffixDict::add_entry(std::string_view word, std::string_view flags, bool hide)
{
    // Must come before mask and i are worked out, since growing changes both. With 1024 slots the
    // 717th entry triggers it (7170 > 7168); with no slots yet, the first does.
    if ((m_entries + 1) * 10 > m_slots.size() * 7)
        grow();
    const size_t mask = m_slots.size() - 1;
    size_t i = word_hash(word) & mask;
    // Real words of the same spelling are passed over until a free slot is found, so homonyms keep
    // separate flags.
    for (; m_slots[i]; i = (i + 1) & mask) {
        const char *e = m_store.data() + m_slots[i] - 1;
        if (word_of(e) != word)
            continue;
        // A spelling is either one hidden form or real words: a hidden form
        // after a real word is dropped, a real word takes a hidden form's place.
        if (hide)
            return;
        if (hidden(e))
            break;
    }
    // The loop stopped either at a free slot or at a hidden entry to be replaced. In the second
    // case the slot is pointed at the new bytes, the old ones stay unused in m_store, and
    // m_entries does not change.
    const bool replace = m_slots[i] != 0;
    const size_t at = m_store.size();
    m_store += hide ? 'h' : 'r';
    m_store.append(word);
    m_store += '\0';
    m_store.append(flags);
    m_store += '\0';
    // The offset is stored plus one, because 0 marks a free slot.
    m_slots[i] = uint32_t(at + 1);
    if (!replace)
        ++m_entries;
}

// Tries every affix rule that could have made the word and collects what the stems say as bits:
// None, Good, Bad, or both Good and Bad when rules disagree. It does not stop at the first hit,
// since that would hide a disagreement from checkword().
int RtAffixDict::affix_outcome(const std::string &word, bool initcap) const
{
    const unsigned char oic = m_onlyincompound;
    int out = None;
    // A stem allowed only in compounds counts as Bad when reached by a prefix alone; on the suffix
    // paths the callers skip such stems, so they leave no trace in the outcome.
    auto take = [&](const char *e, bool direct_prefix) {
        const bool bad = (direct_prefix && has_flag(e, oic)) || (initcap && hidden(e));
        out |= bad ? Bad : Good;
    };
    auto cond_ok = [](const std::vector<Cond> &cond, const std::u32string &root, bool at_end) {
        if (root.size() < cond.size())
            return false;
        // Suffix conditions are matched against the end of the root, prefix conditions against its
        // start. For the root "pony" and "[^aeiou]y", base is 4 - 2 = 2, so "n" and "y" are
        // tested.
        const size_t base = at_end ? root.size() - cond.size() : 0;
        for (size_t k = 0; k < cond.size(); ++k) {
            const Cond &c = cond[k];
            if (c.any)
                continue;
            const bool in = c.chars.find(root[base + k]) != std::u32string::npos;
            if (in == c.negated)
                return false;
        }
        return true;
    };
    // Suffixes whose append ends the word; f gets each stem entry they lead to.
    auto each_suffix_root = [&](const std::string &w, auto &&accept) {
        // The first pass takes suffixes with an empty append (key 0), the second those ending in
        // the word's last byte. w must not be empty.
        for (int pass = 0; pass < 2; ++pass) {
            const unsigned char key = pass == 0 ? 0 : (unsigned char)w.back();
            if (pass == 1 && key == 0)
                break;
            auto lo = std::lower_bound(m_suffixes.begin(), m_suffixes.end(), key, [](const Affix &a, unsigned char k) {
                return key_byte(a.append, true) < k;
            });
            for (auto s = lo; s != m_suffixes.end() && key_byte(s->append, true) == key; ++s) {
                const size_t n = s->append.size();
                // The append may not be the whole word; at least one byte of the stem has to
                // remain.
                if (w.size() <= n || w.compare(w.size() - n, n, s->append) != 0)
                    continue;
                // Undoes the rule: "ponies" with strip "y" and append "ies" becomes "pon" + "y".
                // The condition is tested on this restored root, not on the word as typed.
                const std::string root = w.substr(0, w.size() - n) + s->strip;
                if (!s->cond.empty() && !cond_ok(s->cond, utf32_of(root), true))
                    continue;
                each_entry(root, [&](const char *e) {
                    if (has_flag(e, s->flag))
                        accept(*s, e);
                });
            }
        }
    };
    // The same two passes as for suffixes, keyed by the first byte.
    for (int pass = 0; pass < 2 && !word.empty(); ++pass) {
        const unsigned char key = pass == 0 ? 0 : (unsigned char)word.front();
        auto lo = std::lower_bound(m_prefixes.begin(), m_prefixes.end(), key, [](const Affix &a, unsigned char k) {
            return key_byte(a.append, false) < k;
        });
        for (auto p = lo; p != m_prefixes.end() && key_byte(p->append, false) == key; ++p) {
            const size_t n = p->append.size();
            if (word.size() <= n || word.compare(0, n, p->append) != 0)
                continue;
            const std::string root = p->strip + word.substr(n);
            if (!p->cond.empty() && !cond_ok(p->cond, utf32_of(root), false))
                continue;
            each_entry(root, [&](const char *e) {
                if (has_flag(e, p->flag))
                    take(e, true);
            });
            // Prefix and suffix together: with rules adding "un" and "ed", "unlocked" gives the
            // root "locked" and then the stem "lock". Both rules must allow crossing and the stem
            // must carry both flags; the suffix's flag was already tested by each_suffix_root.
            if (p->cross)
                each_suffix_root(root, [&](const Affix &s, const char *e) {
                    if (s.cross && has_flag(e, p->flag) && !has_flag(e, oic))
                        take(e, false);
                });
        }
    }
    each_suffix_root(word, [&](const Affix &, const char *e) {
        if (!has_flag(e, oic))
            take(e, false);
    });
    return out;
}

// 0 not found, 1 found, 2 unsure.
int RtAffixDict::checkword(const std::string &word, bool initcap) const
{
    // One usable entry among the homonyms is enough, and it settles the matter before any affix
    // rule is tried.
    bool found = false;
    each_entry(word, [&](const char *e) {
        if (!has_flag(e, m_onlyincompound) && !(initcap && hidden(e)))
            found = true;
    });
    if (found)
        return 1;
    switch (affix_outcome(word, initcap)) {
    case Good:
        return 1;
    case None:
    case Bad:
        return 0;
    default:
        return 2; // the answer depends on which rule Hunspell tries first
    }
}

// Builds the spellings that may stand for the word, in order, and stops at the first that is Right
// or Unsure. Wrong needs every one of them to fail.
RtAffixDict::Verdict RtAffixDict::judge(const std::string &w) const
{
    std::vector<std::pair<std::string, bool>> tries; // word, as typed in initial capitals
    const QString q = from_utf8(w);
    const CapType cap = cap_type(q);
    switch (cap) {
    case NoCap:
    case HuhCap:
    case HuhInitCap:
        // Mixed case is tried only as written, so a word with odd capitals has to be in the
        // dictionary in just that form.
        tries.emplace_back(w, false);
        break;
    case AllCap: {
        tries.emplace_back(w, false);
        // Prefixes cut off by an apostrophe: "SANT'ELIA" as "sant'Elia"
        // and "Sant'Elia".
        const size_t apos = w.find('\'');
        // An apostrophe at the very end leaves nothing to capitalise after it, so these two tries
        // are left out.
        if (apos != std::string::npos && apos < w.size() - 1) {
            const std::string small = lower_case(w);
            const std::string part1 = small.substr(0, apos + 1), part2 = init_cap(small.substr(apos + 1));
            tries.emplace_back(part1 + part2, false);
            tries.emplace_back(init_cap(part1) + part2, false);
        }
        // initcap is false although the spelling has an initial capital, because the user typed
        // all capitals; this is what lets hidden entries match.
        tries.emplace_back(init_cap(lower_case(w)), false);
        tries.emplace_back(lower_case(w), false);
        break;
    }
    case InitCap:
        // The only try with initcap set: a hidden form must not make a word typed like
        // "Openoffice" right.
        tries.emplace_back(w, true);
        tries.emplace_back(lower_case(w), false);
        break;
    }
    for (const auto &[word, initcap] : tries) {
        const int r = checkword(word, initcap);
        if (r == 1)
            return Verdict::Right;
        if (r == 2)
            return Verdict::Unsure;
    }
    return Verdict::Wrong;
}

RtAffixDict::Verdict RtAffixDict::check(const QString &word) const
{
    // The length is counted in UTF-16 units, before any conversion.
    if (word.isEmpty() || word.size() > 60)
        return Verdict::Unsure;
    // Has to come before the letter test below, which would answer Unsure for these letters.
    if (!m_foreign_cases && std::any_of(word.begin(), word.end(), [](QChar c) { return foreign_letter(c.unicode()); }))
        return Verdict::Wrong;
    for (QChar c : word) {
        const ushort u = c.unicode();
        // Leaves out the multiplication and division signs (U+00D7, U+00F7) and the dotted capital
        // and dotless small i (U+0130, U+0131), whose case partners are the plain "i" and "I".
        const bool letter = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                            (u >= 0xC0 && u <= 0x17E && u != 0xD7 && u != 0xF7 && u != 0x130 && u != 0x131);
        if (!letter && u != '\'' && u != 0x2019)
            return Verdict::Unsure;
    }
    std::string w = to_utf8(word);
    if (!m_iconv.empty()) {
        std::string out;
        // At each position the longest matching pattern wins, and the earlier one among equals.
        // The replacement is not scanned again. With a pair from U+2019 to "'", the three bytes of
        // a curly apostrophe in "don’t" become one plain "'". Patterns are never empty tokens, so
        // i always advances.
        for (size_t i = 0; i < w.size();) {
            const std::pair<std::string, std::string> *best = nullptr;
            for (const auto &pair : m_iconv)
                if (w.compare(i, pair.first.size(), pair.first) == 0 &&
                    (!best || pair.first.size() > best->first.size()))
                    best = &pair;
            if (best) {
                out += best->second;
                i += best->first.size();
            } else {
                out += w[i++];
            }
        }
        w = std::move(out);
    }
    return judge(w);
}

size_t RtAffixDict::heap_bytes() const
{
    // Capacities rather than lengths, so reserved but unused room counts too.
    size_t n = m_store.capacity() + m_slots.capacity() * sizeof(uint32_t) + sizeof(*this);
    for (const auto *list : {&m_prefixes, &m_suffixes})
        for (const Affix &a : *list)
            n += sizeof(Affix) + a.strip.capacity() + a.append.capacity() + a.cond.size() * sizeof(Cond);
    return n;
}
