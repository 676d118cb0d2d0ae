/*
 * Fills a bar one step per clock tick and accepts the dialog when the bar is full. Showing the
 * window starts the ticks, and until the last one reject() and closeEvent() refuse to close it.
 */
#include "Unit3.h"

#include "ecu/clock.h"

#include <QCloseEvent>
#include <QProgressBar>
#include <QVBoxLayout>

TForm3::TForm3(QWidget *parent) : TForm3(Clock::system(), parent) {}

TForm3::TForm3(Clock &clock, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Form3"));
    // A title bar without any button: there is nothing to close by hand.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    p = new QProgressBar(this);
    p->setObjectName(QStringLiteral("p"));
    p->setRange(0, kTicks);
    p->setTextVisible(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(p);
    setFixedSize(405, 43);

    Timer1 = new ClockTimer(clock, this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kTickMs);
    connect(Timer1, &ClockTimer::timeout, this, [this] { Timer1Timer(); });
    FormCreate();
}

void TForm3::FormCreate()
{
    p->setValue(0);
    setWindowTitle(QString());
}

void TForm3::FormShow()
{
    Timer1->start();
}

void TForm3::Timer1Timer()
{
    ++m_ticks;
    p->setValue(p->value() + 1);
    // With kTicks at 10 the test is value > 9, so it first holds on the tenth tick, with the bar
    // full.
    if (p->value() > kTicks - 1) {
        Timer1->stop();
        m_done = true;
        accept();
    }
}

void TForm3::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TForm3::reject()
{
    // QDialog turns Escape into reject(), so before the last tick the key does nothing.
    if (m_done)
        QDialog::reject();
}

void TForm3::closeEvent(QCloseEvent *event)
{
    if (!m_done)
        event->ignore();
}
