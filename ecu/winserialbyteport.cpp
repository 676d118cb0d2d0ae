#include "winserialbyteport.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <setupapi.h>

#ifndef ERROR_ELEVATION_REQUIRED
#define ERROR_ELEVATION_REQUIRED 740L
#endif

namespace {

// The Ports device class (COM and LPT ports), as devguid.h names it.
const GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

QString fromWide(const wchar_t *text, std::size_t maxChars)
{
    std::size_t n = 0;
    while (n < maxChars && text[n] != 0)
        ++n;
    return QString::fromWCharArray(text, static_cast<qsizetype>(n));
}

// A REG_SZ value, or empty.
QString registryString(HKEY key, const wchar_t *name)
{
    wchar_t buffer[256] = {};
    DWORD type = 0;
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE *>(buffer), &size) != ERROR_SUCCESS
        || (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    return fromWide(buffer, size / sizeof(wchar_t));
}

QString deviceProperty(HDEVINFO set, SP_DEVINFO_DATA *device, DWORD property)
{
    wchar_t buffer[256] = {};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, device, property, &type, reinterpret_cast<BYTE *>(buffer),
                                           sizeof(buffer) - sizeof(wchar_t), nullptr)
        || type != REG_SZ)
        return {};
    return fromWide(buffer, 255);
}

} // namespace

// What the GUI thread and the two I/O threads share while the port is open.
struct WinSerialBytePort::Link {
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE stopEvent = nullptr; // set when the threads are to end
    std::thread reader;
    std::thread writer;

    std::mutex mutex;
    std::condition_variable wake;    // writer: something to send, or stop
    std::condition_variable written; // close: the writer handed a chunk over
    std::condition_variable room;    // reader: the GUI thread took bytes
    std::vector<std::uint8_t> rx;    // received, from rxTaken on not taken yet
    std::size_t rxTaken = 0;
    std::vector<std::uint8_t> tx;    // queued, not handed to the driver yet
    bool writing = false;            // the writer has a chunk in WriteFile
    bool stop = false;
    bool failed = false;             // the device refused a read or write
    std::atomic<bool> notifyPending{false};

    std::size_t rxWaiting() const { return rx.size() - rxTaken; }
};

WinSerialBytePort::WinSerialBytePort()
    : m_context(std::make_unique<QObject>())
{
}

WinSerialBytePort::~WinSerialBytePort()
{
    shutDown(false);
}

void WinSerialBytePort::setPortName(const QString &name)
{
    m_name = name;
}

QString WinSerialBytePort::portName() const
{
    return m_name;
}

QString WinSerialBytePort::systemLocation(const QString &name)
{
    if (name.startsWith(QLatin1String("\\\\.\\")))
        return name;
    return QStringLiteral("\\\\.\\") + name;
}

BytePort::OpenError WinSerialBytePort::classifyOpenError(unsigned long win32Error)
{
    switch (win32Error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_NAME:
        return OpenError::NotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return OpenError::InUse;
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_ELEVATION_REQUIRED:
        return OpenError::NoPermission;
    default:
        return OpenError::Other;
    }
}

bool WinSerialBytePort::open()
{
    shutDown(false);
    m_openError = OpenError::NotFound;
    if (m_name.isEmpty())
        return false;
    const std::wstring path = systemLocation(m_name).toStdWString();
    // Exclusive (no sharing), as every COM port is; overlapped, so the
    // reader's wait and the writer's write do not queue behind each other.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        m_openError = classifyOpenError(GetLastError());
        return false;
    }
    // Not a serial device (a file or pipe by that name) when it has no line.
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (!GetCommState(handle, &dcb)) {
        CloseHandle(handle);
        m_openError = OpenError::Other;
        return false;
    }
    SetupComm(handle, kBufferSize, kBufferSize);
    dcb.BaudRate = kBaudRate;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    // A framing error must not stop every later read until it is cleared.
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(handle, &dcb)) {
        // Some drivers (and pseudo-terminals behind an emulation) cannot
        // raise the modem lines; that is no reason to give the port up as
        // long as the line itself is set as asked.
        DCB now{};
        now.DCBlength = sizeof(now);
        if (!GetCommState(handle, &now) || now.BaudRate != DWORD(kBaudRate) || now.ByteSize != 8
            || now.Parity != NOPARITY || now.StopBits != ONESTOPBIT) {
            CloseHandle(handle);
            m_openError = OpenError::Other;
            return false;
        }
    }
    // A read ends kReadGapMs after the last byte of a burst, or after
    // kReadTimeoutMs in all, with what it has (maybe nothing). The "return
    // at once with the first byte" setting (both MAXDWORD) would be nicer,
    // but an overlapped read with it never ends under wine. A write that
    // the device does not take within a second (plus its bytes' time) fails.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = kReadGapMs;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = kReadTimeoutMs;
    timeouts.WriteTotalTimeoutMultiplier = 1;
    timeouts.WriteTotalTimeoutConstant = 1000;
    SetCommTimeouts(handle, &timeouts);
    EscapeCommFunction(handle, SETDTR);
    EscapeCommFunction(handle, SETRTS);
    PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR);

    auto link = std::make_unique<Link>();
    link->handle = handle;
    link->stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    link->rx.reserve(kBufferSize);
    Link *l = link.get();
    const unsigned generation = ++m_generation;
    QObject *context = m_context.get();

    // Hands a notification to the GUI thread, unless one is on its way.
    auto notify = [this, l, context, generation] {
        if (l->notifyPending.exchange(true))
            return;
        QMetaObject::invokeMethod(context, [this, generation] { deliver(generation); }, Qt::QueuedConnection);
    };
    auto fail = [this, l, context, generation] {
        {
            std::lock_guard<std::mutex> lock(l->mutex);
            if (l->stop || l->failed)
                return;
            l->failed = true;
        }
        l->written.notify_all();
        QMetaObject::invokeMethod(context, [this, generation] { lost(generation); }, Qt::QueuedConnection);
    };

    link->reader = std::thread([l, notify, fail] {
        OVERLAPPED ov{};
        ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::uint8_t buffer[512];
        int quickEmpty = 0;
        for (;;) {
            {
                // The input buffer is full: wait until the GUI thread takes
                // some, as a driver stops reading into a full buffer.
                std::unique_lock<std::mutex> lock(l->mutex);
                l->room.wait(lock, [l] { return l->stop || l->rxWaiting() < std::size_t(kBufferSize); });
                if (l->stop)
                    break;
            }
            const DWORD want = DWORD(std::min<std::size_t>(sizeof(buffer), kBufferSize - [l] {
                std::lock_guard<std::mutex> lock(l->mutex);
                return l->rxWaiting();
            }()));
            ResetEvent(ov.hEvent);
            const auto started = std::chrono::steady_clock::now();
            DWORD got = 0;
            BOOL ok = ReadFile(l->handle, buffer, want, &got, &ov);
            DWORD error = ok ? ERROR_SUCCESS : GetLastError();
            if (!ok && error == ERROR_IO_PENDING) {
                const HANDLE waits[2] = {ov.hEvent, l->stopEvent};
                if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
                    CancelIoEx(l->handle, &ov);
                    GetOverlappedResult(l->handle, &ov, &got, TRUE);
                    break;
                }
                ok = GetOverlappedResult(l->handle, &ov, &got, FALSE);
                error = ok ? ERROR_SUCCESS : GetLastError();
            }
            // Windows ends a timed-out read as done; wine says "timeout".
            if (!ok && error == ERROR_TIMEOUT)
                ok = TRUE;
            if (!ok) {
                DWORD lineErrors = 0;
                const bool lineThere = ClearCommError(l->handle, &lineErrors, nullptr);
                if (lineThere && lineErrors != 0 && error == ERROR_OPERATION_ABORTED)
                    continue; // a framing or overrun error, cleared now
                fail();       // the device went away
                break;
            }
            if (got > 0) {
                quickEmpty = 0;
                {
                    std::lock_guard<std::mutex> lock(l->mutex);
                    if (l->rxTaken > 0 && l->rxTaken == l->rx.size()) {
                        l->rx.clear();
                        l->rxTaken = 0;
                    }
                    l->rx.insert(l->rx.end(), buffer, buffer + got);
                }
                notify();
                continue;
            }
            // An empty read that did not wait for its timeout, again and
            // again, is a line that can no longer bring anything (a device
            // that reads as ended): do not spin on it, and give it up.
            const auto waited = std::chrono::steady_clock::now() - started;
            if (waited < std::chrono::milliseconds(kReadTimeoutMs / 5)) {
                if (++quickEmpty >= 100) {
                    fail();
                    break;
                }
                if (WaitForSingleObject(l->stopEvent, kReadTimeoutMs / 5) == WAIT_OBJECT_0)
                    break;
            } else {
                quickEmpty = 0;
            }
        }
        CloseHandle(ov.hEvent);
    });

    link->writer = std::thread([l, fail] {
        OVERLAPPED ov{};
        ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::vector<std::uint8_t> chunk;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(l->mutex);
                l->wake.wait(lock, [l] { return l->stop || (!l->tx.empty() && !l->failed); });
                if (l->stop)
                    break;
                chunk.swap(l->tx);
                l->tx.clear();
                l->writing = true;
            }
            std::size_t done = 0;
            bool ok = true;
            while (ok && done < chunk.size()) {
                ResetEvent(ov.hEvent);
                DWORD put = 0;
                BOOL r = WriteFile(l->handle, chunk.data() + done, DWORD(chunk.size() - done), &put, &ov);
                if (!r && GetLastError() == ERROR_IO_PENDING)
                    r = GetOverlappedResult(l->handle, &ov, &put, TRUE);
                // A write that took nothing within its timeout is a dead line.
                ok = r && put > 0;
                done += put;
            }
            {
                std::lock_guard<std::mutex> lock(l->mutex);
                l->writing = false;
            }
            l->written.notify_all();
            if (!ok) {
                fail();
                break;
            }
        }
        CloseHandle(ov.hEvent);
    });
    m_link = std::move(link);
    m_openError = OpenError::None;
    return true;
}

void WinSerialBytePort::deliver(unsigned generation)
{
    if (!m_link || generation != m_generation)
        return;
    m_link->notifyPending = false;
    // Hand over everything that waits; loop while the handler takes bytes
    // (a notification carries at most 65535).
    while (m_link && generation == m_generation && onDataAvailable) {
        const std::size_t before = waiting();
        if (before == 0)
            break;
        onDataAvailable(static_cast<std::uint16_t>(std::min<std::size_t>(before, 65535)));
        if (!m_link || generation != m_generation || waiting() >= before)
            break;
    }
}

void WinSerialBytePort::lost(unsigned generation)
{
    if (!m_link || generation != m_generation)
        return;
    // Closed from the event loop, never inside a handler of ours; what was
    // queued cannot reach a device that is gone.
    shutDown(false);
    if (onVanished)
        onVanished();
}

std::size_t WinSerialBytePort::waiting() const
{
    if (!m_link)
        return 0;
    std::lock_guard<std::mutex> lock(m_link->mutex);
    return m_link->rxWaiting();
}

void WinSerialBytePort::close()
{
    shutDown(true);
}

void WinSerialBytePort::shutDown(bool drainFirst)
{
    if (!m_link)
        return;
    Link *l = m_link.get();
    if (drainFirst) {
        // The last frames (the release, sent twice) must leave before the
        // line closes, but a dead device holds nobody up for long.
        std::unique_lock<std::mutex> lock(l->mutex);
        const std::size_t queued = l->tx.size() + (l->writing ? 1 : 0);
        DWORD inDriver = 0;
        COMSTAT status{};
        DWORD errors = 0;
        if (ClearCommError(l->handle, &errors, &status))
            inDriver = status.cbOutQue;
        if (queued + inDriver > 0 && !l->failed) {
            const int budgetMs = std::min(
                kDrainMaxMs, kDrainSlackMs + static_cast<int>(std::ceil((queued + inDriver) * kByteMs)));
            QElapsedTimer clock;
            clock.start();
            l->written.wait_for(lock, std::chrono::milliseconds(budgetMs),
                                [l] { return l->failed || (l->tx.empty() && !l->writing); });
            lock.unlock();
            // Then the driver's own queue, which the line empties.
            while (clock.elapsed() < budgetMs) {
                status = {};
                if (!ClearCommError(l->handle, &errors, &status) || status.cbOutQue == 0)
                    break;
                Sleep(1);
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(l->mutex);
        l->stop = true;
    }
    SetEvent(l->stopEvent);
    l->wake.notify_all();
    l->room.notify_all();
    // A write stuck on a device that takes nothing ends now.
    CancelIoEx(l->handle, nullptr);
    if (l->reader.joinable())
        l->reader.join();
    if (l->writer.joinable())
        l->writer.join();
    CloseHandle(l->handle);
    CloseHandle(l->stopEvent);
    m_link.reset();
    ++m_generation; // notifications still queued are for a closed line
}

bool WinSerialBytePort::isOpen() const
{
    return m_link != nullptr;
}

bool WinSerialBytePort::write(const std::uint8_t *data, std::size_t count)
{
    if (!m_link)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_link->mutex);
        if (m_link->failed || m_link->tx.size() + count > std::size_t(kBufferSize))
            return false;
        m_link->tx.insert(m_link->tx.end(), data, data + count);
    }
    m_link->wake.notify_one();
    return true;
}

bool WinSerialBytePort::takeByte(std::uint8_t &byte)
{
    if (!m_link)
        return false;
    bool roomAgain = false;
    {
        std::lock_guard<std::mutex> lock(m_link->mutex);
        if (m_link->rxWaiting() == 0)
            return false;
        roomAgain = m_link->rxWaiting() == std::size_t(kBufferSize);
        byte = m_link->rx[m_link->rxTaken++];
        if (m_link->rxTaken == m_link->rx.size()) {
            m_link->rx.clear();
            m_link->rxTaken = 0;
        }
    }
    if (roomAgain)
        m_link->room.notify_one();
    return true;
}

void WinSerialBytePort::flushInput()
{
    if (!m_link)
        return;
    {
        std::lock_guard<std::mutex> lock(m_link->mutex);
        m_link->rx.clear();
        m_link->rxTaken = 0;
    }
    PurgeComm(m_link->handle, PURGE_RXCLEAR);
    m_link->room.notify_one();
}

void WinSerialBytePort::flushOutput()
{
    if (!m_link)
        return;
    {
        std::lock_guard<std::mutex> lock(m_link->mutex);
        m_link->tx.clear();
    }
    PurgeComm(m_link->handle, PURGE_TXCLEAR);
}

QList<WinSerialBytePort::PortInfo> WinSerialBytePort::availablePorts()
{
    // Adapter names: the Ports class's devices, each with its COM name.
    struct Named {
        QString port, description, manufacturer;
    };
    QList<Named> named;
    HDEVINFO set = SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set != INVALID_HANDLE_VALUE) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof(device);
        for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
            HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
            if (key == INVALID_HANDLE_VALUE)
                continue;
            const QString port = registryString(key, L"PortName");
            RegCloseKey(key);
            if (port.isEmpty())
                continue;
            QString description = deviceProperty(set, &device, SPDRP_FRIENDLYNAME);
            // "USB Serial Port (COM3)": the name is shown beside it anyway.
            const QString suffix = QStringLiteral(" (") + port + QLatin1Char(')');
            if (description.endsWith(suffix))
                description.chop(suffix.size());
            if (description.isEmpty())
                description = deviceProperty(set, &device, SPDRP_DEVICEDESC);
            named << Named{port, description, deviceProperty(set, &device, SPDRP_MFG)};
        }
        SetupDiDestroyDeviceInfoList(set);
    }

    // The ports themselves: every serial driver lists its ports here.
    QList<PortInfo> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return ports;
    for (DWORD i = 0;; ++i) {
        wchar_t valueName[256] = {};
        DWORD nameChars = 255;
        wchar_t data[64] = {};
        DWORD dataBytes = sizeof(data) - sizeof(wchar_t);
        DWORD type = 0;
        const LONG r = RegEnumValueW(key, i, valueName, &nameChars, nullptr, &type, reinterpret_cast<BYTE *>(data),
                                     &dataBytes);
        if (r == ERROR_NO_MORE_ITEMS)
            break;
        if (r != ERROR_SUCCESS || type != REG_SZ)
            continue;
        PortInfo info;
        info.name = fromWide(data, dataBytes / sizeof(wchar_t)).trimmed();
        if (info.name.isEmpty() || std::any_of(ports.cbegin(), ports.cend(),
                                               [&info](const PortInfo &p) { return p.name == info.name; }))
            continue;
        for (const Named &n : named) {
            if (n.port.compare(info.name, Qt::CaseInsensitive) == 0) {
                info.description = n.description;
                info.manufacturer = n.manufacturer;
                break;
            }
        }
        ports << info;
    }
    RegCloseKey(key);
    return ports;
}
