#pragma once

// Answering the window's modal dialogs from a test: a poller waits for the
// next one and acts on it as a fitter would.

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <functional>
#include <memory>

// Owner of the pollers of one test, so none outlives it: made in init(),
// dropped in cleanup().
inline std::unique_ptr<QObject> g_pollers;

// Calls `action` with the next visible modal window that is not `notThis`
// (once).
inline void whenModal(std::function<void(QWidget *)> action, QWidget *notThis = nullptr)
{
    auto *poll = new QTimer(g_pollers.get());
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, qApp, [poll, action, notThis] {
        QWidget *m = QApplication::activeModalWidget();
        if (!m || m == notThis || !m->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        action(m);
    });
    poll->start();
}

// Types `path` into a file dialog's name field and presses Enter, as a
// fitter would.
inline void pickFile(QWidget *modal, const QString &path)
{
    auto *dialog = qobject_cast<QFileDialog *>(modal);
    QVERIFY(dialog);
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!edit) {
        dialog->reject();
        QFAIL("no file name field");
    }
    edit->setFocus();
    edit->setText(path);
    QTest::keyClick(edit, Qt::Key_Return);
    if (dialog->isVisible()) {
        dialog->reject();
        QFAIL("the file dialog did not take the name");
    }
}
