#pragma once
// Every visible text of the program by key, in the UI language of the
// settings (English or Simplified Chinese). The two tables are
// core/lang/en.json and core/lang/zh.json, compiled into the program; each
// holds one "key": "text" pair per line.

#include "core/arrays.h"

#include <QtCore/QString>

#include <functional>
#include <mutex>

class QObject;
class QWidget;

class TkqLangRes
{
public:
    // The text of key in the current language. A key the current table
    // holds answers from it even when its text is empty; otherwise English;
    // otherwise an empty text. Any thread.
    QString get(const QString &key) const;

    // Refills the current table from the language setting: the Chinese
    // table for "zh_cn" in any letter case, English for anything else.
    void apply_lang();

    // Sets the plain captions (labels, push buttons, radio buttons and
    // check boxes) of a designed dialog from the keys
    // form class name + "_" + object name + "_Caption". Main thread.
    void apply_on_form(QWidget *form) const;

    // One step of apply_on_form: sets the named property of component to the
    // text of form_class + "_" + component name + "_" + property_name when
    // that text is not empty. "Caption" names the Qt property "text".
    void apply_on_component(const QString &form_class, QObject *component, const QString &property_name) const;

private:
    friend TkqLangRes &lang_res();
    TkqLangRes();

    TkqDict m_dict;
    TkqDict m_dict_eng;
    mutable std::mutex m_lock;
};

// The one instance, created and filled on first use.
TkqLangRes &lang_res();

// Frees the instance; the next lang_res() makes a new one. At shut-down and
// in tests.
void free_lang_res();

// Add every key and text of one table to dict.
void fill_english_texts(TkqDict &dict);
void fill_chinese_texts(TkqDict &dict);

// Where apply_lang reads the language setting ("en_us", "zh_cn", ...).
// Until one is installed the language reads as empty, which selects English.
// The reader runs while the first lang_res() is being made, so it must not
// call lang_res() itself.
using TkqLanguageReader = std::function<QString()>;
void set_language_reader(TkqLanguageReader reader);
