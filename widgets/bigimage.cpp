/*
 * Allocates the pixel memory itself once a picture fills at least one huge page, and gives the
 * QImage a cleanup function so the buffer lasts as long as any copy sharing it; every other case
 * ends in an ordinary QImage.
 */
#include "widgets/bigimage.h"

#include <cstdlib>
#include <limits>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace {
constexpr qsizetype kHugePage = qsizetype(2) << 20;

void freeBuffer(void *buffer)
{
    std::free(buffer);
}
} // namespace

QImage NewBigImage(const QSize &size, QImage::Format format)
{
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    // The row length below assumes whole bytes per pixel, so 1-bit formats go the ordinary way.
    if (size.width() > 0 && size.height() > 0 && depth >= 8 && depth % 8 == 0) {
        // Rows padded to 4 bytes, as QImage pads its own.
        const qint64 bytesPerLine = (qint64(size.width()) * depth / 8 + 3) & ~qint64(3);
        const qint64 bytes = bytesPerLine * size.height();
        if (bytes >= kHugePage && bytesPerLine <= std::numeric_limits<int>::max()
            && bytes <= std::numeric_limits<qsizetype>::max() - kHugePage) {
            // Rounded up to whole huge pages: 5 MB becomes 6 MB.
            const size_t length = size_t((bytes + kHugePage - 1) / kHugePage * kHugePage);
            void *buffer = nullptr;
            if (posix_memalign(&buffer, size_t(kHugePage), length) == 0) {
                madvise(buffer, length, MADV_HUGEPAGE); // a hint: without it the pages are just small
                QImage image(static_cast<uchar *>(buffer), size.width(), size.height(),
                             qsizetype(bytesPerLine), format, freeBuffer, buffer);
                // A null image has not taken the buffer over, so it is freed by hand.
                if (!image.isNull())
                    return image;
                std::free(buffer);
            }
        }
    }
#endif
    return QImage(size, format);
}
