/*
 * Waits for a window's first paint event with an event filter, then starts a single-shot timer
 * that runs the callback and deletes the watcher.
 */
#include "ui/platform/firstpaint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace FirstPaint {
namespace {

class Watch : public QObject
{
public:
    // As a child of the window the watcher is destroyed with it, which also cancels a timer still
    // pending.
    Watch(QWidget *window, int delayMs, std::function<void()> then)
        : QObject(window)
        , m_window(window)
        , m_delayMs(delayMs)
        , m_then(std::move(then))
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            m_window->removeEventFilter(this);
            QTimer::singleShot(m_delayMs, this, [this] {
                m_then();
                deleteLater();
            });
        }
        // The event is only observed; the window still paints itself.
        return false;
    }

private:
    QWidget *m_window;
    int m_delayMs;
    std::function<void()> m_then;
    bool m_seen = false;
};

} // namespace

void After(QWidget *window, int delayMs, std::function<void()> then)
{
    // A null window or an empty callback is ignored. The window owns the new object.
    if (window && then)
        new Watch(window, delayMs, std::move(then));
}

} // namespace FirstPaint
