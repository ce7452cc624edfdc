/*
 * Computes the box a picture gets at a display size and paints the control into two cached images,
 * the normal look in m_buf and the selected one in m_sel_buf. Changing the status, size or picture
 * calls free_buffers, because the painted look depends on each of them; render_buffers paints from
 * the state it finds. A loaded picture enters through deliver_loaded on the main thread, which
 * hands it to set_status and set_image.
 */
#include "editor/image_item.h"

#include "core/display_utils.h"
#include "core/lang_res.h"
#include "core/options.h"
#include "ui/colors.h"
#include "ui/images.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

QColor image_qcolor(TColor c)
{
    return tcolor_to_qcolor(c);
}

} // namespace

QSize image_box_size(int a, const QString &size, int max_h, int w, int h, int ppi)
{
    const int min_w = scale_by_ppi(80, ppi);
    int limit = max_h;
    if (size == QLatin1String("medium")) {
        // With an unscaled ppi, a = 900 gives 900 / 3 - 4 = 296, so a 1200 x 800 picture gets 296
        // x 197. Below a = 180 the floor of 56 takes over.
        a = std::max(scale_by_ppi(56, ppi), a / 3 - scale_by_ppi(4, ppi));
        limit = scale_by_ppi(600, ppi);
    } else if (size == QLatin1String("medium+")) {
        // The mean of the two widths: 296 and 897 give 596 for the same picture. The recursion is
        // one level deep, as both names take other branches, and limit stays max_h here.
        a = (image_box_size(a, QStringLiteral("medium"), max_h, w, h, ppi).width() +
             image_box_size(a, QStringLiteral("large"), max_h, w, h, ppi).width()) /
            2;
    } else {
        a -= scale_by_ppi(3, ppi);
    }
    int width, height;
    // Here a bounds the longer side: 800 x 1200 at a = 296 becomes 197 x 296. "large" and
    // "medium+" fit portraits by width instead and leave the height to limit.
    if (h > w && size != QLatin1String("large") && size != QLatin1String("medium+")) {
        height = h <= 0 ? a : std::min(a, h);
        width = h <= 0 ? height : int(qint64(height) * w / h);
    } else {
        // A source of 0 x 0 gets a square of side a, its height still cut to limit. The products
        // below are taken in 64 bits so that large sizes don't overflow.
        width = w <= 0 ? a : std::min(a, w);
        height = w <= 0 ? width : int(std::min<qint64>(qint64(width) * h / w, limit));
    }
    // Keeps long thin pictures visible: 100 x 1000 at "medium" comes out 29 wide, so it is widened
    // to 80 and its height becomes min(800, 600). Sources narrower than the minimum are not
    // enlarged.
    if (width < min_w && w >= min_w) {
        width = min_w;
        height = int(std::min<qint64>(qint64(min_w) * h / w, limit));
    }
    // The portrait branch has not applied limit yet.
    height = std::min(height, limit);
    return QSize(width, height);
}

TkqImageItem::TkqImageItem(const TkqAttachmentItemStyle &style, QWidget *parent, QWidget *form)
    : TkqAttachmentItem(OBJECT_IMAGE, style, parent, form), m_original_w(style.w), m_original_h(style.h),
      m_original_name(style.original_name), m_size(style.show_size)
{
}

void TkqImageItem::set_status(int status)
{
    m_status = status;
    free_buffers();
    update();
}

void TkqImageItem::set_size(const QString &size)
{
    m_size = size;
    free_buffers();
}

QString TkqImageItem::show_size() const
{
    return m_size.isEmpty() ? option().show_image_size() : m_size;
}

bool TkqImageItem::shown_as_tag() const
{
    return m_in_cell || show_size() == QLatin1String("tag");
}

void TkqImageItem::set_image(const QImage &image)
{
    // Converted once on arrival, because QPainter draws premultiplied ARGB quickly and the picture
    // may be painted many times.
    m_image = image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    free_buffers();
    update();
}

QSize TkqImageItem::source_size() const
{
    if (!m_image.isNull())
        return m_image.size();
    if (m_preview_w != 0 && m_preview_h != 0)
        return QSize(m_preview_w, m_preview_h);
    return QSize(m_original_w, m_original_h);
}

QString TkqImageItem::get_text() const
{
    // Writes m_size, not show_size(): an empty size stays empty in the markup, so the picture goes
    // on following the option.
    return image_markup(m_style.key, m_original_name, m_original_w, m_original_h, m_size);
}

void TkqImageItem::deliver_loaded(const QPointer<TkqImageItem> &control, const QImage &picture, int status)
{
    // Runs on the main thread from the loader's queued answer; a control
    // that is gone by then never sees the picture, which is freed here.
    if (!control)
        return;
    // The status is applied even without a picture, and a null picture leaves the one already
    // shown in place.
    control->set_status(status);
    if (!picture.isNull())
        control->set_image(picture);
}

void TkqImageItem::render_buffers()
{
    const int W = width(), H = height();
    const bool label = label_form();
    qreal r = scalef(12);
    if (label)
        r = scalef(0.24f * float(H));
    const int e = scale(1), f = scale(2);
    // The half pixel puts the one-pixel border on pixel centres, which keeps its straight edges
    // sharp under antialiasing.
    const QRectF frame(e + 0.5, e + 0.5, W - e - f - 1, H - e - 1);
    QPainterPath frame_path;

    if (!label && m_image.isNull()) {
        // Still loading: a plain box, with the cloud while it downloads.
        m_buf = new_buffer();
        QPainter p(&m_buf);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(image_qcolor(colors().editor_list_hover_background()));
        const qreal rr = std::trunc(r);
        p.drawRoundedRect(QRectF(e, 0, W - e - f - e, H), rr, rr);
        if (m_status == IMAGE_STATUS_DOWNLOADING) {
            const QString name =
                colors().is_dark() ? QStringLiteral("clouddownload_w") : QStringLiteral("clouddownload");
            const QPixmap icon = TkqImages::load_image(name, m_form, true);
            if (!icon.isNull()) {
                // Painter coordinates are logical, so a high-density icon is centred by its
                // device-independent size, not its pixel count.
                const QSizeF is = icon.deviceIndependentSize();
                p.drawPixmap(QPointF((W - is.width()) / 2, (H - is.height()) / 2), icon);
            }
        }
        m_sel_buf = QImage();
        return;
    }

    m_buf = new_buffer();
    {
        // This painter must end with the inner scope: m_buf is copied and then painted again
        // below, and an image takes one painter at a time.
        QPainter p(&m_buf);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (label) {
            p.setPen(image_qcolor(colors().editor_image_flag_border()));
            p.setBrush(image_qcolor(colors().editor_image_flag_background()));
            p.drawRoundedRect(frame, r, r);
            p.setFont(font());
            p.setPen(image_qcolor(colors().editor_image_flag_text()));
            const QString text =
                lang_res().get(missing() ? QStringLiteral("flag_invalid_img") : QStringLiteral("flag_img"));
            draw_control_text(p, QRect(0, e, W, H - e), text);
        } else {
            const QString size = show_size();
            // Corners of radius r would round away a picture no wider than 2 * r, so it keeps
            // square ones.
            if ((size == QLatin1String("medium") || size == QLatin1String("large")) && 2 * r >= m_image.width())
                r = 0;
            const int frame_w = W - e - f - 1, frame_h = H - e - 1;
            QRect target(e, e, W - e - f, H - e);
            // A picture smaller than the frame is centred at its own size, not stretched: frame_w
            // 196 and a width of 100 give left 48. setLeft keeps the right edge and so changes the
            // width, which is why setWidth follows.
            if (frame_w > m_image.width()) {
                target.setLeft(round_half_even((frame_w - m_image.width()) / 2.0));
                target.setWidth(m_image.width());
            }
            if (frame_h > m_image.height()) {
                target.setTop(round_half_even((frame_h - m_image.height()) / 2.0));
                target.setHeight(m_image.height());
            }
            p.drawImage(target, m_image);
            if (m_status == IMAGE_STATUS_UPLOADING || m_status == IMAGE_STATUS_UPLOAD_FAILED) {
                const QString name = m_status == IMAGE_STATUS_UPLOADING ? QStringLiteral("img_upload")
                                                                        : QStringLiteral("img_upload_wait");
                QPixmap icon = TkqImages::load_image(name, m_form, true);
                // A narrow picture takes the plain icon.
                if (!icon.isNull() && W < 3 * icon.width())
                    icon = TkqImages::load_image_for_ppi(name, 96, false);
                if (!icon.isNull()) {
                    const QSizeF is = icon.deviceIndependentSize();
                    p.setPen(Qt::NoPen);
                    p.setBrush(QColor(0, 0, 0, 64));
                    p.drawRoundedRect(QRectF(W - is.width() - scale(3) - 1, 0, is.width() + e, is.height() + e), r, r);
                    p.drawPixmap(QPointF(W - is.width() - f - 1, 0), icon);
                }
            }
            // The corners outside the rounded frame take the ground colour.
            QPainterPath outside;
            // Painted after the picture and the icon, so that whatever either put outside the
            // rounded frame is covered too.
            outside.addRect(QRectF(0, 0, W, H));
            QPainterPath inside;
            inside.addRoundedRect(frame, r, r);
            p.setPen(Qt::NoPen);
            p.setBrush(m_color);
            p.drawPath(outside.subtracted(inside));
        }
    }
    // Copied before any border is drawn: both looks share the picture and differ in the frame
    // alone.
    m_sel_buf = m_buf.copy();
    QPainter p(&m_buf);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(image_qcolor(colors().editor_flag()), 1));
    p.drawRoundedRect(frame, r, r);
    QPainter s(&m_sel_buf);
    s.setRenderHint(QPainter::Antialiasing);
    s.setBrush(Qt::NoBrush);
    s.setPen(QPen(image_qcolor(colors().editor_image_selected_border()), scalef(2)));
    s.drawRoundedRect(frame, r, r);
}

#include "moc_image_item.cpp"
