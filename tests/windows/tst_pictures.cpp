#include "windowkit.h"

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QTest>

// The program's pictures at the scale factors screens use, on Linux drawn by Qt Svg, on
// Windows rendered from the same drawings when building.
class TestPictures : public QObject
{
    Q_OBJECT

private slots:
    void drawnAtEveryScale_data();
    void drawnAtEveryScale();
    void otherSizesAreDrawnToo();
    void iconAtTwiceTheScaleIsNotItsPixelsDoubled();
    void iconHoldsTheDrawingAtEachSize();
};

namespace {

QImage pixelsOf(const QPixmap &pixmap)
{
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1.0);
    return image;
}

} // namespace

void TestPictures::drawnAtEveryScale_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<bool>("pixelArt"); // whole pixels at every size: twice as large is doubled
    // The sizes the windows draw their pictures at, and scale factors Windows offers.
    const struct {
        const char *name;
        QSize size;
        bool pixelArt;
    } pictures[] = {{"stowbay.svg", QSize(32, 32), false}, {"inventory.svg", QSize(32, 32), true},
                    {"inventory16.svg", QSize(16, 16), true}, {"stowbayed.svg", QSize(380, 253), false},
                    {"ramp.svg", QSize(380, 238), false}};
    for (const auto &picture : pictures) {
        for (const qreal scale : {1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 4.0, 5.0})
            QTest::addRow("%s at %d %%", picture.name, int(scale * 100))
                << QString::fromLatin1(picture.name) << picture.size << scale << picture.pixelArt;
    }
}

void TestPictures::drawnAtEveryScale()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QFETCH(qreal, scale);
    QFETCH(bool, pixelArt);
    const QPixmap single = programPicture(name, size);
    const QPixmap scaled = programPicture(name, size, scale);
    QCOMPARE(scaled.deviceIndependentSize().toSize(), size);
    QCOMPARE(scaled.size(), size * scale);
#ifdef Q_OS_WIN
    // Drawn from its drawing when building, not made from another size.
    const QSize pixels = size * scale;
    QVERIFY(QFile::exists(QStringLiteral(":/%1/%2x%3.png").arg(name).arg(pixels.width()).arg(pixels.height())));
#endif
    // Not the picture of 100 % enlarged, whichever way.
    if (pixelArt && scale == int(scale))
        return;
    for (const auto mode : {Qt::FastTransformation, Qt::SmoothTransformation}) {
        const QImage enlarged = pixelsOf(single).scaled(size * scale, Qt::IgnoreAspectRatio, mode);
        QVERIFY(pixelsOf(scaled) != enlarged);
    }
}

void TestPictures::otherSizesAreDrawnToo()
{
    // A size the windows do not use (on Windows made from a rendering of another size) has
    // its size, and at 200 % is not the picture of 100 % with each pixel doubled.
    const QSize size(120, 60);
    const QPixmap single = programPicture(QStringLiteral("ramp.svg"), size);
    const QPixmap sharp = programPicture(QStringLiteral("ramp.svg"), size, 2.0);
    QCOMPARE(single.size(), size);
    QCOMPARE(sharp.size(), size * 2);
    QCOMPARE(sharp.deviceIndependentSize().toSize(), size);
    QVERIFY(pixelsOf(sharp) != pixelsOf(single).scaled(size * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

void TestPictures::iconAtTwiceTheScaleIsNotItsPixelsDoubled()
{
    // The icon of 32 pixels is drawn in whole pixels; at 200 %, and in the large sizes of the
    // window's icon, it is drawn with smooth shapes rather than with each pixel doubled.
    const QImage single = pixelsOf(programPicture(QStringLiteral("stowbay.svg"), QSize(32, 32)));
    const QImage doubled = single.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QVERIFY(pixelsOf(programPicture(QStringLiteral("stowbay.svg"), QSize(32, 32), 2.0)) != doubled);
    const QIcon icon = programIcon();
    QVERIFY(pixelsOf(icon.pixmap(QSize(64, 64))) != doubled);
    QCOMPARE(pixelsOf(icon.pixmap(QSize(32, 32))), single);
}

void TestPictures::iconHoldsTheDrawingAtEachSize()
{
    // On Linux the icon's sizes are rendered when building: each holds, pixel for pixel, what
    // the program draws at that size.
    const QIcon icon = programIcon();
    QCOMPARE(icon.availableSizes().size(), 7);
    for (const int side : {16, 24, 32, 48, 64, 128, 256}) {
        const QSize size(side, side);
        QVERIFY2(icon.availableSizes().contains(size), qPrintable(QString::number(side)));
        QVERIFY2(pixelsOf(icon.pixmap(size)) == pixelsOf(programPicture(QStringLiteral("stowbay.svg"), size)),
                 qPrintable(QString::number(side)));
    }
}

QTEST_MAIN(TestPictures)
#include "tst_pictures.moc"
