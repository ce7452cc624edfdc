#pragma once
// The real attachment store over a fresh data folder and database, with its
// private work folder inside a temporary runtime folder, so nothing of the
// user's own folders is touched.

#include "core/options.h"
#include "library/attachments.h"
#include "library/tests/library_fixture.h"

#include <QtCore/QTemporaryDir>

class AttachmentStoreTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        m_saved_runtime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        init_option();
        option().set_add_image_type(1);
    }
    void TearDown() override
    {
        finalize_attachments();
        free_option();
        if (m_saved_runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_saved_runtime);
        LibraryTest::TearDown();
    }

    // Imports a file; the key, or '' when refused.
    static QString import(const QString &file, bool force_original = false, bool can_show_msg = false)
    {
        QString key, original;
        int w = 0, h = 0;
        return attachments().add_image(file, can_show_msg, force_original, key, original, w, h) ? key : QString();
    }

    QTemporaryDir m_runtime;
    QByteArray m_saved_runtime;
};
