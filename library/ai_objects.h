#pragma once
// The AI objects of sheet text: "![ait:" (an AI request at work) and "![aic:"
// (an AI result awaiting confirmation). Each carries the key of its AI
// request and the request's message list ("role" and "content") as packed
// JSON. The AI assistant owns the requests; this is only their form in the
// text.

#include "core/arrays.h"

#include <QtCore/QString>

// The whole object run. kind is OBJECT_AI_THINKING or OBJECT_AI_CONFIRM; the
// key must hold neither "?" nor "]". Any other kind gives an empty text.
QString ai_object_markup(int kind, const QString &key, const TkqDictArray &messages);

// The message list of an AI object's context. False, with an empty list,
// when the context does not unpack to JSON; JSON other than an array gives
// an empty list.
bool ai_object_messages(const QString &context, TkqDictArray &messages);
