#pragma once

#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// One serial port as the port menu and the chooser show it.
struct PortEntry {
    // What the port is opened and remembered by: "COM3" on Windows, the
    // stable /dev/serial/by-id/... link on Linux when the device has one
    // (it survives re-plugging into another socket), else "ttyUSB0".
    QString name;
    // "ttyUSB0 - FT232R USB UART (FTDI, A5069RR4)": the system name first,
    // then what the system knows of the device.
    QString caption;
    // The by-id name or the full device path, for a tooltip.
    QString detail;

    bool operator==(const PortEntry &o) const { return name == o.name && caption == o.caption; }
};

// The serial ports present. Listing asks the system (17-27 ms on a
// workshop laptop), so it runs in a worker thread and the list held here is
// the last one finished; updated() says when a newer one is there. Opening
// the port menu therefore never waits for the system.
class PortList : public QObject
{
    Q_OBJECT

public:
    using Lister = std::function<QList<PortEntry>()>;

    // lister runs in a worker thread when inWorker, else on the caller's
    // thread (an injected lister that shares state with its owner).
    PortList(Lister lister, bool inWorker, QObject *parent = nullptr);
    ~PortList() override;

    // Starts a listing unless one is under way (then a second one follows
    // it, so a device plugged in meanwhile is not missed).
    void refresh();
    QList<PortEntry> ports() const { return m_ports; }
    bool hasListed() const { return m_listed; }
    bool isListing() const { return m_watcher.isRunning(); }

    // The system's serial ports (QSerialPortInfo), sorted by name.
    static QList<PortEntry> systemPorts();
    // Menu caption for a port from its system name and what the system
    // reports of it; parts it does not know are left out.
    static QString captionFor(const QString &systemName, const QString &description,
                              const QString &manufacturer, const QString &serialNumber);

signals:
    void updated();

private:
    void take(const QList<PortEntry> &ports);

    Lister m_lister;
    bool m_inWorker;
    bool m_listed = false;
    bool m_again = false;
    QList<PortEntry> m_ports;
    QFutureWatcher<QList<PortEntry>> m_watcher;
};
