#pragma once
// The picture control of the sheet editor: a picture at one of the display
// sizes, or a label ("IMG", "Invalid IMG"), with its loading, uploading and
// waiting looks, and the box arithmetic that sizes it.

#include "editor/attachment_item.h"
#include "editor/editor_delegate.h"

#include <QtCore/QPointer>
#include <QtCore/QSize>

// The box a picture of source size (w, h) gets in the available width a at
// a display size ("small", "medium", "medium+", "large"), at most max_h
// high, for a screen of ppi dots per inch. Pure arithmetic.
QSize image_box_size(int a, const QString &size, int max_h, int w, int h, int ppi);

class TkqImageItem : public TkqAttachmentItem
{
    Q_OBJECT

public:
    TkqImageItem(const TkqAttachmentItemStyle &style, QWidget *parent = nullptr, QWidget *form = nullptr);

    int original_w() const { return m_original_w; }
    int original_h() const { return m_original_h; }
    int preview_w() const { return m_preview_w; }
    int preview_h() const { return m_preview_h; }
    void set_preview_size(int w, int h)
    {
        m_preview_w = w;
        m_preview_h = h;
    }
    QString original_name() const { return m_original_name; }
    int status() const { return m_status; }
    void set_status(int status);
    // The display size name; empty means the option's. (Not size(): that
    // stays the widget's.)
    QString size_name() const { return m_size; }
    void set_size(const QString &size);
    QString show_size() const; // size, or the option when it names none
    bool empty_image() const { return m_image.isNull(); }
    const QImage &image() const { return m_image; }
    // A null picture empties the control.
    void set_image(const QImage &image);
    // The source size boxes are computed from: the picture's, else the
    // preview's when both are known, else the original's.
    QSize source_size() const;

    QString get_text() const override;
    bool shown_as_tag() const override;
    // A picture in a table cell always shows as a label.
    void set_in_cell(bool on) { m_in_cell = on; }
    bool missing() const override { return m_status == IMAGE_STATUS_MISSING; }
    // Label form: the size "tag" or a missing picture.
    bool label_form() const { return shown_as_tag() || missing(); }

    // Applies a picture the loading thread fetched (main thread only); a
    // control that is gone by then drops it.
    static void deliver_loaded(const QPointer<TkqImageItem> &control, const QImage &picture, int status);

protected:
    void render_buffers() override;

private:
    int m_original_w = 0;
    int m_original_h = 0;
    int m_preview_w = 0;
    int m_preview_h = 0;
    int m_status = IMAGE_STATUS_READY;
    QString m_original_name;
    QString m_size;
    QImage m_image;
    bool m_in_cell = false;
};
