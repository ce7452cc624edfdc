#pragma once
// TkqExportWordPress: publishes one document as a blog post. The HTML
// writer produces the post's body (no head or tail, no empty lines); every
// image is uploaded to the blog's media library during the walk and
// referenced by its remote address; at the end the featured image is
// uploaded and the post created. Runs synchronously on the caller's thread;
// afterwards post_succ() and post_url() hold the outcome.

#include "export/export_html.h"

class TkqExportWordPress : public TkqExportHTML
{
public:
    // url: the site address of the publishing account; categories: one name
    // per line; featured_image: a picture file, '' for none.
    TkqExportWordPress(const QString &url, const QString &username, const QString &password, const QString &title,
                       const QString &categories, const QString &featured_image, bool comment_open, bool draft);

    bool post_succ() const { return m_post_succ; }
    QString post_url() const { return m_post_url; }

    // The address of post post_id under the site address.
    static QString post_address(const QString &site_url, int post_id, bool draft);
    // The HTML without "<p></p>" in any letter case.
    static QString remove_empty_paragraphs(const QString &html);

protected:
    // Uploads one picture through a client made for m_url.
    virtual bool upload(const QString &filename, const QString &original_name, QString &url, QString &media_id,
                        int &width, int &height);

    QString document_head() override { return QString(); }
    QString document_tail() override { return QString(); }
    bool never_empty_lines() override { return true; }
    bool notify_delegate() override { return true; }
    void begin_export() override;
    // A paragraph without a class opens as a plain "<p>", so one left empty
    // (a picture that could not be uploaded) is dropped as "<p></p>".
    void begin_paragraph(const QString &prev_kind, const QString &line, const QString &prev_text,
                         const QString &prev_prev_kind, bool only_images, bool has_image, bool has_table) override;
    bool accept_line(int index, const QString &line, const QString &text, const QString &kind, const QString &prev_kind,
                     int level, int number, int prev_level) override;
    QString image_src(const QString &path, const QString &name) override;
    QString image_class_attr(const QString &kind, int level, int width, int height, bool first, bool last,
                             bool after_image) override;
    void output_html(const QString &html, const QString &filename) override;

    QString m_url;
    QString m_username;
    QString m_password;
    // HTML-escaped, as it is sent.
    QString m_title;
    QString m_cates;
    QString m_featured_image;
    bool m_draft = false;
    bool m_comment_open = false;
    QString m_post_url;
    bool m_post_succ = false;
    bool m_is_first_para = true;

private:
    // The title as typed: the title line is compared with it.
    QString m_plain_title;
    // The media id of the image being written.
    QString m_image_media_id;
};
