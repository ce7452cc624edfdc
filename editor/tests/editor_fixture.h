#pragma once
// An editor on a plain host, with its styles built, and helpers that show
// what the document holds.

#include "editor/attachment_item.h"
#include "editor/rv_editor.h"

#include "core/options.h"
#include "ui/colors.h"

#include <QtCore/QString>

#include <gtest/gtest.h>

#include <memory>

// Failures show texts as text.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// One item as the tests read it: style (or -5 / -60), text, and whether it
// starts a paragraph; para is the paragraph style and tag the tag's form
// (the guid replaced by "G").
struct ItemDump {
    int style;
    QString text;
    bool para_start = false;
    int para = -1;
    QString tag;
    bool operator==(const ItemDump &) const = default;
};

inline void PrintTo(const ItemDump &d, std::ostream *os)
{
    *os << "{" << d.style << ", \"" << d.text.toStdString() << "\", start " << d.para_start << ", para " << d.para
        << ", tag \"" << d.tag.toStdString() << "\"}";
}

// The tag with its leading guid written as "G".
inline QString tag_form(const QString &tag)
{
    if (tag.size() >= 36 && tag[8] == QLatin1Char('-') && tag[13] == QLatin1Char('-'))
        return QStringLiteral("G") + tag.mid(36);
    return tag;
}

inline std::vector<ItemDump> dump_items(const RtDocument &doc)
{
    std::vector<ItemDump> out;
    for (int i = 0; i < doc.item_count(); ++i)
        out.push_back({doc.item_style(i),
                       doc.item_text(i),
                       doc.is_para_start(i),
                       doc.item_para_style(i),
                       tag_form(doc.item_tag(i))});
    return out;
}

class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        editor = std::make_unique<TkqRVEditor>(nullptr);
        editor->resize(800, 600);
        editor->theme_changed();
    }
    void TearDown() override
    {
        editor.reset();
        colors().set_theme_silently(QStringLiteral("light"));
        free_option();
    }

    std::vector<ItemDump> load(const QString &text)
    {
        editor->load_content(text);
        return dump_items(editor->document());
    }

    std::unique_ptr<TkqRVEditor> editor;
};
