#pragma once

// Reading a whole file and parsing it, with one message style for both
// failures: "cannot open PATH: why" or "PATH: what the parser said".
// Header only and QtCore only, so every layer can use it.

#include <QByteArray>
#include <QFile>
#include <QString>

// Stores `text` in *error when the caller asked for the message.
inline void SetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// `parse(const QByteArray &data, QString *why)` returns false with a reason.
template <typename Parse>
bool ParseFile(const QString &path, Parse &&parse, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        SetError(error, QStringLiteral("cannot open %1: %2").arg(path, f.errorString()));
        return false;
    }
    QString why;
    if (!parse(f.readAll(), &why)) {
        SetError(error, QStringLiteral("%1: %2").arg(path, why));
        return false;
    }
    return true;
}
