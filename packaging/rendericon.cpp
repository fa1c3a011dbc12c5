// Renders the application icon's drawing at the pixel sizes that desktop
// icon themes and macOS icon sets need, at build time.
//
//   orvanta_rendericon DRAWING.svg SIZE=OUTPUT.png [SIZE=OUTPUT.png ...]

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QStringList>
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
    // Finds Qt's image format plugins, the SVG one among them.
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() < 2)
        return fail(QStringLiteral("usage: orvanta_rendericon DRAWING.svg SIZE=OUTPUT.png..."));

    const QString drawing = arguments.first();
    for (const QString &request : arguments.mid(1)) {
        const qsizetype separator = request.indexOf(QLatin1Char('='));
        bool isNumber = false;
        const int size = request.left(separator).toInt(&isNumber);
        if (separator < 0 || !isNumber || size <= 0)
            return fail(QStringLiteral("not SIZE=OUTPUT.png: %1").arg(request));
        const QString output = request.mid(separator + 1);

        // Drawn at the requested size rather than scaled from one picture,
        // so the small sizes stay sharp.
        QImageReader reader(drawing);
        reader.setScaledSize(QSize(size, size));
        const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            return fail(QStringLiteral("cannot draw %1: %2").arg(drawing, reader.errorString()));
        if (!image.save(output, "PNG"))
            return fail(QStringLiteral("cannot write %1").arg(output));
    }
    return EXIT_SUCCESS;
}
