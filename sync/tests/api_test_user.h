#pragma once
// What the endpoint tests share: a signed-in user they set by hand, and
// values turned into text for comparing.

#include "core/user_mgr.h"

#include <string>

class ApiTestUser final : public IkqUserMgr
{
public:
    bool signed_in() const override { return !m_token.isEmpty(); }
    QString token() const override { return m_token; }
    QString user_id() const override { return m_user_id; }
    QString device_uuid() const override { return m_device; }
    QString lock_password_md5() const override { return m_lock_md5; }

    QString m_token;
    QString m_user_id;
    QString m_device;
    QString m_lock_md5;
};

inline std::string text(const QString &value)
{
    return value.toStdString();
}

inline std::string flag(bool value)
{
    return value ? "1" : "0";
}
