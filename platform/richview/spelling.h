#pragma once
// Spelling dictionaries through Hunspell: one per language, each with an
// active flag, plus the user's own word list. A loaded dictionary is shared
// by every speller of the process and may be read from any thread.

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <vector>

class RtSpeller
{
public:
    // Dictionaries are the .aff and .dic pairs of a folder, named by their
    // language in lower case ("en_US.dic" is "en_us"). The user word list is
    // a UTF-8 text file, one word a line; it need not exist yet.
    explicit RtSpeller(const QString &dict_folder, const QString &user_words_file = QString());
    // The same over several folders: a language's pair is taken from the
    // first folder that has it. Only codes of two letters, "_" and two
    // letters are looked for.
    explicit RtSpeller(const QStringList &dict_folders, const QString &user_words_file = QString());
    ~RtSpeller();
    RtSpeller(const RtSpeller &) = delete;
    RtSpeller &operator=(const RtSpeller &) = delete;

    // Activates the named languages (case ignored) and deactivates all
    // others, loading those not loaded yet; a language without dictionary
    // files stays out. Then the user words are loaded into every dictionary.
    void load_dictionaries(const QStringList &languages);
    QStringList loaded_languages() const;
    bool is_active(const QString &language) const;
    void set_active(const QString &language, bool on);
    bool has_active() const;

    // True when an active dictionary or the user list knows the word, and
    // when no dictionary is active.
    bool check(const QString &word) const;
    // Suggestions of the active dictionaries, best first, without repeats.
    QStringList suggestions(const QString &word) const;
    // Adds a word to the user list file and to every dictionary; false when
    // the file cannot be written.
    bool add_user_word(const QString &word);

private:
    struct Dict;
    void load_user_words();

    QStringList m_folders;
    QString m_user_file;
    QStringList m_user_words;
    std::vector<std::unique_ptr<Dict>> m_dicts;
};

// How many dictionaries are loaded in the process: spellers over the same
// files and user word list share one, freed with the last of them.
int rt_loaded_dictionaries();
// How many of them hold Hunspell's own tables, loaded on first need: for
// suggestions, or a word the compact table leaves open.
int rt_loaded_hunspells();

// Whether a word is made only of letters that a Latin dictionary can judge
// (A-Z, a-z, U+00C0 to U+2000 except U+00D7 and U+00F7) and apostrophes
// (' and U+2019). Numbers, CJK text and mixed tokens are never misspelled.
bool rt_spellable_word(const QString &word);

// The words of a text as live spelling takes them (0-based start and
// length): runs between spaces and punctuation, apostrophes and hyphens
// inside a run kept.
QList<QPair<int, int>> rt_spelling_words(const QString &text);
