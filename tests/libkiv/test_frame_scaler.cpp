// Decoded 4:2:0 frames scaled straight into a display's picture: the result
// is the picture converted from the frame, scaled bilinearly. Flat colours
// come out exactly as the converted picture shows them, smooth pictures
// within a few levels, and sizes or formats the scaler cannot take draw
// nothing.
#include <QImage>
#include <QTest>

#include "test_render_support.h"

#include "src/render/BilinearScaler.h"
#include "src/render/FrameScaler.h"
#include "src/sources/FramePictureConverter.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

struct FrameFree {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

/* Limited-range 4:2:0: flat when y, u and v are given, else smooth ramps
 * inside the range, so that no level is clamped on the way to colour. */
FramePtr yuvFrame(const QSize &size, int y = -1, int u = -1, int v = -1)
{
    FramePtr frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = size.width();
    frame->height = size.height();
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    for (int row = 0; row < size.height(); ++row)
        for (int x = 0; x < size.width(); ++x)
            frame->data[0][row * frame->linesize[0] + x] =
                uint8_t(y >= 0 ? y : 40 + (x * 150 / size.width() + row * 30 / size.height()));
    const int chromaWidth = (size.width() + 1) / 2, chromaHeight = (size.height() + 1) / 2;
    for (int row = 0; row < chromaHeight; ++row)
        for (int x = 0; x < chromaWidth; ++x) {
            frame->data[1][row * frame->linesize[1] + x] =
                uint8_t(u >= 0 ? u : 100 + x * 40 / chromaWidth);
            frame->data[2][row * frame->linesize[2] + x] =
                uint8_t(v >= 0 ? v : 150 - row * 40 / chromaHeight);
        }
    return frame;
}

/* Every sample unlike its neighbours, so that a row taken from the wrong
 * place shows. */
FramePtr noiseFrame(const QSize &size)
{
    FramePtr frame = yuvFrame(size, 0, 0, 0);
    uint32_t state = 7;
    const auto next = [&state](int low, int high) {
        state = state * 1664525u + 1013904223u;
        return uint8_t(low + int(state >> 24) % (high - low + 1));
    };
    const int chromaHeight = (size.height() + 1) / 2, chromaWidth = (size.width() + 1) / 2;
    for (int row = 0; row < size.height(); ++row)
        for (int x = 0; x < size.width(); ++x)
            frame->data[0][row * frame->linesize[0] + x] = next(16, 235);
    for (int plane = 1; plane < 3; ++plane)
        for (int row = 0; row < chromaHeight; ++row)
            for (int x = 0; x < chromaWidth; ++x)
                frame->data[plane][row * frame->linesize[plane] + x] = next(16, 240);
    return frame;
}

QImage converted(const AVFrame &frame)
{
    QImage picture(frame.width, frame.height, QImage::Format_RGB32);
    sources::FramePictureConverter converter;
    return converter.convert(frame, picture) ? picture : QImage();
}

/* The frame scaled into a picture with a margin of untouched pixels around
 * the place, or a null picture when the scaler declined. */
QImage scaledInPlace(const AVFrame &frame, const QRect &place)
{
    QImage target(place.right() + 3, place.bottom() + 3, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::magenta);
    render::FrameScaler scaler;
    const qsizetype stride = target.bytesPerLine();
    if (!scaler.scale(frame, target.bits() + place.y() * stride + place.x() * 4, stride,
                      place.size()))
        return QImage();
    return target;
}

bool machineScales()
{
    render::BilinearScaler probe;
    return probe.prepare(QSize(4, 4), QSize(3, 3));
}

} // namespace

class TestFrameScaler : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        if (!machineScales())
            QSKIP("this machine has no AVX2: displays scale the converted picture instead");
    }

    void scalesAsTheConvertedPicture_data()
    {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QRect>("place");
        QTest::newRow("720p into the preview") << QSize(1280, 720) << QRect(3, 5, 986, 555);
        QTest::newRow("1080p into the preview") << QSize(1920, 1080) << QRect(0, 0, 986, 555);
        QTest::newRow("odd sizes") << QSize(63, 35) << QRect(2, 1, 37, 21);
        QTest::newRow("enlarged") << QSize(64, 36) << QRect(1, 1, 80, 50);
        QTest::newRow("kept") << QSize(64, 36) << QRect(0, 0, 64, 36);
    }

    void scalesAsTheConvertedPicture()
    {
        QFETCH(QSize, from);
        QFETCH(QRect, place);
        const FramePtr smooth = yuvFrame(from);
        const QImage picture = converted(*smooth);
        const QImage target = scaledInPlace(*smooth, place);
        QVERIFY(!picture.isNull() && !target.isNull());
        double largest = 0;
        for (int y = 0; y < place.height(); ++y)
            for (int x = 0; x < place.width(); ++x)
                for (int channel = 0; channel < 3; ++channel) {
                    const int level = target.constScanLine(place.y() + y)[(place.x() + x) * 4 + channel];
                    largest = std::max(largest,
                                       std::fabs(level - kivtest::exactBilinear(picture, place,
                                                                                place.x() + x,
                                                                                place.y() + y, channel)));
                }
        // The chroma is scaled at its own resolution, so where it changes the
        // result differs from the converted picture's 2x2 blocks by up to half
        // a chroma sample's step: a few levels on these small ramps.
        QVERIFY2(largest <= 5, qPrintable(QString("off by %1").arg(largest)));
        // Opaque, and nothing written outside the place.
        QCOMPARE(qAlpha(target.pixel(place.x(), place.y())), 255);
        QCOMPARE(target.pixel(place.right() + 1, place.bottom() + 1), QColor(Qt::magenta).rgba());
        QCOMPARE(target.pixel(place.right() + 1, place.y()), QColor(Qt::magenta).rgba());

        // A flat colour, at the range's ends too, is exactly the converted picture's.
        const int flats[][3] = {{16, 128, 128}, {235, 128, 128}, {81, 90, 240}, {145, 54, 34}};
        for (const auto &flat : flats) {
            const FramePtr frame = yuvFrame(from, flat[0], flat[1], flat[2]);
            const QRgb expected = converted(*frame).pixel(0, 0);
            const QImage scaled = scaledInPlace(*frame, place);
            for (int y = 0; y < place.height(); ++y)
                for (int x = 0; x < place.width(); ++x)
                    if (scaled.pixel(place.x() + x, place.y() + y) != expected)
                        QFAIL(qPrintable(QString("flat %1 wrong at %2,%3").arg(flat[0]).arg(x).arg(y)));
        }
    }

    // At the frame's own size nothing is blended: every pixel is the
    // converted picture's, in every band of rows the frame is worked in.
    void keptSizeIsTheConvertedPicture_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("even") << QSize(64, 72);
        QTest::newRow("odd height") << QSize(62, 45);
    }

    void keptSizeIsTheConvertedPicture()
    {
        QFETCH(QSize, size);
        const FramePtr frame = noiseFrame(size);
        const QRect place(QPoint(1, 2), size);
        const QImage scaled = scaledInPlace(*frame, place)
                                  .copy(place)
                                  .convertToFormat(QImage::Format_RGB32);
        const QImage expected = converted(*frame);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                if (scaled.pixel(x, y) != expected.pixel(x, y))
                    QFAIL(qPrintable(QString("wrong at %1,%2").arg(x).arg(y)));
    }

    void declinesWhatItCannotScale()
    {
        // Shrunk to a third: too far for the scaler's windows.
        const FramePtr frame = yuvFrame(QSize(96, 54));
        QVERIFY(scaledInPlace(*frame, QRect(0, 0, 32, 18)).isNull());
        // Not 4:2:0.
        FramePtr packed(av_frame_alloc());
        packed->format = AV_PIX_FMT_BGRA;
        packed->width = 64;
        packed->height = 36;
        QVERIFY(av_frame_get_buffer(packed.get(), 0) >= 0);
        QVERIFY(scaledInPlace(*packed, QRect(0, 0, 40, 20)).isNull());
    }
};

QTEST_MAIN(TestFrameScaler)
#include "test_frame_scaler.moc"
