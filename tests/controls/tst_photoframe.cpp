#include "photoframe.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTest>

// The photo frame drawn at the scales a desktop offers, at places that fall between two pixels
// of the screen: each side of the frame shows, all as wide, and the photo inside covers none.
class TestPhotoFrame : public QObject
{
    Q_OBJECT

private slots:
    void everySideShows_data();
    void everySideShows();
};

void TestPhotoFrame::everySideShows_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<QPoint>("place");
    QTest::addColumn<bool>("photo");
    for (const qreal scale : {1.0, 1.25, 1.5, 1.75, 2.0}) {
        for (const QPoint place : {QPoint(0, 0), QPoint(1, 73), QPoint(3, 2)}) {
            for (const bool photo : {false, true})
                QTest::addRow("%.2f at %d,%d%s", scale, place.x(), place.y(), photo ? ", photo" : "")
                    << scale << place << photo;
        }
    }
}

void TestPhotoFrame::everySideShows()
{
    QFETCH(qreal, scale);
    QFETCH(QPoint, place);
    QFETCH(bool, photo);
    PhotoFrame frame;
    QPalette colours = frame.palette();
    colours.setColor(QPalette::WindowText, Qt::black);
    frame.setPalette(colours);
    if (photo) {
        // The frame takes the photo's size, border included, as the main window does.
        QPixmap picture(41, 23);
        picture.fill(Qt::red);
        frame.setPixmap(picture);
        frame.resize(picture.width() + 2, picture.height() + 2);
    } else {
        frame.resize(61, 37);
    }
    QImage image(((QSizeF(frame.size()) + QSizeF(place.x() + 4, place.y() + 4)) * scale).toSize(),
                 QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    frame.render(&image, place, QRegion(), QWidget::RenderFlags());

    // Across the middle of the frame, both ways: the runs of black pixels.
    const auto runs = [&](bool across) {
        QList<int> lengths;
        const int size = across ? image.width() : image.height();
        const int middle = across ? image.height() / 2 + int(place.y() * scale / 2) : image.width() / 2 + int(place.x() * scale / 2);
        int run = 0;
        for (int i = 0; i <= size; ++i) {
            const bool black = i < size && (across ? image.pixel(i, middle) : image.pixel(middle, i)) == qRgb(0, 0, 0);
            if (black) {
                ++run;
            } else if (run > 0) {
                lengths.append(run);
                run = 0;
            }
        }
        return lengths;
    };
    const int line = qMax(1, qRound(scale));
    QCOMPARE(runs(true), (QList<int>{line, line}));
    QCOMPARE(runs(false), (QList<int>{line, line}));
}

QTEST_MAIN(TestPhotoFrame)
#include "tst_photoframe.moc"
