// screengrab FILE.png [WINDOW]: saves the X screen (DISPLAY), or one window of
// it, as a PNG, and fails if the picture is one flat colour (nothing drawn).
// For the smoke test.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication application(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: screengrab FILE.png [WINDOW]\n");
        return 2;
    }
    const WId window = argc == 3 ? QString::fromLocal8Bit(argv[2]).toULongLong() : 0;
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(window).toImage();
    if (image.isNull() || !image.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "screengrab: could not grab or save the screen\n");
        return 1;
    }
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return 0;
    std::fprintf(stderr, "screengrab: the screen is blank\n");
    return 1;
}
