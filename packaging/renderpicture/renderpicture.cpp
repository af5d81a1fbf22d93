// Renders one of the program's drawings to a PNG of the given size in pixels, as the program
// draws it on Linux: the same renderer into the same image, so the pixels are the same; or
// gathers square PNGs of up to 256 pixels into a Windows icon.
//
//     renderpicture DRAWING.svg OUTPUT.png WIDTH HEIGHT
//     renderpicture --icon OUTPUT.ico PNG...

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>
#include <cstdio>
#include <cstring>

namespace {

QImage render(QSvgRenderer &renderer, int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return image;
}

// An .ico file: its header, a directory entry for each image, then the images as PNG.
int writeIcon(const char *output, char **pngs, int count)
{
    QByteArray header(6 + 16 * count, 0);
    QByteArray images;
    auto put16 = [&header](int at, int value) { qToLittleEndian<quint16>(quint16(value), header.data() + at); };
    auto put32 = [&header](int at, qint64 value) { qToLittleEndian<quint32>(quint32(value), header.data() + at); };
    put16(2, 1);
    put16(4, count);
    for (int i = 0; i < count; ++i) {
        QFile file(QString::fromLocal8Bit(pngs[i]));
        const QByteArray png = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        const QImage image = QImage::fromData(png, "PNG");
        if (image.isNull() || image.width() != image.height() || image.width() > 256) {
            std::fprintf(stderr, "renderpicture: %s is no square PNG of up to 256 pixels\n", pngs[i]);
            return 1;
        }
        const int side = image.width();
        const int entry = 6 + 16 * i;
        header[entry] = char(side == 256 ? 0 : side);
        header[entry + 1] = char(side == 256 ? 0 : side);
        put16(entry + 4, 1);  // planes
        put16(entry + 6, 32); // bits per pixel
        put32(entry + 8, png.size());
        put32(entry + 12, header.size() + images.size());
        images += png;
    }
    QFile file(QString::fromLocal8Bit(output));
    if (!file.open(QIODevice::WriteOnly) || file.write(header + images) != header.size() + images.size()) {
        std::fprintf(stderr, "renderpicture: cannot write %s\n", output);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const bool icon = argc > 1 && std::strcmp(argv[1], "--icon") == 0;
    if (icon ? argc < 4 : argc != 5) {
        std::fprintf(stderr, "usage: renderpicture DRAWING.svg OUTPUT.png WIDTH HEIGHT\n"
                             "       renderpicture --icon OUTPUT.ico PNG...\n");
        return 2;
    }
    if (icon)
        return writeIcon(argv[2], argv + 3, argc - 3);
    // The drawings' words need the fonts, which need an application; no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "renderpicture: cannot read %s\n", argv[1]);
        return 1;
    }
    bool wide = false;
    bool high = false;
    const int width = QString::fromLocal8Bit(argv[3]).toInt(&wide);
    const int height = QString::fromLocal8Bit(argv[4]).toInt(&high);
    if (!wide || !high || width <= 0 || height <= 0) {
        std::fprintf(stderr, "renderpicture: bad size %s x %s\n", argv[3], argv[4]);
        return 2;
    }
    if (!render(renderer, width, height).save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "renderpicture: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
