/*
 * Keeps the last finished list of serial ports and tells listeners when it differs. A refresh runs
 * the injected lister, directly or on a worker thread, and both ways end in take(), the one place
 * that replaces the list. systemPorts() asks the platform for the ports, and captionFor() words
 * each one for the menu.
 */
#include "ui/platform/portlist.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#ifdef Q_OS_WIN
#include "ecu/winserialbyteport.h"
#else
#include <QSerialPortInfo>
#endif
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

PortList::PortList(Lister lister, bool inWorker, QObject *parent)
    : QObject(parent), m_lister(std::move(lister)), m_inWorker(inWorker)
{
    // The flag is cleared before refresh(), so requests made during the follow-up can set it
    // again. However many arrive during one listing, a single further run serves them.
    connect(&m_watcher, &QFutureWatcher<QList<PortEntry>>::finished, this, [this] {
        take(m_watcher.result());
        if (m_again) {
            m_again = false;
            refresh();
        }
    });
}

PortList::~PortList()
{
    // A listing under way finishes by itself; nobody takes its result.
    m_watcher.disconnect();
    // Blocks until a lister still running has returned.
    m_watcher.waitForFinished();
}

void PortList::refresh()
{
    if (!m_lister)
        return;
    // Here updated() can fire before refresh() returns.
    if (!m_inWorker) {
        take(m_lister());
        return;
    }
    if (m_watcher.isRunning()) {
        m_again = true;
        return;
    }
    m_watcher.setFuture(QtConcurrent::run(m_lister));
}

void PortList::take(const QList<PortEntry> &ports)
{
    // The first result counts as a change even when empty; otherwise a machine without ports would
    // never signal. Equality ignores detail, so a new detail alone is stored silently.
    const bool changed = !m_listed || ports != m_ports;
    m_ports = ports;
    m_listed = true;
    if (changed)
        emit updated();
}

// A description equal to the name is dropped: "COM3", "COM3", no manufacturer and serial "12" give
// "COM3 (12)".
QString PortList::captionFor(const QString &systemName, const QString &description,
                             const QString &manufacturer, const QString &serialNumber)
{
    QStringList about;
    if (!manufacturer.isEmpty() && !description.contains(manufacturer, Qt::CaseInsensitive))
        about << manufacturer;
    if (!serialNumber.isEmpty())
        about << serialNumber;
    QString caption = systemName;
    if (!description.isEmpty() && description != systemName)
        caption += QStringLiteral(" \u2013 ") + description;
    if (!about.isEmpty())
        caption += QStringLiteral(" (") + about.join(QStringLiteral(", ")) + QLatin1Char(')');
    return caption;
}

QList<PortEntry> PortList::systemPorts()
{
    // Stable names: /dev/serial/by-id/<link> -> the device it points at.
    QHash<QString, QString> byId;
#ifdef Q_OS_LINUX
    const QDir links(QStringLiteral("/dev/serial/by-id"));
    // QDir::System is needed because these links lead to device files. A dangling link has an
    // empty canonical path and is skipped.
    for (const QFileInfo &link : links.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const QString target = link.canonicalFilePath();
        if (!target.isEmpty())
            byId.insert(target, link.absoluteFilePath());
    }
#endif
    QList<PortEntry> ports;
#ifdef Q_OS_WIN
    for (const WinSerialBytePort::PortInfo &info : WinSerialBytePort::availablePorts())
        ports << PortEntry{info.name, captionFor(info.name, info.description, info.manufacturer, QString()),
                           WinSerialBytePort::systemLocation(info.name)};
#else
    QStringList seen;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos) {
        const QString name = info.portName();
#ifndef Q_OS_WIN
        if (!name.startsWith(QLatin1String("ttyS")) && !name.startsWith(QLatin1String("ttyUSB"))
            && !name.startsWith(QLatin1String("ttyACM")))
            continue;
#endif
        if (seen.contains(name))
            continue;
        seen << name;
        PortEntry entry;
        // Both sides use canonical paths, so the lookup matches the link's target; without a link
        // it yields an empty string.
        const QString stable = byId.value(QFileInfo(info.systemLocation()).canonicalFilePath());
        entry.name = stable.isEmpty() ? name : stable;
        entry.caption = captionFor(name, info.description(), info.manufacturer(), info.serialNumber());
        entry.detail = stable.isEmpty() ? info.systemLocation() : stable;
        ports << entry;
    }
#endif
    QCollator collator;
    // Digits compare as numbers: ttyUSB2 comes before ttyUSB10.
    collator.setNumericMode(true);
    std::sort(ports.begin(), ports.end(), [&collator](const PortEntry &a, const PortEntry &b) {
        return collator.compare(a.caption, b.caption) < 0;
    });
    return ports;
}
