#pragma once

#include <QString>

// When this user may not open a serial device, the advice that lets the
// fitter fix it: the device's group (read from the device, since
// distributions differ: dialout, uucp, tty...) and the command that adds
// the user to it. Empty when the device is absent, may be opened, or the
// reason is something else (a port in use, a cable pulled), and always
// empty where device permissions do not work this way (Windows).
//
// portName is what Tecu::SetPortName takes: "ttyUSB0", "/dev/ttyUSB0", "COM3".
QString PortPermissionHint(const QString &portName);

// The advice itself, for a device that belongs to group.
QString PortPermissionHintText(const QString &device, const QString &group);
