// Decoded frames to composed pictures: limited-range 4:2:0 at its own size
// takes the fast conversion, within two levels of BT.601 worked out exactly
// and within swscale's own error of swscale's picture; other formats, ranges
// and sizes still get exactly swscale's picture.
#include <QTest>

#include "src/sources/FramePictureConverter.h"
#include "frame-fixture.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

using sources::FramePictureConverter;

namespace {

// The reference picture is drawn by swscale itself, with bilinear scaling whenever the two sizes
// differ. BGRA in memory is how a little-endian machine stores Format_RGB32, so the result can be
// compared byte by byte with the converter's.
QImage swscalePicture(const AVFrame &frame, int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    SwsContext *scaler = sws_getContext(frame.width, frame.height, AVPixelFormat(frame.format), width,
                                        height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    uint8_t *planes[4] = {picture.bits(), nullptr, nullptr, nullptr};
    int lines[4] = {int(picture.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, planes, lines);
    sws_freeContext(scaler);
    return picture;
}

/* BT.601 limited range in floating point, chroma shared by each 2 x 2 block. */
QImage exactPicture(const AVFrame &frame)
{
    QImage picture(frame.width, frame.height, QImage::Format_RGB32);
    // Strong colours leave the byte range and have to be clamped: luma 235 with V 240 gives red
    // 255 + 1.596 * 112, about 434, which becomes 255.
    const auto level = [](double value) { return std::clamp(int(std::lround(value)), 0, 255); };
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            // Limited-range luma runs from 16 to 235 and is stretched over the full scale: 16
            // gives 0, and 235 gives 219 * 1.164383, which rounds to 255.
            const double luma = 1.164383 * (frame.data[0][y * frame.linesize[0] + x] - 16);
            // Integer division makes neighbouring pixels share a sample: columns 4 and 5 both read
            // sample 2. In a frame 33 wide the last column, 32, reads sample 16, the seventeenth,
            // so chroma rows must be rounded up.
            const double u = frame.data[1][y / 2 * frame.linesize[1] + x / 2] - 128;
            const double v = frame.data[2][y / 2 * frame.linesize[2] + x / 2] - 128;
            picture.setPixel(x, y, qRgb(level(luma + 1.596027 * v),
                                        level(luma - 0.391762 * u - 0.812968 * v),
                                        level(luma + 2.017232 * u)));
        }
    return picture;
}

// Returns the worst single channel difference, not an average, so one wrong pixel cannot hide
// among good ones. The loops follow the size of a, so b must be at least as large.
int largestDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar *lineA = a.constScanLine(y), *lineB = b.constScanLine(y);
        /* The fourth byte is the unused alpha of an opaque picture. */
        for (int x = 0; x < a.width() * 4; ++x)
            if (x % 4 != 3)
                largest = std::max(largest, std::abs(int(lineA[x]) - int(lineB[x])));
    }
    return largest;
}

} // namespace

class TestFramePictureConverter : public QObject {
    Q_OBJECT

private slots:
    void picturesMatchSwscale_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("range");
        QTest::addColumn<QSize>("frameSize");
        QTest::addColumn<QSize>("pictureSize");
        // Whether convertsDirectly must accept the row; only those rows are also held against the
        // BT.601 arithmetic.
        QTest::addColumn<bool>("direct");
        /* The largest difference allowed from swscale's picture; -1 where
         * swscale's own picture is wrong. */
        QTest::addColumn<int>("tolerance");
        const QSize frame(64, 36);
        const int yuv420 = AV_PIX_FMT_YUV420P, limited = AVCOL_RANGE_MPEG;
        QTest::newRow("limited 4:2:0, own size") << yuv420 << limited << frame << frame << true << 3;
        // A frame that doesn't state its range is expected to be treated as limited, like the row
        // above.
        QTest::newRow("unspecified range, own size")
            << yuv420 << int(AVCOL_RANGE_UNSPECIFIED) << frame << frame << true << 3;
        // 33 pixels need 17 chroma samples, the last one covering a single column. Tolerance -1
        // skips the swscale comparison, leaving exactPicture as the only judge.
        QTest::newRow("odd width") << yuv420 << limited << QSize(33, 18) << QSize(33, 18) << true << -1;
        QTest::newRow("odd height") << yuv420 << limited << QSize(34, 17) << QSize(34, 17) << true << -1;
        // From here on the direct path must decline, and tolerance 0 demands swscale's picture to
        // the last level.
        QTest::newRow("full range") << yuv420 << int(AVCOL_RANGE_JPEG) << frame << frame << false << 0;
        QTest::newRow("full-range format")
            << int(AV_PIX_FMT_YUVJ420P) << int(AVCOL_RANGE_JPEG) << frame << frame << false << 0;
        QTest::newRow("NV12") << int(AV_PIX_FMT_NV12) << limited << frame << frame << false << 0;
        QTest::newRow("4:4:4") << int(AV_PIX_FMT_YUV444P) << limited << frame << frame << false << 0;
        // Format and range would suit the direct path; the picture size alone rules it out.
        QTest::newRow("shrunk") << yuv420 << limited << frame << QSize(32, 18) << false << 0;
    }

    void picturesMatchSwscale()
    {
        QFETCH(int, format);
        QFETCH(int, range);
        QFETCH(QSize, frameSize);
        QFETCH(QSize, pictureSize);
        QFETCH(bool, direct);
        QFETCH(int, tolerance);
        const FramePtr frame = fixtureFrame(AVPixelFormat(format), AVColorRange(range),
                                            frameSize.width(), frameSize.height());
        QVERIFY(frame);
        QCOMPARE(FramePictureConverter::convertsDirectly(*frame, pictureSize.width(), pictureSize.height()),
                 direct);

        FramePictureConverter converter;
        QImage picture(pictureSize, QImage::Format_RGB32);
        // The caller allocates the picture, and its size is what tells the converter whether to
        // scale.
        QVERIFY(converter.convert(*frame, picture));
        if (direct) {
            const int fromExact = largestDifference(picture, exactPicture(*frame));
            QVERIFY2(fromExact <= 2, qPrintable(QString("%1 levels from BT.601").arg(fromExact)));
        }
        if (tolerance >= 0) {
            const int fromSwscale = largestDifference(
                picture, swscalePicture(*frame, pictureSize.width(), pictureSize.height()));
            QVERIFY2(fromSwscale <= tolerance, qPrintable(QString("%1 levels from swscale").arg(fromSwscale)));
        }
    }

    /* One converter serves frames whose size changes mid-clip. */
    void sizeChangesKeepConverting()
    {
        // The converter stays outside the loop so that anything it keeps from one frame meets the
        // next size. Returning to 64 x 36 also covers a change back. The frames are 4:4:4, which
        // the table above shows is not converted directly.
        FramePictureConverter converter;
        for (const QSize size : {QSize(64, 36), QSize(32, 18), QSize(64, 36)}) {
            const FramePtr frame = fixtureFrame(AV_PIX_FMT_YUV444P, AVCOL_RANGE_MPEG, size.width(),
                                                size.height());
            QImage picture(size, QImage::Format_RGB32);
            QVERIFY(converter.convert(*frame, picture));
            QCOMPARE(picture, swscalePicture(*frame, size.width(), size.height()));
        }
    }

    void unconvertibleFramesFail()
    {
        FramePictureConverter converter;
        const FramePtr frame = fixtureFrame(AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, 16, 16);
        QImage picture(16, 16, QImage::Format_RGB32);
        // Only the format field changes; the buffers stay valid, so the refusal can only come from
        // the format.
        frame->format = AV_PIX_FMT_NONE;
        QVERIFY(!converter.convert(*frame, picture));
        QImage indexed(16, 16, QImage::Format_Indexed8);
        // The format is restored first, so that the indexed picture is the one remaining reason to
        // fail.
        frame->format = AV_PIX_FMT_YUV420P;
        QVERIFY(!converter.convert(*frame, indexed));
    }
};

QTEST_MAIN(TestFramePictureConverter)
#include "test_frame_picture_converter.moc"
