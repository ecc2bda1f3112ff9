// Pictures handed out before their pixels: a deferred picture shows its
// frame exactly once anything fills it, through every copy and under the same
// key; its frame is let go with the last copy; and a source's pictures only
// count as going unread after a run of them was replaced without a read.
#include <QTest>

#include "src/render/PictureOrigins.h"
#include "src/sources/FramePictureConverter.h"
#include "frame-fixture.h"

extern "C" {
#include <libavutil/buffer.h>
}

using sources::FramePictureConverter;

namespace {

// In 4:2:0 the chroma planes have half the size each way, so 38 by 22 gives 19 by 11 chroma
// samples. The odd 19 is what tries the end of a row, where a converter working on pairs of chroma
// samples has one left over.
constexpr int kWidth = 38, kHeight = 22; // odd chroma columns, as clips may have

// Magenta is the mark for "nothing written yet". Each call makes a picture with pixel data and a
// cache key of its own, so two of them are never copies of each other.
QImage markedPicture(int width = kWidth, int height = kHeight,
                     QImage::Format format = QImage::Format_RGB32)
{
    QImage picture(width, height, format);
    picture.fill(Qt::magenta);
    return picture;
}

} // namespace

// The deferred pictures and the owners' records are kept behind the static calls of PictureOrigins
// and not in this class, so they outlast a single test. The tests therefore look at their own
// pictures, frames and owner only.
class TestPictureOrigins : public QObject {
    Q_OBJECT

private slots:
    void filledOnceForEveryCopy()
    {
        // The same frame is first converted directly, which gives the picture that the deferred
        // one has to match pixel for pixel once it is filled.
        FramePtr frame = fixtureFrame(AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, kWidth, kHeight);
        QImage converted = markedPicture();
        FramePictureConverter converter;
        QVERIFY(converter.convert(*frame, converted));

        QImage picture = markedPicture();
        // Read before the picture is deferred, as the key must stay the same from then on.
        // Ordinary writing through a shared QImage would detach it and give it a new key, leaving
        // the other copies magenta.
        const qint64 key = picture.cacheKey();
        QVERIFY(PictureOrigins::defer(picture, frame.get()));
        const QImage copy = picture;
        QCOMPARE(copy.pixel(0, 0), QColor(Qt::magenta).rgb()); // nothing converted yet
        // Filling goes through the copy while the check looks at the first picture, so the pixels
        // must land in the data they share.
        PictureOrigins::fill(copy);
        QCOMPARE(picture, converted);
        QCOMPARE(picture.cacheKey(), key);
        QCOMPARE(copy.cacheKey(), key);
    }

    // The first row is the accepted case, and every other row changes one thing about it: the
    // size, the range, the chroma layout or the picture format. A failure thus names the condition
    // that was missed.
    void deferredOnlyWhenConvertedDirectly_data()
    {
        QTest::addColumn<int>("pixelFormat");
        QTest::addColumn<int>("range");
        QTest::addColumn<QSize>("pictureSize");
        QTest::addColumn<int>("pictureFormat");
        QTest::addColumn<bool>("deferred");
        const QSize own(kWidth, kHeight);
        QTest::newRow("4:2:0 at its size") << int(AV_PIX_FMT_YUV420P) << int(AVCOL_RANGE_MPEG)
                                           << own << int(QImage::Format_RGB32) << true;
        QTest::newRow("another size") << int(AV_PIX_FMT_YUV420P) << int(AVCOL_RANGE_MPEG)
                                      << QSize(kWidth / 2, kHeight / 2)
                                      << int(QImage::Format_RGB32) << false;
        QTest::newRow("full range") << int(AV_PIX_FMT_YUV420P) << int(AVCOL_RANGE_JPEG) << own
                                    << int(QImage::Format_RGB32) << false;
        QTest::newRow("4:4:4") << int(AV_PIX_FMT_YUV444P) << int(AVCOL_RANGE_MPEG) << own
                               << int(QImage::Format_RGB32) << false;
        QTest::newRow("24-bit picture") << int(AV_PIX_FMT_YUV420P) << int(AVCOL_RANGE_MPEG)
                                        << own << int(QImage::Format_RGB888) << false;
        QTest::newRow("picture with alpha") << int(AV_PIX_FMT_YUV420P) << int(AVCOL_RANGE_MPEG)
                                            << own << int(QImage::Format_ARGB32_Premultiplied)
                                            << false;
    }

    void deferredOnlyWhenConvertedDirectly()
    {
        QFETCH(int, pixelFormat);
        QFETCH(int, range);
        QFETCH(QSize, pictureSize);
        QFETCH(int, pictureFormat);
        QFETCH(bool, deferred);
        FramePtr frame = fixtureFrame(AVPixelFormat(pixelFormat), AVColorRange(range), kWidth,
                                      kHeight);
        const QImage picture = markedPicture(pictureSize.width(), pictureSize.height(),
                                             QImage::Format(pictureFormat));
        QCOMPARE(PictureOrigins::defer(picture, frame.get()), deferred);
        // A refused picture has no frame recorded, so filling it must leave the magenta in place.
        // Its caller has to convert the frame some other way.
        if (!deferred) {
            PictureOrigins::fill(picture);
            QCOMPARE(picture.pixelColor(0, 0), QColor(Qt::magenta));
        }
    }

    void frameLetGoWithTheLastCopy()
    {
        FramePtr frame = fixtureFrame(AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, kWidth, kHeight);
        {
            const QImage picture = markedPicture();
            QVERIFY(PictureOrigins::defer(picture, frame.get()));
            // One reference belongs to the test's frame and the second to the deferred picture, so
            // the frame's data stays valid even if the frame is let go first.
            QCOMPARE(av_buffer_get_ref_count(frame->buf[0]), 2);
        }
        // Let go at the next look at the deferred pictures.
        PictureOrigins::fill(markedPicture());
        // The fill above is given an unrelated picture, just to make the records be looked at.
        // Until such a call the count may still be 2, although the last copy went at the closing
        // brace.
        QCOMPARE(av_buffer_get_ref_count(frame->buf[0]), 1);
    }

    void goesUnreadAfterARunOfUnreadPictures()
    {
        FramePtr frame = fixtureFrame(AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, kWidth, kHeight);
        // Only its address is used, as the key under which the pictures of one source are
        // remembered.
        int owner = 0;
        // Remembers new pictures one after another, each replacing the one before it. The newest
        // has not been replaced yet, so n pictures shown in a fresh run add n - 1 unread ones.
        auto show = [&](int pictures, bool readLast) {
            for (int i = 0; i < pictures; ++i) {
                const QImage picture = markedPicture();
                PictureOrigins::remember(&owner, picture, frame.get());
                if (readLast && i == pictures - 1)
                    PictureOrigins::fill(picture);
            }
        };
        show(30, false);
        QVERIFY(!PictureOrigins::goUnread(&owner)); // 29 replaced so far
        // The 31st picture replaces the 30th, which makes 30 replaced without a read, and that is
        // where the source starts to count as going unread.
        show(1, false);
        QVERIFY(PictureOrigins::goUnread(&owner));
        show(1, true); // read: the run starts again
        QVERIFY(!PictureOrigins::goUnread(&owner));
        // The first of these replaces the picture that was read, which does not count, and the
        // other 29 replace unread ones. The total is 29 again, one short, until the next picture
        // brings it to 30.
        show(30, false);
        QVERIFY(!PictureOrigins::goUnread(&owner));
        show(1, false);
        QVERIFY(PictureOrigins::goUnread(&owner));
        // Drops the record of this owner, whose address could otherwise be taken for a later
        // object in the same place.
        PictureOrigins::forget(&owner);
        QVERIFY(!PictureOrigins::goUnread(&owner));
    }
};

// The pictures are QImages, which need no window system, so a main function without the graphical
// part is enough.
QTEST_GUILESS_MAIN(TestPictureOrigins)
#include "test_picture_origins.moc"
