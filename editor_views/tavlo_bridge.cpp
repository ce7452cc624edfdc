#include "editor_views/tavlo_bridge.h"

#include "core/guid.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QUrl>

namespace {

QString tavlo_bridge_encode(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// A plus sign stays a plus: only percent escapes are decoded.
QString tavlo_bridge_decode(const QString &text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

} // namespace

// The folder must end in a slash, since the file name is added directly. The fresh id makes the
// address differ on each load.
QString build_tavlo_url(const TkqTavloUrlParts &parts)
{
    // Anything but exactly "zh" falls back to English.
    const QString locale = parts.lang == QLatin1String("zh") ? QStringLiteral("zh") : QStringLiteral("en");
    const QString file = QUrl::fromLocalFile(parts.folder + QStringLiteral("index.html")).toString(QUrl::FullyEncoded);
    return file + QStringLiteral("?theme=") + tavlo_bridge_encode(parts.theme) + QStringLiteral("&locale=") + locale +
           QStringLiteral("&user_name=") + tavlo_bridge_encode(parts.user_name) + QStringLiteral("&alpha=0&v=") +
           new_guid_text(true) + QStringLiteral("&platform=linux");
}

QString tavlo_js_string(const QString &text)
{
    // JSON does the escaping of quotes, backslashes and line breaks: the array ["a"] without its
    // brackets is "a", quotes included.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString tavlo_bootstrap_script(const QString &token, const QMap<QString, QString> &pictures)
{
    QJsonObject by_name;
    for (auto it = pictures.cbegin(); it != pictures.cend(); ++it)
        by_name.insert(it.key(), it.value());
    // The page keeps its key in its lasting storage: a hash, so that no
    // part of the token is written there.
    const QString key = token.isEmpty()
                            ? QString()
                            : QString::fromLatin1(QCryptographicHash::hash("nivra/idea-input:" + token.toUtf8(),
                                                                           QCryptographicHash::Sha256)
                                                      .toHex()
                                                      .left(32));
    // Both values go in with a single arg call, so a "%2" inside the first is not taken for a
    // placeholder.
    return QStringLiteral("window.nivraIdea = Object.freeze({user_key: %1, pictures: Object.freeze(%2)});")
        .arg(tavlo_js_string(key), QString::fromUtf8(QJsonDocument(by_name).toJson(QJsonDocument::Compact)));
}

TkqTavloBridge parse_tavlo_bridge(const QString &url)
{
    static const QString kInput = QStringLiteral("nivra://idea/?new_sheet_with_input=");
    static const QString kText = QStringLiteral("nivra://idea/?new_sheet_with_text=");
    static const QString kAI = QStringLiteral("nivra://idea/?new_sheet_with_ai=");
    static const QString kTypeMark = QStringLiteral("&type=");

    TkqTavloBridge bridge;
    if (url.startsWith(kInput)) {
        bridge.request = TkqTavloRequest::NewSheetWithInput;
        bridge.text = tavlo_bridge_decode(url.mid(kInput.size()));
    } else if (url.startsWith(kText)) {
        bridge.request = TkqTavloRequest::NewSheetWithText;
        bridge.text = tavlo_bridge_decode(url.mid(kText.size()));
    } else if (url.startsWith(kAI)) {
        bridge.request = TkqTavloRequest::NewSheetWithAI;
        const QString rest = url.mid(kAI.size());
        // Split before decoding: an ampersand in the text is still %26 here and cannot pass for
        // the mark. "t1%26&type=T" gives text "t1&" and type "T"; without a mark the type stays
        // empty.
        const qsizetype at = rest.indexOf(kTypeMark);
        bridge.text = tavlo_bridge_decode(at < 0 ? rest : rest.left(at));
        if (at >= 0)
            bridge.ai_type = tavlo_bridge_decode(rest.mid(at + kTypeMark.size()));
    } else if (url.startsWith(QLatin1String("nivra://idea/?type=reload")) ||
               url.startsWith(QLatin1String("nivra://idea/?type=refresh-error"))) {
        bridge.request = TkqTavloRequest::Reload;
    } else if (url == QLatin1String("nivra://idea/?type=show_input_dialog")) {
        bridge.request = TkqTavloRequest::ShowInputDialog;
    } else if (url == QLatin1String("nivra://idea/?type=close_input_dialog")) {
        bridge.request = TkqTavloRequest::CloseInputDialog;
    } else if (url == QLatin1String("nivra://idea/?type=get_templates")) {
        bridge.request = TkqTavloRequest::GetTemplates;
    } else if (url.startsWith(QLatin1String("nivra://"))) {
        bridge.request = TkqTavloRequest::Swallow;
    }
    return bridge;
}
