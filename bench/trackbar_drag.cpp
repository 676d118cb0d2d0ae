// Measures a full-range drag of the upper tank threshold (TrackBar1, 1 ->
// 1022) with the window linked to the simulated ECU over a pseudo-terminal.
// The ECU side drains the line at the speed of the real one (19200 baud,
// 1920 bytes/s), so whatever the window writes faster piles up in front of
// it. Reported per drag speed:
//   - frames sent (one per position the bar takes),
//   - the largest backlog, bytes written by the window but not yet through
//     the 19200-baud line (in frames of 10 bytes),
//   - the largest gap between two ticks of a 5 ms heartbeat timer (how long
//     the window stopped handling events),
//   - how long after the release the ECU had the final position.
//
//   trackbar_drag [MOUSE_HZ]     (default 125, a fast mouse's report rate)

#include "sim/ecusimulator.h"
#include "ui/window/Unit1.h"
#include "ui/controls/pagecontrol.h"

#include "ecu/byteport.h"
#include "ecu/ecuclass_k8.h"
#include "ecu/serialbyteport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QSlider>
#include <QSocketNotifier>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

#ifdef Q_OS_UNIX
#include "bench/benchpty.h"

#include <unistd.h>

namespace {

constexpr int kLineBytesPerSecond = 1920; // 19200 baud, 8N1
constexpr int kFrameBytes = 10;           // 00 F0 05 13 hi-lo lo-lo lo-hi cs cs
constexpr int kHeartbeatMs = 5;

// Counts what the window hands to the serial port.
class CountingPort : public BytePort {
public:
    explicit CountingPort(qint64 &written) : m_written(written) {}
    void setPortName(const QString &name) override { m_port.setPortName(name); }
    QString portName() const override { return m_port.portName(); }
    bool open() override
    {
        m_port.onDataAvailable = onDataAvailable;
        return m_port.open();
    }
    void close() override { m_port.close(); }
    bool isOpen() const override { return m_port.isOpen(); }
    bool write(const std::uint8_t *data, std::size_t count) override
    {
        m_written += static_cast<qint64>(count);
        return m_port.write(data, count);
    }
    bool takeByte(std::uint8_t &b) override { return m_port.takeByte(b); }
    void flushInput() override { m_port.flushInput(); }
    void flushOutput() override { m_port.flushOutput(); }

private:
    SerialBytePort m_port;
    qint64 &m_written;
};

QPoint handleCentre(QSlider *s)
{
    QStyleOptionSlider opt;
    opt.initFrom(s);
    opt.orientation = s->orientation();
    opt.minimum = s->minimum();
    opt.maximum = s->maximum();
    opt.sliderPosition = s->sliderPosition();
    opt.sliderValue = s->value();
    opt.subControls = QStyle::SC_All;
    return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s).center();
}

void sendMouse(QSlider *s, QEvent::Type type, QPoint at, Qt::MouseButtons held)
{
    QMouseEvent e(type, at, s->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(s, &e);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int mouseHz = argc > 1 ? std::clamp(atoi(argv[1]), 10, 1000) : 125;

    QString slave;
    const int master = OpenRawPty(&slave);
    if (master < 0) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }

    QElapsedTimer clock;
    clock.start();
    EcuSimulator sim;
    sim.setSeed(7);
    sim.onTransmit = [&](const QByteArray &bytes) {
        WriteAll(master, bytes);
    };
    qint64 lastTankHighAtMs = -1;
    int lastTankHigh = -1;
    sim.onCommand = [&](const QByteArray &payload) {
        if (payload.size() >= 5 && payload.at(0) == 13) {
            lastTankHigh = static_cast<std::uint8_t>(payload[1]) | (static_cast<std::uint8_t>(payload[2]) << 8);
            lastTankHighAtMs = clock.elapsed();
        }
    };
    // The line: take at most 1920 bytes a second from the window.
    qint64 lineRead = 0;  // since the line last ran idle
    qint64 lineTotal = 0; // since the start
    qint64 lineStartMs = clock.elapsed();
    QTimer line;
    line.setInterval(2);
    QObject::connect(&line, &QTimer::timeout, [&] {
        const qint64 allowed = (clock.elapsed() - lineStartMs) * kLineBytesPerSecond / 1000 - lineRead;
        if (allowed <= 0)
            return;
        char buf[256];
        const ssize_t n = ::read(master, buf, static_cast<size_t>(std::min<qint64>(allowed, sizeof buf)));
        if (n > 0) {
            lineRead += n;
            lineTotal += n;
            sim.receiveFromPc(QByteArray(buf, static_cast<int>(n)));
        } else {
            // An idle line does not save up capacity for later.
            lineStartMs = clock.elapsed();
            lineRead = 0;
        }
    });
    line.start();
    sim.start();

    qint64 written = 0;
    TForm1::Options options;
    options.iniPath = QStringLiteral("/tmp/pellamor-trackbar.ini");
    options.portOverride = slave;
    options.portLister = [] { return QStringList(); };
    options.devicePortFactory = [&] { return std::make_unique<CountingPort>(written); };
    TForm1 window(options);
    window.show();
    window.tab1->setCurrentWidget(window.tabsensors);
    QSlider *bar = window.TrackBar1;

    // Heartbeat: the longest time the window did not get round to a 5 ms timer.
    qint64 lastBeat = clock.elapsed();
    qint64 worstGap = 0;
    qint64 worstBacklog = 0; // bytes written but not yet through the line
    QTimer heartbeat;
    heartbeat.setInterval(kHeartbeatMs);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worstGap = std::max(worstGap, now - lastBeat);
        lastBeat = now;
        worstBacklog = std::max(worstBacklog, written - lineTotal);
    });

    // Wait for the link, then drag at three speeds.
    const QList<int> dragMs = {250, 1000, 3000};
    int run = -1;
    int step = 0, steps = 0;
    int x0 = 0, x1 = 0, y = 0;
    qint64 writtenAtStart = 0, releasedAtMs = 0;
    bool forward = true;
    QTimer mouse;
    mouse.setInterval(1000 / mouseHz);
    QTimer settle;
    settle.setSingleShot(true);

    std::function<void()> startRun = [&] {
        ++run;
        if (run >= dragMs.size()) {
            app.quit();
            return;
        }
        // Start from the end the last drag left the bar at.
        forward = bar->value() < (bar->minimum() + bar->maximum()) / 2;
        const QPoint h = handleCentre(bar);
        y = h.y();
        x0 = h.x();
        x1 = forward ? bar->width() + 20 : -20; // past the end: the bar stops at its limit
        steps = std::max(1, dragMs[run] * mouseHz / 1000);
        step = 0;
        writtenAtStart = written;
        worstGap = 0;
        worstBacklog = 0;
        lastBeat = clock.elapsed();
        sendMouse(bar, QEvent::MouseButtonPress, {x0, y}, Qt::LeftButton);
        mouse.start();
    };
    QObject::connect(&mouse, &QTimer::timeout, [&] {
        ++step;
        const int x = x0 + (x1 - x0) * step / steps;
        sendMouse(bar, QEvent::MouseMove, {x, y}, Qt::LeftButton);
        if (step >= steps) {
            mouse.stop();
            sendMouse(bar, QEvent::MouseButtonRelease, {x, y}, Qt::NoButton);
            releasedAtMs = clock.elapsed();
            settle.start(3000);
        }
    });
    QObject::connect(&settle, &QTimer::timeout, [&] {
        const qint64 frames = (written - writtenAtStart) / kFrameBytes;
        const double tailMs = lastTankHighAtMs >= releasedAtMs ? double(lastTankHighAtMs - releasedAtMs) : 0.0;
        std::printf("drag %4d ms at %d Hz: %4lld frames, bar %s at %d, ECU got %d; worst backlog %lld bytes "
                    "(%.1f frames), worst UI gap %lld ms, last frame through the line %.0f ms after release\n",
                    dragMs[run], mouseHz, static_cast<long long>(frames), forward ? "up" : "down", bar->value(),
                    lastTankHigh, static_cast<long long>(worstBacklog), double(worstBacklog) / kFrameBytes,
                    static_cast<long long>(worstGap), tailMs);
        std::fflush(stdout);
        startRun();
    });

    QTimer waitLink;
    waitLink.setInterval(100);
    QObject::connect(&waitLink, &QTimer::timeout, [&] {
        if (!window.Ecu->IsLinkUp() || clock.elapsed() < 4000)
            return;
        waitLink.stop();
        heartbeat.start();
        startRun();
    });
    waitLink.start();
    QTimer::singleShot(60000, &app, [&] {
        std::fprintf(stderr, "timed out (link up: %d)\n", window.Ecu->IsLinkUp());
        app.exit(1);
    });
    const int rc = app.exec();
    ::close(master);
    return rc;
}
#else
int main()
{
    std::fprintf(stderr, "needs pseudo-terminals\n");
    return 1;
}
#endif
