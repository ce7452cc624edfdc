#pragma once
// The key/value store that settings and small pieces of state live in: the
// info table of the library database. The library's database registers
// itself here when it is created, so the core can reach the store without
// depending on the library. While no store is registered (no database yet,
// or it failed to open) every read yields its default and every save does
// nothing.

#include <QtCore/QString>

class TkqInfoStore
{
public:
    virtual ~TkqInfoStore() = default;

    // '' when the key is absent.
    virtual QString load_info(const QString &key) = 0;
    // def_val when the stored text is empty or absent.
    virtual QString load_info_def(const QString &key, const QString &def_val) = 0;
    // def_val when the key is absent, empty or not an integer.
    virtual int load_info_int(const QString &key, int def_val) = 0;
    // Every integer other than 0 is true; def_val as for load_info_int.
    virtual bool load_info_bool(const QString &key, bool def_val) = 0;

    virtual void save_info(const QString &key, const QString &value) = 0;
    // Decimal text.
    virtual void save_info(const QString &key, int value) = 0;
    // "1" or "0".
    virtual void save_info(const QString &key, bool value) = 0;
};

// The registered store, or null. Any thread.
TkqInfoStore *info_store();
void set_info_store(TkqInfoStore *store);
// Unregisters the store when it is the registered one.
void unset_info_store(TkqInfoStore *store);
