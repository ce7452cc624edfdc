/*
 * Turns dictionaries into JSON text and back. Writing takes two routes, append_dict straight from
 * a dictionary and json_to_text from a parsed tree, and both send their strings through
 * append_json_string, so the escaping is the same. Reading goes through parse_json_text into a
 * tree, whose object members flatten then reduces to plain strings. That reduction loses the JSON
 * type: a number 1, true and the string "1" all end up as the text 1. The packed variants wrap the
 * same text routes in pack_text and unpack_text.
 */
#include "core/json_utils.h"

#include "core/text_utils.h"

#include "core/packed_text.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <vector>

using nlohmann::ordered_json;

namespace {

QString from_utf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A null dictionary is written as {}, so an array keeps one element per entry and positions still
// match after a round trip.
void append_dict(QString &out, const TkqDict *dict)
{
    out += QLatin1Char('{');
    if (dict) {
        bool first = true;
        for (auto it = dict->cbegin(); it != dict->cend(); ++it) {
            if (!first)
                out += QLatin1Char(',');
            first = false;
            append_json_string(out, it.key());
            out += QLatin1Char(':');
            append_json_string(out, it.value());
        }
    }
    out += QLatin1Char('}');
}

// Handles only values without children; json_to_text walks objects and arrays itself. Kinds
// without a case of their own are written as null.
void append_scalar(QString &out, const ordered_json &value)
{
    switch (value.type()) {
    case ordered_json::value_t::boolean:
        out += value.get<bool>() ? QLatin1String("true") : QLatin1String("false");
        break;
    case ordered_json::value_t::number_integer:
        out += QString::number(value.get<std::int64_t>());
        break;
    case ordered_json::value_t::number_unsigned:
        out += QString::number(value.get<std::uint64_t>());
        break;
    case ordered_json::value_t::number_float:
        // The library writes the shortest text that reads back to the same
        // double, with "." whatever the locale.
        out += QString::fromStdString(value.dump());
        break;
    case ordered_json::value_t::string:
        append_json_string(out, from_utf8(value.get_ref<const std::string &>()));
        break;
    default:
        out += QLatin1String("null");
        break;
    }
}

// Gives integral values integer text even when the JSON spelled them as floats: 3.0 becomes "3"
// and 1e3 becomes "1000". 2.5 fails the trunc test, and 1e19 is beyond the 64-bit range, so both
// go to float_to_text.
QString flatten_number(const ordered_json &value)
{
    // Integers keep all their digits, also beyond a double's precision.
    if (value.is_number_integer())
        return value.is_number_unsigned() ? QString::number(value.get<std::uint64_t>())
                                          : QString::number(value.get<std::int64_t>());
    const double number = value.get<double>();
    // 2^63 is exact as a double; the range test keeps the cast defined.
    if (std::isfinite(number) && number >= -9223372036854775808.0 && number < 9223372036854775808.0 &&
        number == std::trunc(number))
        return QString::number(qint64(number));
    return float_to_text(number);
}

// Nested containers are kept as JSON text, so a reader can parse that value again. Null falls to
// the default and becomes an empty string, which can't be told from "" afterwards.
QString flatten(const ordered_json &value)
{
    switch (value.type()) {
    case ordered_json::value_t::object:
    case ordered_json::value_t::array:
        return json_to_text(value);
    case ordered_json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("1") : QStringLiteral("0");
    case ordered_json::value_t::number_integer:
    case ordered_json::value_t::number_unsigned:
    case ordered_json::value_t::number_float:
        return flatten_number(value);
    case ordered_json::value_t::string:
        return from_utf8(value.get_ref<const std::string &>());
    default:
        return QString();
    }
}

int hex_unit_at(const QByteArray &text, qsizetype at)
{
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return -1;
    bool ok = false;
    const int unit = QByteArray::fromRawData(text.constData() + at + 2, 4).toInt(&ok, 16);
    return ok ? unit : -1;
}

bool is_high_surrogate(int unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(int unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Our writer escapes a lone surrogate (a text cut inside a pair) as \uD8xx,
// which the parser refuses. Rewrites every such escape inside a string as
// \uFFFD, in place, so that one cut text does not make the whole JSON
// unreadable. True when something was rewritten.
bool replace_lone_surrogate_escapes(QByteArray &text)
{
    bool changed = false;
    bool in_string = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!in_string) {
            in_string = c == '"';
            continue;
        }
        if (c == '"') {
            in_string = false;
            continue;
        }
        if (c != '\\')
            continue;
        const int unit = hex_unit_at(text, i);
        if (unit < 0) {
            ++i; // a short escape: skip the escaped character
            continue;
        }
        if (is_high_surrogate(unit) && is_low_surrogate(hex_unit_at(text, i + 6))) {
            i += 11;
            continue;
        }
        if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            // Four digits replace four digits, so the length and the later positions stay valid.
            text.replace(i + 2, 4, "FFFD");
            changed = true;
        }
        // Steps over one escape only. When a high surrogate is followed by an escape that is not a
        // low one, that second escape is judged on its own in the next round.
        i += 5;
    }
    return changed;
}

} // namespace

void append_json_string(QString &out, QStringView text)
{
    static const char hex[] = "0123456789ABCDEF";
    // Enough for the text and its two quotes; escapes make the string grow further.
    out.reserve(out.size() + text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        // Each case continues the for loop, so only units without a short escape reach the range
        // test below.
        switch (unit) {
        case u'"':
            out += QLatin1String("\\\"");
            continue;
        case u'\\':
            out += QLatin1String("\\\\");
            continue;
        case u'/':
            out += QLatin1String("\\/");
            continue;
        case u'\b':
            out += QLatin1String("\\b");
            continue;
        case u'\t':
            out += QLatin1String("\\t");
            continue;
        case u'\n':
            out += QLatin1String("\\n");
            continue;
        case u'\f':
            out += QLatin1String("\\f");
            continue;
        case u'\r':
            out += QLatin1String("\\r");
            continue;
        default:
            break;
        }
        if (unit < 0x20 || unit > 0x7F) {
            const char escape[] = {
                '\\', 'u', hex[(unit >> 12) & 0xF], hex[(unit >> 8) & 0xF], hex[(unit >> 4) & 0xF], hex[unit & 0xF]};
            out += QLatin1String(escape, 6);
        } else {
            out += c;
        }
    }
    out += QLatin1Char('"');
}

// Each round of the loop either closes the innermost container or writes its next child. For
// {"a":[1,2]} it opens the object, writes the key, opens the array on top, writes 1 and 2, then
// closes the array and returns to the object.
QString json_to_text(const ordered_json &value)
{
    QString out;
    if (!value.is_structured()) {
        append_scalar(out, value);
        return out;
    }
    // Walks with a stack of its own: JSON from outside may nest deeper than
    // the thread's stack would allow.
    struct Level {
        // Points into the caller's tree, which must not change during the walk.
        const ordered_json *container;
        ordered_json::const_iterator next;
        bool first;
    };
    std::vector<Level> stack;
    auto open = [&](const ordered_json &container) {
        out += container.is_object() ? QLatin1Char('{') : QLatin1Char('[');
        stack.push_back({&container, container.cbegin(), true});
    };
    open(value);
    while (!stack.empty()) {
        Level &level = stack.back();
        if (level.next == level.container->cend()) {
            out += level.container->is_object() ? QLatin1Char('}') : QLatin1Char(']');
            stack.pop_back();
            continue;
        }
        if (!level.first)
            out += QLatin1Char(',');
        // Cleared before the child is written, so the comma goes before every later child and
        // there is none at the end.
        level.first = false;
        if (level.container->is_object()) {
            append_json_string(out, from_utf8(level.next.key()));
            out += QLatin1Char(':');
        }
        const ordered_json &child = *level.next;
        // The iterator must move on before open() is called: the push may relocate the vector's
        // elements, and when the child closes, this level has to resume after it.
        ++level.next;
        if (child.is_structured())
            open(child); // invalidates `level`
        else
            append_scalar(out, child);
    }
    return out;
}

// Brackets inside strings don't count, and a backslash skips the next character so that \" does
// not end the string. [[1]] reaches depth 2: it passes with max_depth 2 and fails with 1. The scan
// stops at the first bracket that goes too deep.
bool json_nesting_within(const char *data, size_t size, int max_depth)
{
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

bool parse_json_text(const QString &text, ordered_json &value)
{
    QByteArray utf8 = text.toUtf8();
    // With exceptions switched off, a syntax error yields a discarded value instead of a throw.
    ordered_json parsed = ordered_json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    if (parsed.is_discarded()) {
        // The repair runs only after a failed parse, so good text is never rewritten. If it
        // changed nothing, a second parse would fail the same way.
        if (!replace_lone_surrogate_escapes(utf8))
            return false;
        parsed = ordered_json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
        if (parsed.is_discarded())
            return false;
    }
    // Assigned only on success; after a failure the caller's value is as it was.
    value = std::move(parsed);
    return true;
}

// Copying the array alone would share its dictionaries with the source. Here each one is new, and
// a null entry becomes an empty dictionary, so the result holds no nulls.
TkqDictArray clone_dict_array(const TkqDictArray &source)
{
    TkqDictArray copies;
    copies.reserve(source.size());
    for (const auto &dict : source)
        copies.append(std::make_shared<TkqDict>(dict ? *dict : TkqDict()));
    return copies;
}

void free_dict_array(TkqDictArray &array)
{
    array.clear();
}

// An array that already has elements is appended to, not replaced. A null dictionary adds an empty
// object, which keeps the positions aligned.
void dict_array_to_json(const TkqDictArray &array, ordered_json &json_array)
{
    if (json_array.is_null())
        json_array = ordered_json::array();
    if (!json_array.is_array())
        return;
    for (const auto &dict : array) {
        ordered_json object = ordered_json::object();
        if (dict)
            dict_to_json_object(*dict, object);
        json_array.push_back(std::move(object));
    }
}

void dict_to_json_object(const TkqDict &dict, ordered_json &json_object)
{
    if (json_object.is_null())
        json_object = ordered_json::object();
    if (!json_object.is_object())
        return;
    // Assigning through the key replaces a member of the same name and leaves the object's other
    // members in place.
    for (auto it = dict.cbegin(); it != dict.cend(); ++it)
        json_object[it.key().toStdString()] = it.value().toStdString();
}

QString dict_array_to_json_text(const TkqDictArray &array)
{
    QString out;
    out += QLatin1Char('[');
    bool first = true;
    for (const auto &dict : array) {
        if (!first)
            out += QLatin1Char(',');
        first = false;
        append_dict(out, dict.get());
    }
    out += QLatin1Char(']');
    return out;
}

QString dict_to_json_text(const TkqDict &dict)
{
    QString out;
    append_dict(out, &dict);
    return out;
}

void json_object_to_dict(const ordered_json &value, TkqDict &dict)
{
    if (!value.is_object())
        return;
    for (auto it = value.cbegin(); it != value.cend(); ++it)
        dict.insert(from_utf8(it.key()), flatten(*it));
}

// The result has as many entries as the JSON array: ["x",{"a":1}] gives an empty dictionary, then
// one holding a = "1".
TkqDictArray json_array_to_dict_array(const ordered_json &value)
{
    TkqDictArray array;
    if (!value.is_array())
        return array;
    array.reserve(qsizetype(value.size()));
    for (const auto &element : value) {
        auto dict = std::make_shared<TkqDict>();
        json_object_to_dict(element, *dict);
        array.append(std::move(dict));
    }
    return array;
}

bool json_text_to_dict_array(const QString &text, TkqDictArray &array)
{
    // Cleared before parsing, so a failure leaves the array empty and not with old entries.
    array.clear();
    ordered_json value;
    if (!parse_json_text(text, value))
        return false;
    array = json_array_to_dict_array(value);
    return true;
}

bool json_text_to_dict(const QString &text, TkqDict &dict)
{
    ordered_json value;
    if (!parse_json_text(text, value))
        return false;
    json_object_to_dict(value, dict);
    return true;
}

bool json_text_to_string_array(const QString &text, TkqStringArray &array)
{
    array.clear();
    ordered_json value;
    if (!parse_json_text(text, value) || !value.is_array())
        return false;
    // Elements of other kinds are skipped, so positions may shift: ["a",1,"b"] gives "a" and "b".
    for (const auto &element : value) {
        if (element.is_string())
            array.append(from_utf8(element.get_ref<const std::string &>()));
    }
    return true;
}

QString dict_array_to_packed_json(const TkqDictArray &array)
{
    return pack_text(dict_array_to_json_text(array));
}

bool packed_json_to_dict_array(const QString &text, TkqDictArray &array)
{
    array.clear();
    const QString json = unpack_text(text);
    // Even an empty array is packed from the text "[]", so an empty result can't come from
    // dict_array_to_packed_json and counts as a failure.
    if (json.isEmpty())
        return false;
    return json_text_to_dict_array(json, array);
}
