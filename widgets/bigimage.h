#pragma once

#include <QImage>
#include <QSize>

// An image for a large off-screen picture (a chart's cached drawing at full
// screen size). Where the system offers transparent huge pages its memory is
// asked for in them: the first touch of a fresh 4 MB buffer then costs a
// couple of page faults instead of a thousand, which on a virtual machine is
// most of the time it takes to show such a picture for the first time.
// Small images, and systems without huge pages, get an ordinary QImage.
// A null image when memory runs out, as QImage(size, format) gives.
QImage NewBigImage(const QSize &size, QImage::Format format);
