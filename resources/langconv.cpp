// Build-time tool: turns a UTF-8 language table source into the UTF-16LE
// text that the program embeds. Usage: pellamor_langconv <source> <output>
#include "resources/langsource.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: pellamor_langconv <source.txt> <output>\n");
        return 2;
    }

    QFile source(args[1]);
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(args[1]), qPrintable(source.errorString()));
        return 1;
    }
    QByteArray converted;
    QString error;
    if (!ConvertLangSource(source.readAll(), &converted, &error)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(args[1]), qPrintable(error));
        return 1;
    }

    // A failed build must not leave a half-written table behind.
    QSaveFile output(args[2]);
    if (!output.open(QIODevice::WriteOnly) || output.write(converted) != converted.size()
        || !output.commit()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(args[2]), qPrintable(output.errorString()));
        return 1;
    }
    return 0;
}
