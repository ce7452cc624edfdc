#pragma once
// Images that a write request of the local service uploads as Base64: each
// entry is checked and decoded completely (PNG chunk checksums, truncation,
// JPEG segments, dimensions) before anything is stored, then installed in
// the attachment store under a new key, and removed again when the write
// fails later.
//
// Image data comes from outside: nothing about it is trusted until its
// dimensions have been checked, and decoding keeps no pixels (one reused
// row buffer). The validation is pure computation and safe on any thread;
// install and rollback touch the attachment store.

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <vector>

inline constexpr int kServiceMaxImages = 4;
inline constexpr qsizetype kServiceMaxBase64Chars = 11184812;
inline constexpr int64_t kServiceMaxImageBytes = 8388608;
inline constexpr int kServiceMinImageBytes = 24;
inline constexpr int64_t kServiceMaxImageSide = 8192;
inline constexpr int64_t kServiceMaxImagePixels = 16777216;
inline constexpr qsizetype kServiceMaxImageIdChars = 64;
inline constexpr qsizetype kServiceMaxImageNameChars = 128;

struct TkqServiceImage {
    QString upload_id;
    // 32 lower-case hexadecimal digits and the detected extension.
    QString key;
    // The display name, its extension forced to the detected one.
    QString name;
    // ".png" or ".jpg".
    QString extension;
    // '' until installed, and again after rollback.
    QString installed_path;
    QByteArray bytes;
};

class TkqServiceImages
{
public:
    // Validates and decodes every entry of a JSON array (null: none);
    // raises EkqServiceError (400) on the first invalid one.
    explicit TkqServiceImages(const nlohmann::ordered_json &values);

    // "nivra-upload:" + upload id -> KEY?NAME for every image.
    void add_references(QHash<QString, QString> &refs) const;
    // Raises "unused_image" for the first image the Markdown did not use.
    void check_used(const QHash<QString, bool> &used) const;
    // Writes every image into the attachment store; raises what the store
    // raises (installed files stay recorded for rollback).
    void install();
    // Deletes every installed file.
    void rollback();
    // {"upload_id", "id", "name"} per image, in request order.
    nlohmann::ordered_json result_attachments() const;

    const std::vector<std::unique_ptr<TkqServiceImage>> &images() const { return m_images; }
    int64_t total_bytes() const { return m_total_bytes; }

private:
    std::vector<std::unique_ptr<TkqServiceImage>> m_images;
    int64_t m_total_bytes = 0;
};

// The checks of one decoded image, for tests and the fuzz target: the
// extension (".png", ".jpg") or raises the image's service error with the
// given entry index and upload id.
QString validate_service_image_bytes(const QByteArray &bytes, int index, const QString &upload_id);
