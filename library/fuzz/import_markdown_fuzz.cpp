// The Markdown and AI-answer importers must take any text without crashing
// or hanging, in every mode. Pictures are not fetched: the image hook
// answers with a fixed payload, so every image path still runs.
#include "library/fuzz/fuzz_input.h"
#include "library/import_markdown.h"
#include "library/sheet_text.h"

namespace {

class FuzzImport : public TkqImportMarkdown
{
public:
    FuzzImport(bool service, bool blank, bool external) : m_service(service), m_blank(blank)
    {
        if (external)
            m_external_folder = QStringLiteral("/nowhere/");
    }

protected:
    QString image_reference(const QString &src) override
    {
        return src.isEmpty() ? QString() : QStringLiteral("0123456789abcdef0123456789abcdef.png?a.png?1x1?medium");
    }
    bool service_code_mode() const override { return m_service; }
    bool blank_line_mode() const override { return m_blank; }

private:
    bool m_service;
    bool m_blank;
};

const char *const kAITypes[] = {"gen_article", "translate_en", "ext_node", "summary"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t mode;
    const QString text = fuzz_text(data, size, mode);
    const QStringList lines = split_text_lines(text);

    FuzzImport importer(mode & 2, mode & 4, mode & 8);
    TkqStringArray contents;
    const bool ok = importer.convert_lines(lines, contents);
    fuzz_check(contents.size() <= 1);
    fuzz_check(ok || contents.isEmpty());
    // Only a service fence with a language it cannot hold fails.
    fuzz_check(ok || (mode & 2));
    if (!contents.isEmpty()) {
        fuzz_check(!contents.first().isEmpty());
        fuzz_check(!contents.first().contains(QLatin1Char('\r')));
    }

    TkqImportAI answer(text, QString::fromLatin1(kAITypes[(mode >> 4) & 3]));
    bool full = true;
    contents.clear();
    fuzz_check(answer.import(QString(), QString(), full, contents));
    fuzz_check(!full && contents.size() <= 1);
    return 0;
}
