#pragma once
// Text files in other encodings, as other programs write them: made by Qt's
// encoders, not by the program's own.

#include <gtest/gtest.h>

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringEncoder>

inline QByteArray encoded_text(const QString &text, const char *encoding, bool bom)
{
    QStringEncoder encoder(encoding, bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    EXPECT_TRUE(encoder.isValid()) << encoding;
    return encoder.encode(text);
}
