// Measures, on a real pseudo-terminal, the time from the last byte of a
// live-data frame leaving the ECU side to the main window painting the
// lambda voltage it carries (graph page read-out, which changes with nearly
// every frame since the sensor swings all the time). The ECU side is
// the simulated ECU in this process, writing to the pty master; the window
// reads the slave through QSerialPort as it would a USB adapter.
//
//   live_latency [SECONDS]     (default 20) -> median, p95, p99, max in ms

#include "sim/ecusimulator.h"
#include "ui/window/Unit1.h"
#include "ui/controls/pagecontrol.h"

#include "ecu/ecuclass_k8.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <deque>

#ifdef Q_OS_UNIX
#include "bench/benchpty.h"

#include <unistd.h>

namespace {

struct SentFrame {
    qint64 atNs;
    int lambda; // sensor counts
};

class PaintProbe : public QObject {
public:
    QLabel *label = nullptr;
    std::function<void()> onPaint;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o == label && e->type() == QEvent::Paint && onPaint)
            onPaint();
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, atoi(argv[1])) : 20;

    QString slave;
    const int master = OpenRawPty(&slave);
    if (master < 0) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }

    QElapsedTimer clock;
    clock.start();
    std::deque<SentFrame> sent;
    EcuSimulator sim;
    sim.setSeed(42);
    sim.onTransmit = [&](const QByteArray &bytes) {
        WriteAll(master, bytes);
        // A live frame: 00 F0 27 25 ... ; lambda at payload offset 23.
        if (bytes.size() >= 32 && static_cast<std::uint8_t>(bytes[2]) == 27 && bytes[3] == 25) {
            const int lambda = static_cast<std::uint8_t>(bytes[26]) | (static_cast<std::uint8_t>(bytes[27]) << 8);
            sent.push_back({clock.nsecsElapsed(), lambda});
            if (sent.size() > 400)
                sent.pop_front();
        }
    };
    QSocketNotifier fromPc(master, QSocketNotifier::Read);
    QObject::connect(&fromPc, &QSocketNotifier::activated, [&] {
        char buf[256];
        ssize_t n;
        while ((n = ::read(master, buf, sizeof buf)) > 0)
            sim.receiveFromPc(QByteArray(buf, static_cast<int>(n)));
    });
    sim.start();

    TForm1::Options options;
    options.iniPath = QStringLiteral("/tmp/pellamor-latency.ini");
    options.portOverride = slave;
    TForm1 window(options);
    window.show();

    // Each time the lambda read-out is painted with a new text, match it
    // with the first frame that carried that value.
    window.tab1->setCurrentWidget(window.tabgfx);
    PaintProbe probe;
    probe.label = window.TntLabel22;
    QString lastText;
    std::vector<double> latenciesMs;
    probe.onPaint = [&] {
        const QString text = window.TntLabel22->text();
        if (text == lastText || !window.Ecu->IsLinkUp())
            return;
        lastText = text;
        const qint64 now = clock.nsecsElapsed();
        const int shown = window.Ecu->Lambda;
        // Latest run of frames carrying the value shown: its first frame.
        qint64 first = -1;
        for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
            if (it->lambda == shown)
                first = it->atNs;
            else if (first >= 0)
                break;
        }
        if (first >= 0)
            latenciesMs.push_back((now - first) / 1e6);
    };
    window.TntLabel22->installEventFilter(&probe);

    QTimer::singleShot(seconds * 1000, &app, [&] { app.quit(); });
    app.exec();

    if (latenciesMs.size() < 10) {
        std::fprintf(stderr, "too few samples (%zu): did the link come up?\n", latenciesMs.size());
        return 1;
    }
    std::sort(latenciesMs.begin(), latenciesMs.end());
    auto at = [&](double q) { return latenciesMs[static_cast<std::size_t>(q * (latenciesMs.size() - 1))]; };
    std::printf("live frame last byte -> label painted: n=%zu median %.1f ms, p95 %.1f ms, p99 %.1f ms, max %.1f ms\n",
                latenciesMs.size(), at(0.5), at(0.95), at(0.99), latenciesMs.back());
    ::close(master);
    return 0;
}
#else
int main()
{
    std::fprintf(stderr, "needs pseudo-terminals\n");
    return 1;
}
#endif
