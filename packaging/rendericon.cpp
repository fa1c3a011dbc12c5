// Renders the application icon's drawing at the pixel sizes that desktop
// icon themes and macOS icon sets need, at build time.
//
//   orvanta_rendericon DRAWING.svg SIZE=OUTPUT.png [SIZE=OUTPUT.png ...]

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QSvgRenderer>
#include <QTextStream>

#include <cstdlib>

namespace {
int fail(const QString &message)
{
    QTextStream(stderr) << "orvanta_rendericon: " << message << '\n';
    return EXIT_FAILURE;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() < 2)
        return fail(QStringLiteral("usage: orvanta_rendericon DRAWING.svg SIZE=OUTPUT.png..."));

    // Qt SVG itself rather than its image plugin, which some systems package
    // apart from the library.
    QSvgRenderer drawing(arguments.first());
    if (!drawing.isValid())
        return fail(QStringLiteral("cannot read the drawing %1").arg(arguments.first()));
    for (const QString &request : arguments.mid(1)) {
        const qsizetype separator = request.indexOf(QLatin1Char('='));
        bool isNumber = false;
        const int size = request.left(separator).toInt(&isNumber);
        if (separator < 0 || !isNumber || size <= 0)
            return fail(QStringLiteral("not SIZE=OUTPUT.png: %1").arg(request));
        const QString output = request.mid(separator + 1);

        // Drawn at the requested size rather than scaled from one picture,
        // so the small sizes stay sharp.
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        drawing.render(&painter);
        painter.end();
        if (!image.convertToFormat(QImage::Format_ARGB32).save(output, "PNG"))
            return fail(QStringLiteral("cannot write %1").arg(output));
    }
    return EXIT_SUCCESS;
}
