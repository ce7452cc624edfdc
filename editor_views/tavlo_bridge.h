#pragma once
// The idea page's addresses, without the browser: the address the page is
// loaded from, the script that hands it what stays out of that address, and
// the reading of the bridge addresses the page navigates to.

#include <QtCore/QMap>
#include <QtCore/QString>

// What the page's address carries. folder: the view's private folder with
// the unpacked page, ending in "/"; lang: the UI texts' "lang".
struct TkqTavloUrlParts {
    QString folder;
    QString lang;
    QString user_name;
    QString theme;
};

// "file://<folder>index.html?theme=…&locale=en|zh&user_name=…&alpha=0&v=…&platform=linux".
// v is a new GUID each time, so no load is served from a cache. The
// session token is never part of it: see tavlo_bootstrap_script.
QString build_tavlo_url(const TkqTavloUrlParts &parts);

// The script run in the page before its own: "window.nivraIdea", a frozen
// object holding the user's key for the stored input (32 hexadecimal digits
// of a hash of the session token, none of the token itself) and the page's pictures
// as data addresses by file name (the page may read no file, its own
// folder's included).
QString tavlo_bootstrap_script(const QString &token, const QMap<QString, QString> &pictures = {});

// The text as a JavaScript string literal.
QString tavlo_js_string(const QString &text);

// What a navigation of the page asks for.
enum class TkqTavloRequest {
    Proceed, // not a bridge address: the navigation goes on
    Swallow, // a bridge address asking for nothing
    NewSheetWithInput,
    NewSheetWithText,
    NewSheetWithAI,
    Reload,
    ShowInputDialog,
    CloseInputDialog,
    // The page asks for its AI templates; the program fetches them, since
    // the cloud API answers no cross-origin requests.
    GetTemplates,
};

struct TkqTavloBridge {
    TkqTavloRequest request = TkqTavloRequest::Proceed;
    QString text;    // decoded
    QString ai_type; // decoded; NewSheetWithAI only
};

// Reads a navigation's address in its encoded form. Prefixes are compared
// case-sensitively; the AI request is split at the first "&type=" before
// either part is decoded, so a "&type=" the user typed stays in the text.
TkqTavloBridge parse_tavlo_bridge(const QString &encoded_url);
