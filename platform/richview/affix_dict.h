#pragma once
// A spelling dictionary's words and affix rules held compactly for checking:
// every stem with its flags in one UTF-8 buffer, found through a table of
// offsets. It judges a word the way Hunspell does for the directives it
// reads; a dictionary using others, or a word it cannot judge for sure,
// is left to Hunspell (which holds several times the memory).

#include <QtCore/QString>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class RtAffixDict
{
public:
    enum class Verdict { Wrong, Right, Unsure };

    // Null when the pair cannot be read or the affix file uses a directive
    // this reader does not know (Hunspell then does all the work).
    static std::unique_ptr<RtAffixDict> load(const QString &aff_file, const QString &dic_file);

    // Unsure for words outside what is judged here: anything but letters up
    // to U+017F and apostrophes, very long words, and the rare ties where
    // Hunspell's answer hangs on the order it tries its rules in. A word
    // with a Greek, Cyrillic or other letter of a script the dictionary has
    // no character of (nor of any case of it) is wrong.
    Verdict check(const QString &word) const;
    // A word of the user's own list, taken as Hunspell takes an added word.
    void add(const QString &word);

    // What the buffers hold, for the memory figures.
    size_t heap_bytes() const;

private:
    struct Cond {
        bool any = true;
        bool negated = false;
        std::u32string chars;
    };
    struct Affix {
        std::string strip, append;
        std::vector<Cond> cond;
        unsigned char flag = 0;
        bool cross = false;
    };
    enum Outcome : int { None = 0, Good = 1, Bad = 2 };

    void add_entry(std::string_view word, std::string_view flags, bool hidden);
    void add_stem(std::string_view word, std::string flags);
    void grow();
    template <class F>
    void each_entry(std::string_view word, F &&f) const;
    int checkword(const std::string &word, bool initcap) const;
    int affix_outcome(const std::string &word, bool initcap) const;
    Verdict judge(const std::string &word) const;

    std::string m_store;           // per entry: hidden mark, word, NUL, flags, NUL
    std::vector<uint32_t> m_slots; // offset + 1 of an entry, 0 = free
    size_t m_entries = 0;
    std::vector<Affix> m_prefixes, m_suffixes;
    std::vector<std::pair<std::string, std::string>> m_iconv;
    unsigned char m_onlyincompound = 0;
    bool m_foreign_cases = false; // a stem, affix or conversion holds a letter of another script
};
