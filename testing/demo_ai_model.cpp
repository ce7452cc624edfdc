/*
 * Answers the fake cloud's AI tasks with text and pictures computed from the request alone.
 * DemoAiModel::answer takes the last user message out of a task, looks for marker words that ask
 * for a refusal, a delay or another outcome, and otherwise passes the message to demo_answer_text,
 * which picks a helper by the task's type. A type unknown there ends in demo_template, which also
 * serves the templates offered by demo_ai_templates. use_demo_ai connects the model and the
 * templates to a cloud. The model keeps state only for requests that are meant to fail once.
 */
#include "testing/demo_ai_model.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>
#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

#include <functional>
#include <map>
#include <utility>

namespace {

using demo_json = nlohmann::json;

// The request as the user wrote it: the editor sends Markdown, whose
// escapes are no part of the words.
QString demo_plain(const QString &text)
{
    QString out = text;
    // The lookahead removes just the backslash and keeps the character behind it: "demo\-busy"
    // becomes "demo-busy". A backslash before a letter, as in "a\b", is no escape and stays.
    out.remove(QRegularExpression(QStringLiteral(R"(\\(?=[\\`*_{}\[\]()#+\-.!~<>|]))")));
    return out.trimmed();
}

// The running text of Markdown: headings and code left out, list and quote
// marks and inline marks taken off.
QString demo_prose(const QString &markdown)
{
    QStringList out;
    // Toggled by each fence line, which is itself dropped. A fence that is never closed swallows
    // the rest of the text.
    bool in_code = false;
    for (QString line : demo_plain(markdown).split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(QStringLiteral("```"))) {
            in_code = !in_code;
            continue;
        }
        if (in_code || line.isEmpty() || line.startsWith(u'#'))
            continue;
        // The outer repetition takes nested marks off in one go: "> - 1. Tea" becomes "Tea". A
        // blank must follow each mark, so a line that begins with "**bold**" is left for the next
        // step.
        line.remove(QRegularExpression(QStringLiteral(R"(^(([-*+>]|\d+\.)\s+)+)")));
        line.remove(QRegularExpression(QStringLiteral(R"(\*\*|~~|::|`)")));
        out << line;
    }
    return out.join(u' ');
}

QStringList demo_sentences(const QString &text)
{
    QStringList out;
    // Line breaks become blanks first, so a sentence that runs over two lines stays whole. The
    // finder's positions count in this flattened string, so the pieces must be cut from it and not
    // from text.
    const QString flat = QString(text).replace(u'\n', u' ').simplified();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, flat);
    int start = 0;
    // The end of the text is a boundary too, so a last sentence without a full stop is still
    // collected. Empty text gives an empty list.
    while (finder.toNextBoundary() != -1) {
        const QString sentence = flat.mid(start, finder.position() - start).trimmed();
        if (!sentence.isEmpty())
            out << sentence;
        start = finder.position();
    }
    return out;
}

int demo_word_count(const QString &text)
{
    // Empty parts are skipped, so blanks at either end do not count and blank text has 0 words.
    return int(text.split(QRegularExpression(QStringLiteral(R"(\s+)")), Qt::SkipEmptyParts).size());
}

QStringList demo_paragraphs(const QString &text)
{
    QStringList out;
    // A line with nothing but blanks separates paragraphs as an empty one does. Single line breaks
    // stay inside their paragraph.
    for (const QString &paragraph : text.split(QRegularExpression(QStringLiteral(R"(\n\s*\n)")))) {
        const QString trimmed = paragraph.trimmed();
        if (!trimmed.isEmpty())
            out << trimmed;
    }
    return out;
}

QString demo_short(const QString &text, int length = 60)
{
    const QString flat = QString(text).replace(u'\n', u' ').simplified();
    // The limit applies before the dots are added, so with the default of 60 the result can have
    // 63 characters. The cut may fall inside a word.
    return flat.size() <= length ? flat : flat.left(length).trimmed() + QStringLiteral("...");
}

QString demo_first_sentences(const QString &text, int count)
{
    // Text with fewer sentences than count comes back with the ones it has.
    return demo_sentences(text).mid(0, count).join(u' ');
}

const QString kNotAnAi =
    QStringLiteral("The demo cloud's model is no AI; a real deployment answers with the cloud's AI.");

QString demo_chat(const QString &request)
{
    // The first line of four ">" separates the question from the sheet sent along, and 6 is the
    // separator's length with its two line breaks. "Why?\n>>>>\n# Tea\nHot." gives the question
    // "Why?" and the document "Hot.", as demo_prose drops headings. Without the separator the
    // whole request is the question.
    const int marker = request.indexOf(QStringLiteral("\n>>>>\n"));
    const QString question = demo_plain(marker < 0 ? request : request.left(marker));
    const QString document = marker < 0 ? QString() : demo_prose(request.mid(marker + 6));
    QStringList lines{QStringLiteral("**Demo answer** to \"%1\"").arg(demo_short(question, 200)),
                      QString(),
                      QStringLiteral("- Your question has %1 words.").arg(demo_word_count(question))};
    // The sheet's words are filled in last, so a "%1" that the user wrote is not taken for a place
    // mark. A sheet of headings or code alone leaves no prose and gets no line.
    if (!document.isEmpty())
        lines << QStringLiteral("- The sheet sent along has %1 words and begins \"%2\".")
                     .arg(demo_word_count(document))
                     .arg(demo_short(document));
    lines << QStringLiteral("- ") + kNotAnAi;
    return lines.join(u'\n');
}

QString demo_brainstorm(const QString &topic)
{
    const QString t = demo_short(demo_plain(topic), 80);
    return QStringList{QStringLiteral("Demo ideas on \"%1\":").arg(t),
                       QString(),
                       QStringLiteral("1. %1 for a beginner").arg(t),
                       QStringLiteral("2. Three questions about %1").arg(t),
                       QStringLiteral("3. %1 in ten years").arg(t),
                       QStringLiteral("4. What everyone gets wrong about %1").arg(t),
                       QStringLiteral("5. A small experiment with %1").arg(t)}
        .join(u'\n');
}

QString demo_outline(const QString &text)
{
    const QStringList sentences = demo_sentences(demo_prose(text));
    // value(0) gives an empty title when the text has no sentence. Otherwise the first sentence
    // appears twice, as the title and as the first of up to five points.
    QStringList lines{QStringLiteral("Demo outline of \"%1\"").arg(demo_short(sentences.value(0), 50)), QString()};
    for (const QString &sentence : sentences.mid(0, 5))
        lines << QStringLiteral("- ") + demo_short(sentence, 50);
    return lines.join(u'\n');
}

// A chat-side answer about the text: a bold title and a few points.
QString demo_report(const QString &title, const QString &text, const QStringList &points)
{
    QStringList lines{QStringLiteral("**%1**").arg(title), QString()};
    // The two numbers come before the user's text for the same reason as in demo_chat: a later arg
    // would replace place marks found in that text.
    lines << QStringLiteral("- The text has %1 words in %2 sentences and begins \"%3\".")
                 .arg(demo_word_count(text))
                 .arg(demo_sentences(text).size())
                 .arg(demo_short(text));
    for (const QString &point : points)
        lines << QStringLiteral("- ") + point;
    lines << QStringLiteral("- ") + kNotAnAi;
    return lines.join(u'\n');
}

// A writing answer: a first paragraph that names the command, then the text
// as the command changed it, paragraph by paragraph.
QString demo_rewrite(const QString &title, const QString &text, const std::function<QString(const QString &)> &change)
{
    QStringList out{title};
    // Uses demo_plain and not demo_prose, so headings, lists and inline marks reach the change and
    // survive in the answer. Empty text gives the title alone. The change runs before this
    // returns, so callers may pass lambdas that capture locals by reference.
    for (const QString &paragraph : demo_paragraphs(demo_plain(text)))
        out << change(paragraph);
    return out.join(QStringLiteral("\n\n"));
}

const std::map<QString, QString> &demo_languages()
{
    static const std::map<QString, QString> names{{QStringLiteral("eng"), QStringLiteral("English")},
                                                  {QStringLiteral("kor"), QStringLiteral("Korean")},
                                                  {QStringLiteral("chs"), QStringLiteral("Chinese")},
                                                  {QStringLiteral("jap"), QStringLiteral("Japanese")},
                                                  {QStringLiteral("spa"), QStringLiteral("Spanish")},
                                                  {QStringLiteral("fra"), QStringLiteral("French")},
                                                  {QStringLiteral("por"), QStringLiteral("Portuguese")},
                                                  {QStringLiteral("ger"), QStringLiteral("German")},
                                                  {QStringLiteral("ita"), QStringLiteral("Italian")},
                                                  {QStringLiteral("nld"), QStringLiteral("Dutch")},
                                                  {QStringLiteral("ind"), QStringLiteral("Indonesian")}};
    return names;
}

QString demo_tone(const QString &style, const QString &text)
{
    static const std::map<QString, std::pair<QString, QString>> tones{
        {QStringLiteral("formal"), {QStringLiteral("Formal"), QStringLiteral("With kind regards.")}},
        {QStringLiteral("narrative"), {QStringLiteral("Narrative"), QStringLiteral("And so the story went on.")}},
        {QStringLiteral("humor"), {QStringLiteral("Humor"), QStringLiteral("(Laughter.)")}},
        {QStringLiteral("marketing"), {QStringLiteral("Marketing"), QStringLiteral("Try it today!")}},
        {QStringLiteral("storytelling"), {QStringLiteral("Storytelling"), QStringLiteral("The end.")}}};
    const auto it = tones.find(style);
    // A style missing from the table still gets an answer under its own name: "calm" gives the
    // title "Demo tone "calm":" and the ending "(Written for calm.)".
    const QString name = it == tones.end() ? style : it->second.first;
    const QString ending = it == tones.end() ? QStringLiteral("(Written for %1.)").arg(style) : it->second.second;
    return demo_rewrite(QStringLiteral("Demo tone \"%1\":").arg(name), text, [&](const QString &p) {
        return p + u' ' + ending;
    });
}

QString demo_polish(const QString &kind, const QString &text)
{
    if (kind == QLatin1String("concise"))
        return demo_rewrite(QStringLiteral("Demo polish (concise), the first sentence of each paragraph:"),
                            text,
                            [](const QString &p) { return demo_first_sentences(p, 1); });
    if (kind == QLatin1String("poetic"))
        return demo_rewrite(QStringLiteral("Demo polish (poetic), a line for each sentence:"),
                            text,
                            [](const QString &p) { return demo_sentences(p).join(QStringLiteral("\n")); });
    // Any other kind, among them "light" for the plain polish command, only joins the lines of
    // each paragraph and squeezes its blanks.
    return demo_rewrite(QStringLiteral("Demo polish (%1):").arg(kind), text, [](const QString &p) {
        return QString(p).replace(u'\n', u' ').simplified();
    });
}

// The marked line of a node extension ("{**} ") or the outline's title.
QString demo_outline_line(const QString &outline, bool marked)
{
    for (const QString &line : outline.split(u'\n')) {
        // The mark may stand anywhere in the line, and 5 is its length with the blank: "- {**}
        // Soil" gives "Soil".
        const int mark = line.indexOf(QStringLiteral("{**} "));
        if (marked && mark >= 0)
            return line.mid(mark + 5).trimmed();
        // Only a top heading matches, since "## " does not begin with "# ". The title can itself
        // be the marked node, so the mark is taken out of it.
        if (!marked && line.startsWith(QStringLiteral("# ")))
            return line.mid(2).remove(QStringLiteral("{**} ")).trimmed();
    }
    return QString();
}

QString demo_ext_node(const QString &outline)
{
    const QString node = demo_outline_line(outline, true);
    demo_json items = demo_json::array();
    for (int i = 1; i <= 3; ++i)
        items.push_back(QStringLiteral("Demo idea %1 on %2").arg(i).arg(node).toStdString());
    // The answer is JSON in text form, an object whose one key holds the three ideas, so a reader
    // has to parse it again.
    return QString::fromStdString(demo_json{{"newly-generated result items", items}}.dump());
}

QString demo_article(const QString &outline)
{
    const QString title = demo_outline_line(outline, false);
    QStringList out{QStringLiteral("Demo article: %1").arg(title),
                    QStringLiteral("The demo cloud's model gives each point of the outline a paragraph; a real "
                                   "deployment writes the article with the cloud's AI.")};
    for (const QString &line : outline.split(u'\n')) {
        // Trimming first lets indented points count as top ones do. Lines that are no point,
        // headings included, add no paragraph.
        const QString point = line.trimmed();
        if (point.startsWith(QStringLiteral("- ")))
            out << QStringLiteral("**%1.** A paragraph on this point.").arg(point.mid(2).trimmed());
    }
    return out.join(QStringLiteral("\n\n"));
}

QString demo_picture_words(const QString &type, const QString &base64)
{
    const QByteArray bytes = QByteArray::fromBase64(base64.toLatin1());
    const QImage image = QImage::fromData(bytes);
    // Data that Qt cannot read as an image is described by its size, rounded up: 1500 bytes give
    // (1500 + 1023) / 1024 = 2 KB.
    const QString size = image.isNull() ? QStringLiteral("%1 KB").arg((bytes.size() + 1023) / 1024)
                                        : QStringLiteral("%1 by %2 pixels").arg(image.width()).arg(image.height());
    if (type == QLatin1String("img2txt_poetry"))
        return QStringLiteral("Demo poem on your picture\n\nA picture of %1,\nread by no eye but the demo's,\n"
                              "waits for a real poet.")
            .arg(size);
    if (type == QLatin1String("img2txt_story"))
        return QStringLiteral("Demo story: once there was a picture of %1. Nobody looked at it but the demo cloud's "
                              "model, which cannot see. %2")
            .arg(size, kNotAnAi);
    // Every other type that begins with "img2txt" ends here.
    return QStringLiteral("Demo social post: today's picture, %1, says more than words. %2").arg(size, kNotAnAi);
}

// A picture drawn from the request's digest, as the cloud sends one:
// "base64:" and the JPEG.
QString demo_picture(const QString &request)
{
    // MD5 gives 16 bytes, and the same request gives the same colours and positions. Each colour
    // uses three bytes in a row. The highest index read is 14, by the third circle's colour at 12,
    // so a fourth circle would read past the digest.
    const QByteArray digest = QCryptographicHash::hash(request.toUtf8(), QCryptographicHash::Md5);
    const auto colour = [&](int i) { return QColor(quint8(digest[i]), quint8(digest[i + 1]), quint8(digest[i + 2])); };
    QImage image(320, 200, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 320, 200);
    gradient.setColorAt(0, colour(0));
    gradient.setColorAt(1, colour(3));
    painter.fillRect(image.rect(), gradient);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        painter.setBrush(colour(6 + 3 * i));
        // The centres lie between 40 and 279 across and 30 and 169 down, so with a radius of 30
        // the circles stay inside the 320 by 200 picture.
        painter.drawEllipse(QPoint(40 + quint8(digest[i]) % 240, 30 + quint8(digest[i + 8]) % 140), 30, 30);
    }
    // Painting has to be finished before the image is saved.
    painter.end();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // When no JPEG can be written, the answer is an empty string without the "base64:" prefix.
    if (!image.save(&buffer, "JPEG", 85))
        return QString();
    return QStringLiteral("base64:") + QString::fromLatin1(jpeg.toBase64());
}

QString demo_template(const QString &type, const QString &request)
{
    QStringList steps;
    // A template's answers arrive in one string in the order of its steps, parted by a line of
    // four "$". "Tea\n$$$$\nformal" gives the steps "Tea" and "formal". Steps that were not sent
    // read as empty below, so a blog post without a tone is called "plain".
    for (const QString &step : request.split(QStringLiteral("\n$$$$\n")))
        steps << demo_plain(step);
    const QString first = demo_short(steps.value(0), 80);
    if (type == QLatin1String("demo_blog_post"))
        return QStringList{QStringLiteral("# Demo blog post: %1").arg(first),
                           QString(),
                           QStringLiteral("Written by the demo cloud's model in a %1 tone; a real deployment "
                                          "writes the post with the cloud's AI.")
                               .arg(steps.value(1).isEmpty() ? QStringLiteral("plain") : steps.value(1)),
                           QString(),
                           QStringLiteral("## Why %1").arg(first),
                           QString(),
                           QStringLiteral("A first paragraph on %1.").arg(first),
                           QString(),
                           QStringLiteral("## What comes next"),
                           QString(),
                           QStringLiteral("A closing paragraph with one thing to try.")}
            .join(u'\n');
    if (type == QLatin1String("demo_story"))
        return QStringLiteral("Demo story about %1\n\nOnce upon a time there was %1. The demo cloud's model tells "
                              "no more of it; a real deployment writes the story with the cloud's AI.")
            .arg(first);
    if (type == QLatin1String("demo_letter"))
        return QStringLiteral("Dear reader,\n\nI am writing to ask for %1. Thank you for your time.\n\n"
                              "Kind regards\n\n(A letter by the demo cloud's model.)")
            .arg(first);
    // A type without a text of its own gets its steps back as a list.
    QStringList lines{QStringLiteral("**Demo answer for \"%1\"**").arg(type), QString()};
    for (const QString &step : steps)
        lines << QStringLiteral("- ") + demo_short(step, 80);
    lines << QStringLiteral("- ") + kNotAnAi;
    return lines.join(u'\n');
}

QString demo_answer_text(const QString &type, const QString &request)
{
    // Prose for the types that only quote or count words. The others get the raw request, because
    // they need its marks or separators or clean it themselves.
    const QString text = demo_prose(request);
    if (type == QLatin1String("chat"))
        return demo_chat(request);
    if (type == QLatin1String("brainstorm"))
        return demo_brainstorm(request);
    if (type == QLatin1String("outline"))
        return demo_outline(request);
    if (type == QLatin1String("summary"))
        return QStringLiteral("Demo summary: ") + demo_first_sentences(text, 2);
    if (type == QLatin1String("fixspelling"))
        return demo_report(QStringLiteral("Demo spelling check"),
                           text,
                           {QStringLiteral("The demo finds no mistakes, since it reads none.")});
    if (type == QLatin1String("ai_review"))
        return demo_report(
            QStringLiteral("Demo review"),
            text,
            {QStringLiteral("Its first sentence: \"%1\".").arg(demo_short(demo_first_sentences(text, 1), 120))});
    if (type == QLatin1String("chat_shendu"))
        return demo_report(QStringLiteral("Demo critical reflection"),
                           text,
                           {QStringLiteral("What does \"%1\" take for granted?").arg(demo_short(text, 40))});
    if (type == QLatin1String("polish"))
        return demo_polish(QStringLiteral("light"), request);
    // The number passed to mid is the length of the prefix just tested, here and in the tests for
    // styles (13) and languages (10): "polish_concise" gives "concise".
    if (type.startsWith(QLatin1String("polish_")))
        return demo_polish(type.mid(7), request);
    if (type.startsWith(QLatin1String("change_style_")))
        return demo_tone(type.mid(13), request);
    if (type == QLatin1String("shorten")) {
        const QStringList words = text.split(QRegularExpression(QStringLiteral(R"(\s+)")), Qt::SkipEmptyParts);
        // Keeps half of the words, rounded down, but at least one: 7 words leave 3, and a single
        // word stays. Empty text leaves only the dots.
        return QStringLiteral("Demo shortened: ") + words.mid(0, std::max<qsizetype>(1, words.size() / 2)).join(u' ') +
               QStringLiteral("...");
    }
    if (type == QLatin1String("expand"))
        return demo_rewrite(QStringLiteral("Demo expansion:"), request, [](const QString &p) {
            return p + QStringLiteral(" The demo adds this sentence where a real answer would say more.");
        });
    if (type == QLatin1String("extend"))
        return QStringLiteral("Demo continuation of \"%1\": here the text would go on in your words. %2")
            .arg(demo_short(demo_sentences(text).value(demo_sentences(text).size() - 1), 80), kNotAnAi);
    if (type.startsWith(QLatin1String("translate_"))) {
        // A code that is not in the table stands for itself, so "translate_kor" names Korean and
        // "translate_xyz" names "xyz". Language and paragraph are filled in by one arg call below,
        // which leaves place marks in the paragraph alone.
        const auto it = demo_languages().find(type.mid(10));
        const QString language = it == demo_languages().end() ? type.mid(10) : it->second;
        return demo_rewrite(QStringLiteral("Demo translation into %1, each paragraph marked:").arg(language),
                            request,
                            [&](const QString &p) { return QStringLiteral("[%1] %2").arg(language, p); });
    }
    if (type.startsWith(QLatin1String("img2txt")))
        return demo_picture_words(type, request);
    if (type.startsWith(QLatin1String("txt2img")))
        return demo_picture(request);
    if (type == QLatin1String("ext_node"))
        return demo_ext_node(request);
    if (type == QLatin1String("gen_article"))
        return demo_article(request);
    return demo_template(type, request);
}

std::string demo_string(const demo_json &object, const char *key)
{
    const auto it = object.find(key);
    // A missing key and a value of another type both read as empty, so callers need not check the
    // shape of a task.
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

std::string demo_ai_answer(const std::string &ai_type, const std::string &request)
{
    // Uses nothing but its two arguments. The marker words are handled in DemoAiModel::answer, so
    // here they are ordinary text.
    return demo_answer_text(QString::fromStdString(ai_type), QString::fromStdString(request)).toStdString();
}

FakeCloud::AiTaskOutcome DemoAiModel::answer(const QString &user_id, const nlohmann::json &task)
{
    using Kind = FakeCloud::AiTaskOutcome::Kind;
    FakeCloud::AiTaskOutcome outcome;
    const std::string key = demo_string(task, "key");
    const std::string type = demo_string(task, "type");
    // The conversation arrives as JSON inside a string. Parsing without exceptions gives a
    // discarded value for bad input, which is no array and so becomes an empty conversation.
    demo_json messages = demo_json::parse(demo_string(task, "messages"), nullptr, false);
    if (!messages.is_array())
        messages = demo_json::array();
    std::string request;
    for (const demo_json &message : messages) {
        // There is no break, so the last user message wins and earlier turns are ignored. With
        // none at all the request stays empty.
        if (message.is_object() && demo_string(message, "role") == "user")
            request = demo_string(message, "content");
    }
    // Escapes are removed and case is ignored, so "Demo\-Busy" from the editor works too. The
    // tests run in a fixed order and the first match decides: a request with both "demo-refuse"
    // and "demo-slow" is refused.
    const QString marked = demo_plain(QString::fromStdString(request)).toLower();
    if (marked.contains(QLatin1String("demo-refuse"))) {
        outcome.kind = Kind::refused;
        return outcome;
    }
    if (marked.contains(QLatin1String("demo-busy"))) {
        outcome.kind = Kind::rate_limited;
        return outcome;
    }
    if (marked.contains(QLatin1String("demo-lost"))) {
        outcome.kind = Kind::lost;
        return outcome;
    }
    // The outcome goes back as it was constructed, with no result and no time set.
    if (marked.contains(QLatin1String("demo-never")))
        return outcome;
    if (marked.contains(QLatin1String("demo-fail"))) {
        // Both sets are read and changed under one lock, so two tasks answered at the same time
        // cannot both count as the first.
        const std::lock_guard<std::mutex> guard(m_lock);
        const std::string text = user_id.toStdString() + '\n' + marked.toStdString();
        // A text fails for the key that brings it first, and for that key from then on. Key "a"
        // fails, "a" asked again fails, but key "b" with the same text finds it in the set and is
        // answered. The user id is part of the text, so one user's failure does not use up
        // another's.
        if (m_failing_keys.count(key) || m_failed_texts.insert(text).second) {
            m_failing_keys.insert(key);
            outcome.kind = Kind::failed;
            return outcome;
        }
    }
    // The answer joins the conversation it was given, so the result carries the earlier turns as
    // well.
    messages.push_back({{"role", "assistant"}, {"content", demo_ai_answer(type, request)}});
    outcome.result = {{"type", type}, {"messages", messages}};
    // The slow marker changes only the waiting time; the answer is the same.
    outcome.answer_after = marked.contains(QLatin1String("demo-slow")) ? m_times.slow : m_times.answer;
    return outcome;
}

nlohmann::json demo_ai_templates()
{
    const auto option = [](const char *key, const char *value) { return demo_json{{"key", key}, {"value", value}}; };
    const auto step = [](const char *theme, const char *placeholder, bool required, demo_json options) {
        return demo_json{{"theme", theme},
                         {"placeholder", placeholder},
                         {"is_required", required},
                         {"options", std::move(options)},
                         {"prompts", ""}};
    };
    // The type is what demo_template tests for, so the two must change together. So must the order
    // of the steps: it reads the topic as step 0 and the tone as step 1, which may be left empty.
    const demo_json blog{
        {"type", "demo_blog_post"},
        {"name", "Blog post (demo)"},
        {"description", "A short blog post on your topic, written by the demo model"},
        {"icon", ""},
        {"steps",
         {step("Topic",
               "What is the post about?",
               true,
               {option("Garden", "Starting a small vegetable garden"), option("Travel", "A weekend by the sea")}),
          step("Tone",
               "Friendly, formal, funny...",
               false,
               {option("Friendly", "friendly"), option("Formal", "formal")})}}};
    // The one step here, like the letter's below, is what demo_template reads as its first answer.
    // An empty array means that no ready choices are offered.
    const demo_json story{{"type", "demo_story"},
                          {"name", "Short story (demo)"},
                          {"description", "The opening of a story about your hero"},
                          {"icon", ""},
                          {"steps", {step("Hero", "Who is the story about?", true, demo_json::array())}}};
    const demo_json letter{{"type", "demo_letter"},
                           {"name", "Polite letter (demo)"},
                           {"description", "A letter that asks for something"},
                           {"icon", ""},
                           {"steps", {step("Request", "What do you ask for?", true, demo_json::array())}}};
    // The page shows the categories in the answer's order, which is the
    // names' order here.
    demo_json data = demo_json::object();
    data["Blogs and stories"] = {blog, story};
    data["Letters"] = {letter};
    return data;
}

void use_demo_ai(FakeCloud &cloud, DemoAiTimes times)
{
    // The callback holds a share of the model, so the model and its record of failed texts live as
    // long as the cloud keeps the callback.
    auto model = std::make_shared<DemoAiModel>(times);
    cloud.set_ai_model(
        [model](const QString &user_id, const nlohmann::json &task) { return model->answer(user_id, task); });
    cloud.set_ai_templates(demo_ai_templates());
}
