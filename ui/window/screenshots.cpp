/*
 * Drives the window from inside the application's event loop: a one-shot timer visits the tabs in
 * order, saves a grab of the whole window for each and closes it, while the caller stays blocked
 * in exec().
 */
#include "ui/window/screenshots.h"

#include "ui/window/Unit1.h"
#include "ui/controls/pagecontrol.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTextStream>
#include <QTimer>

int RunScreenshots(TForm1 &window, const QString &dir, const QString &tag, int settleMs)
{
    if (!QDir().mkpath(dir)) {
        QTextStream(stderr) << "Cannot create " << dir << '\n';
        return 1;
    }
    int failures = 0;
    window.show();
    // Capturing failures by reference holds because this frame stays alive until exec() returns.
    QTimer::singleShot(settleMs, &window, [&window, &failures, dir, tag] {
        PageControl *pages = window.tab1;
        for (int i = 0; i < pages->count(); ++i) {
            pages->setCurrentIndex(i);
            QApplication::processEvents();
            const QString file = QDir(dir).filePath(
                QStringLiteral("%1_%2_%3.png").arg(tag).arg(i + 1).arg(pages->widget(i)->objectName()));
            if (window.grab().save(file)) {
                QTextStream(stdout) << file << '\n';
            } else {
                QTextStream(stderr) << "Cannot write " << file << '\n';
                ++failures;
            }
        }
        pages->setCurrentIndex(0);
        window.close();
    });
    const int code = QApplication::exec();
    // One failed save makes the result 1, whatever the loop returned.
    return failures ? 1 : code;
}
