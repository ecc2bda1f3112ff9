// Scene and scene-item holders written to and read from a data stream by
// name, as item views do with the data of dragged rows.
#include <QDataStream>

#include "kivbasic-fixture.h"
#include "qt-wrappers.h"

using kivbasictest::Fixture;

namespace {

// The writer has its own scope, so it is finished before the reader starts on the same buffer. T
// needs a default constructor, because reading fills an existing object.
template<typename T> T RoundTrip(const T &value)
{
    QByteArray buffer;
    {
        QDataStream out(&buffer, QIODevice::WriteOnly);
        out << value;
    }
    QDataStream in(buffer);
    T result;
    in >> result;
    return result;
}

} // namespace

// Each test starts its own fixture, so the names of one do not show up in the other. What returns
// from the stream must be the very object that is alive, found again by name, which is why
// pointers are compared.
class TestSceneStream : public QObject {
    Q_OBJECT

private slots:
    void itemsAndScenesTravelByName()
    {
        Fixture f;
        QCOMPARE(f.Start(), QString());
        KIVScene scene = kiv_scene_create("Streamed");
        KIVSource image = kiv_source_create("image_source", "picture", nullptr, nullptr);
        // Two items show the same source, so their names alone cannot tell them apart; the checks
        // below rely on this.
        KIVSceneItem first = KIVSceneItem::FromBorrowed(kiv_scene_add(scene, image));
        KIVSceneItem second = KIVSceneItem::FromBorrowed(kiv_scene_add(scene, image));
        QVERIFY(first && second && first != second.Get());

        QCOMPARE(RoundTrip(scene).Get(), scene.Get());
        // The first item showing that source, not necessarily the one written.
        QCOMPARE(RoundTrip(second).Get(), first.Get());

        // Through a variant, as the toolkit serialises item data.
        f.Window();
        // The variant stores its type along with the value and passes the value to the type's own
        // stream operators.
        const QVariant back = RoundTrip(QVariant::fromValue(second));
        QCOMPARE(back.value<KIVSceneItem>().Get(), first.Get());
        QCOMPARE(RoundTrip(QVariant::fromValue(scene)).value<KIVScene>().Get(), scene.Get());
    }

    void namesMatchingNothingLeaveHoldersEmpty()
    {
        Fixture f;
        QCOMPARE(f.Start(), QString());
        // An existing source that is not a scene: its name is found, but must not end up in a
        // scene holder.
        KIVSource notAScene = kiv_source_create("image_source", "lonely", nullptr, nullptr);

        auto readScene = [](const QString &name) {
            QByteArray buffer;
            {
                QDataStream out(&buffer, QIODevice::WriteOnly);
                out << name;
            }
            QDataStream in(buffer);
            // The holder starts out filled, so an empty result proves that a failed lookup clears
            // it and does not leave the old scene there.
            KIVScene scene = kiv_scene_create("placeholder");
            in >> scene;
            return scene;
        };
        QVERIFY(!readScene("no such scene"));
        QVERIFY(!readScene("lonely"));

        QByteArray buffer;
        {
            QDataStream out(&buffer, QIODevice::WriteOnly);
            // An item is read from two strings, where a scene takes one.
            out << QString("placeholder") << QString("nothing");
        }
        QDataStream in(buffer);
        KIVSceneItem item;
        in >> item;
        QVERIFY(!item);
    }
};

// The temporary home comes first, so the application is constructed with it already in place.
int main(int argc, char *argv[])
{
    kivtest::TempHome home;
    KIVApp app(argc, argv, nullptr);
    TestSceneStream test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_scene_stream.moc"
