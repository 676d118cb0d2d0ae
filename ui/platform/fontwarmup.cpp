#include "ui/platform/fontwarmup.h"

#include "ui/platform/firstpaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <iterator>
#include <memory>

namespace FontWarmup {
namespace {

// One sample per script the language tables use beyond Latin.
const QString kSamples[] = {
    QStringLiteral("ภาษาไทย กำลังเชื่อมต่อ"),   // Thai
    QStringLiteral("العربية الاتصال بالوحدة"),  // Arabic
    QStringLiteral("فارسی گچپژ ی ک"),           // Farsi letters beyond Arabic
    QStringLiteral("Русский Подключение"),      // Cyrillic
    QStringLiteral("Türkçe ĞğİıŞş Deutsch ÄÖÜß"),
};

constexpr int kAfterPaintMs = 300; // let the first frames and the link set-up go first

QList<QFont> fontsOf(const QWidget *window)
{
    QFont plain = window->font();
    QFont bold = plain;
    bold.setBold(true);
    QFont button = bold;
    button.setPixelSize(16);
    return {plain, bold, button};
}

void shape(const QFont &font, const QString &text)
{
    const QFontMetrics fm(font);
    volatile int width = fm.horizontalAdvance(text);
    // Laid out as labels and menus do (line breaks, mnemonics): the first
    // Thai text to break loads the word-break dictionary.
    width = fm.boundingRect(QRect(0, 0, 200, 400), Qt::TextWordWrap | Qt::TextShowMnemonic, text).width();
    (void)width;
}

class Warmer : public QObject
{
public:
    explicit Warmer(QWidget *window)
        : QObject(window)
        , m_window(window)
    {
    }

    void startWorker()
    {
        const QList<QFont> fonts = fontsOf(m_window);
        QPointer<Warmer> self(this);
        // Finding and opening the fallback fonts is shared by all threads.
        QThreadPool::globalInstance()->start([fonts, self] {
            for (const QFont &f : fonts)
                for (const QString &sample : kSamples)
                    shape(f, sample);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [self] {
                    if (self)
                        self->warmNext(0);
                },
                Qt::QueuedConnection);
        });
    }

    // The UI thread's own font engines, one sample per idle slot.
    void warmNext(int step)
    {
        const QList<QFont> fonts = fontsOf(m_window);
        const int samples = int(std::size(kSamples));
        if (step >= samples * int(fonts.size())) {
            deleteLater();
            return;
        }
        shape(fonts[step / samples], kSamples[step % samples]);
        QTimer::singleShot(0, this, [this, step] { warmNext(step + 1); });
    }

    QWidget *m_window;
};

} // namespace

void BeforeShow(QWidget *window)
{
    QSet<QString> seen;
    const QString sample = QStringLiteral("0123456789 mS bar °C RPM Petrol Gas");
    auto load = [&](const QFont &font) {
        if (seen.contains(font.key()))
            return;
        seen.insert(font.key());
        volatile int width = QFontMetrics(font).horizontalAdvance(sample);
        (void)width;
    };
    load(window->font());
    for (const QWidget *w : window->findChildren<QWidget *>())
        load(w->font());
}

void AfterFirstPaint(QWidget *window)
{
    FirstPaint::After(window, kAfterPaintMs, [window] { (new Warmer(window))->startWorker(); });
}

} // namespace FontWarmup
