// Property lists: builders and readers, walking, groups, modified and button
// callbacks, and the lists of the engine's source, encoder, output and
// service types.
#include "encoder-stand-ins.h"
#include <QTest>
#include <kiv.h>

#include <string>
#include <vector>

namespace {

// Names in list order, without descending into groups: buildersAndReaders gets "extra" from it but
// not the "details" inside. The walk ends when kiv_property_next sets p to null, and an empty list
// yields an empty vector.
std::vector<std::string> names(kiv_properties_t *props)
{
    std::vector<std::string> result;
    for (kiv_property_t *p = kiv_properties_first(props); p; kiv_property_next(&p))
        result.push_back(kiv_property_name(p));
    return result;
}

// For text lists only. The item getter returns null for a list of another format, and a
// std::string must not be built from null.
std::vector<std::string> listValues(kiv_property_t *list)
{
    std::vector<std::string> values;
    for (size_t i = 0; i < kiv_property_list_item_count(list); ++i)
        values.push_back(kiv_property_list_item_string(list, i));
    return values;
}

// Modified callback that makes "details" as visible as the "advanced" setting says. It finds the
// property by name through the list it is given, so it works although "details" sits in a group.
// Its true is what the test expects back from kiv_property_modified.
bool toggleDetails(kiv_properties_t *props, kiv_property_t *, kiv_data_t *settings)
{
    kiv_property_set_visible(kiv_properties_get(props, "details"),
                             kiv_data_get_bool(settings, "advanced"));
    return true;
}

// Global because the callback is a plain function; the test that uses it sets it back to 0 first.
int g_clicks = 0;
// Adds 1 when it receives a pointer and 100 when it receives null, so the total shows which kind
// of call took place.
bool countClick(kiv_properties_t *, kiv_property_t *, void *data)
{
    g_clicks += data ? 1 : 100;
    return false;
}

} // namespace

class TestProperties : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each test function and around each row of a
    // data-driven one, so the engine is started afresh every time. Whatever a test creates has to
    // be released before it returns.
    void init() { QVERIFY(kiv_startup("en-US", nullptr, nullptr)); }
    void cleanup() { kiv_shutdown(); }

    void buildersAndReaders()
    {
        kiv_properties_t *props = kiv_properties_create();
        kiv_property_t *advanced = kiv_properties_add_bool(props, "advanced", "Advanced");
        kiv_property_set_modified_callback(advanced, toggleDetails);
        kiv_property_t *count = kiv_properties_add_int_slider(props, "count", "Count", 1, 9, 2);
        kiv_property_int_set_suffix(count, " px");
        kiv_properties_add_float(props, "ratio", "Ratio", 0.5, 2.0, 0.1);
        kiv_property_t *key = kiv_properties_add_text(props, "key", "Key", KIV_TEXT_PASSWORD);
        kiv_property_set_long_description(key, "secret");
        kiv_properties_add_path(props, "file", "File", KIV_PATH_DIRECTORY, "*.png", "/tmp");
        kiv_property_t *list = kiv_properties_add_list(props, "mode", "Mode", KIV_COMBO_TYPE_LIST,
                                                       KIV_COMBO_FORMAT_INT);
        QCOMPARE(kiv_property_list_add_int(list, "one", 1), size_t(0));
        QCOMPARE(kiv_property_list_add_int(list, "two", 2), size_t(1));
        // A text item does not fit an integer list. The call reports size_t(-1) in place of an
        // index and adds nothing, which is why the item count below is still 2.
        QCOMPARE(kiv_property_list_add_string(list, "wrong format", "x"), size_t(-1));
        kiv_property_list_item_disable(list, 1, true);
        kiv_property_t *rate = kiv_properties_add_frame_rate(props, "fps", "FPS");
        kiv_property_frame_rate_option_add(rate, "match", "Match output");
        kiv_property_frame_rate_fps_range_add(rate, {1, 1}, {60, 1});
        // Once passed to kiv_properties_add_group, inner gets no destroy call of its own; it goes
        // together with props.
        kiv_properties_t *inner = kiv_properties_create();
        kiv_properties_add_color(inner, "details", "Details");
        kiv_properties_add_group(props, "extra", "Extra", KIV_GROUP_CHECKABLE, inner);
        // Names are unique within a list: a second "count" gives null, and the first one stays an
        // integer property, as the walk and the type check below confirm.
        QVERIFY(!kiv_properties_add_bool(props, "count", "duplicate"));

        QCOMPARE(names(props), (std::vector<std::string>{"advanced", "count", "ratio", "key",
                                                          "file", "mode", "fps", "extra"}));
        QCOMPARE(kiv_property_get_type(count), KIV_PROPERTY_INT);
        QCOMPARE(kiv_property_int_type(count), KIV_NUMBER_SLIDER);
        QCOMPARE(kiv_property_int_max(count), 9);
        QCOMPARE(QString(kiv_property_int_suffix(count)), QString(" px"));
        QCOMPARE(kiv_property_float_min(kiv_properties_get(props, "ratio")), 0.5);
        QCOMPARE(kiv_property_text_type(key), KIV_TEXT_PASSWORD);
        QCOMPARE(QString(kiv_property_long_description(key)), QString("secret"));
        // No long description was set on count, so the reader returns null and not an empty text.
        QVERIFY(!kiv_property_long_description(count));
        QCOMPARE(QString(kiv_property_path_default_path(kiv_properties_get(props, "file"))),
                 QString("/tmp"));
        QCOMPARE(kiv_property_list_format(list), KIV_COMBO_FORMAT_INT);
        QCOMPARE(kiv_property_list_item_count(list), size_t(2));
        QCOMPARE(kiv_property_list_item_int(list, 1), 2LL);
        QVERIFY(kiv_property_list_item_disabled(list, 1));
        QVERIFY(!kiv_property_list_item_string(list, 0)); // not a text list
        // The list has two items, so index 5 is out of range and gives null.
        QVERIFY(!kiv_property_list_item_name(list, 5));
        QCOMPARE(kiv_property_frame_rate_fps_range_max(rate, 0).numerator, 60u);
        QCOMPARE(QString(kiv_property_frame_rate_option_name(rate, 0)), QString("match"));
        QCOMPARE(kiv_property_group_type(kiv_properties_get(props, "extra")), KIV_GROUP_CHECKABLE);

        // Look-up reaches into groups; the modified callback changes it.
        kiv_property_t *details = kiv_properties_get(props, "details");
        QVERIFY(details);
        kiv_data_t *settings = kiv_data_create();
        kiv_data_set_bool(settings, "advanced", false);
        QVERIFY(kiv_property_modified(advanced, settings));
        QVERIFY(!kiv_property_visible(details));
        QVERIFY(!kiv_property_modified(count, settings)); // no callback
        kiv_data_set_bool(settings, "advanced", true);
        // Nothing calls the callback directly this time. Applying the settings must run the one on
        // "advanced", since otherwise "details" would stay hidden from the step before.
        kiv_properties_apply_settings(props, settings);
        QVERIFY(kiv_property_visible(details));
        kiv_data_release(settings);

        // Removal reaches into groups just as look-up does. The details pointer must not be used
        // after this.
        kiv_properties_remove_by_name(props, "details");
        QVERIFY(!kiv_properties_get(props, "details"));
        kiv_properties_destroy(props);
        // Destroying a null list is allowed and does nothing.
        kiv_properties_destroy(nullptr);
    }

    // A button callback gets the pointer given with the click or, when that is null, the parameter
    // set on the list. The first click passes &object and brings g_clicks to 1; the second passes
    // null after kiv_properties_set_param and brings it to 2. Had null reached countClick, the
    // total would be 101.
    void buttonGetsTheListParameter()
    {
        g_clicks = 0;
        kiv_properties_t *props = kiv_properties_create();
        kiv_property_t *button = kiv_properties_add_button(props, "go", "Go", countClick);
        int object = 0;
        kiv_property_button_clicked(button, &object);
        QCOMPARE(g_clicks, 1);
        kiv_properties_set_param(props, &object);
        kiv_property_button_clicked(button, nullptr);
        QCOMPARE(g_clicks, 2);
        // A bool property is not a button, so clicking it fails. It was added to props and is
        // destroyed along with it.
        QVERIFY(!kiv_property_button_clicked(kiv_properties_add_bool(props, "b", "B"), nullptr));
        kiv_properties_destroy(props);
    }

    // Rows for sourceTypeLists, which Qt Test pairs with this function through the _data suffix. A
    // row names a source type, one property its list must contain, and the type of that property.
    void sourceTypeLists_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("property");
        // Stored as int so that the enum needs no metatype of its own.
        QTest::addColumn<int>("type");
        QTest::newRow("microphone") << "coreaudio_input_capture" << "device_id" << int(KIV_PROPERTY_LIST);
        QTest::newRow("desktop audio") << "coreaudio_output_capture" << "device_id" << int(KIV_PROPERTY_LIST);
        // Its displays are those of an X server; without one the list is empty.
        QTest::newRow("display") << "display_capture" << "display" << int(KIV_PROPERTY_LIST);
        QTest::newRow("window") << "window_capture" << "window" << int(KIV_PROPERTY_LIST);
        // Its devices are the system's cameras; without one the list is empty.
        QTest::newRow("camera") << "av_capture_input" << "device" << int(KIV_PROPERTY_LIST);
        QTest::newRow("image") << "image_source" << "file" << int(KIV_PROPERTY_PATH);
        QTest::newRow("text") << "text_ft2_source_v2" << "font" << int(KIV_PROPERTY_FONT);
        QTest::newRow("media") << "ffmpeg_source" << "local_file" << int(KIV_PROPERTY_PATH);
        QTest::newRow("color") << "color_source" << "color" << int(KIV_PROPERTY_COLOR);
        QTest::newRow("scroll") << "scroll_filter" << "speed_x" << int(KIV_PROPERTY_FLOAT);
        QTest::newRow("crop") << "crop_filter" << "left" << int(KIV_PROPERTY_INT);
    }

    void sourceTypeLists()
    {
        // QFETCH looks columns up by variable name, so these names must match the ones given to
        // addColumn.
        QFETCH(QString, id);
        QFETCH(QString, property);
        QFETCH(int, type);
        kiv_properties_t *props = kiv_get_source_properties(id.toUtf8().constData());
        // The list is asked for by type id, with no source created. The caller owns it and
        // destroys it at the end.
        QVERIFY(props);
        kiv_property_t *p = kiv_properties_get(props, property.toUtf8().constData());
        QVERIFY(p);
        QCOMPARE(int(kiv_property_get_type(p)), type);
        if (type == KIV_PROPERTY_LIST && !id.endsWith("_capture") && id != "av_capture_input")
            QVERIFY(kiv_property_list_item_count(p) > 0);
        kiv_properties_destroy(props);
    }

    // The getters answer null, not an empty list, when there is nothing to configure, so callers
    // have to test the pointer before they use it.
    void unknownTypesGiveNoList()
    {
        QVERIFY(!kiv_get_source_properties("no_such_type"));
        QVERIFY(!kiv_get_source_properties(nullptr));
        QVERIFY(!kiv_get_source_properties("scene")); // not configurable
        QVERIFY(!kiv_get_encoder_properties("no_such_encoder"));
        QVERIFY(!kiv_get_output_properties("ffmpeg_muxer"));
        QVERIFY(!kiv_get_service_properties(""));
    }

    // Asks an existing source for its list, not its type. The visibility must already reflect the
    // source's settings: with is_local_file false, the file path is hidden and the network input
    // is shown, without a modified callback being triggered by the test.
    void liveSourceListFollowsItsSettings()
    {
        kiv_data_t *settings = kiv_data_create();
        kiv_data_set_bool(settings, "is_local_file", false);
        kiv_source_t *media = kiv_source_create("ffmpeg_source", "media", settings, nullptr);
        kiv_properties_t *props = kiv_source_properties(media);
        QVERIFY(!kiv_property_visible(kiv_properties_get(props, "local_file")));
        QVERIFY(kiv_property_visible(kiv_properties_get(props, "input")));
        // The list is destroyed while the source that supplied it still exists; the source is
        // released last.
        kiv_properties_destroy(props);
        kiv_data_release(settings);
        kiv_source_release(media);
    }

    void encoderLists()
    {
        // Names the two encoder ids whose lists are read below, and stays in scope until the
        // function returns.
        EncoderStandIns devices("kiv_qsv11,ffmpeg_nvenc");
        kiv_properties_t *props = kiv_get_encoder_properties("kiv_qsv11");
        QVERIFY(props);
        // A lower bound plus one known entry, so further rate control modes can be added without
        // breaking the test.
        QVERIFY(listValues(kiv_properties_get(props, "rate_control")).size() >= 3);
        const auto qsv = listValues(kiv_properties_get(props, "rate_control"));
        QVERIFY(std::find(qsv.begin(), qsv.end(), "ICQ") != qsv.end());
        kiv_properties_destroy(props);

        props = kiv_get_encoder_properties("ffmpeg_nvenc");
        const auto presets = listValues(kiv_properties_get(props, "preset"));
        QVERIFY(std::find(presets.begin(), presets.end(), "hq") != presets.end());
        kiv_properties_destroy(props);

        kiv_encoder_t *aac = kiv_audio_encoder_create("ffmpeg_aac", "aac", nullptr, 0, nullptr);
        props = kiv_encoder_properties(aac);
        kiv_property_t *bitrate = kiv_properties_get(props, "bitrate");
        // The bitrates are integers, so listValues cannot be used here; the items are counted
        // instead.
        QCOMPARE(kiv_property_list_format(bitrate), KIV_COMBO_FORMAT_INT);
        QVERIFY(kiv_property_list_item_count(bitrate) > 5);
        kiv_properties_destroy(props);
        kiv_encoder_release(aac);
    }

    void outputBindList()
    {
        kiv_properties_t *props = kiv_get_output_properties("rtmp_output");
        const auto values = listValues(kiv_properties_get(props, "bind_ip"));
        // Must come before front(), which is undefined on an empty vector; a failed QVERIFY leaves
        // the function.
        QVERIFY(!values.empty());
        QCOMPARE(values.front(), std::string("default"));
        kiv_properties_destroy(props);
    }

    // Follows one list through two changes of its settings. The three property pointers are
    // fetched once and stay in use, because the callbacks refill the items of a list property and
    // keep the property itself.
    void serviceListsFollowShowAllAndService()
    {
        kiv_properties_t *props = kiv_get_service_properties("rtmp_common");
        QVERIFY(props);
        kiv_property_t *showAll = kiv_properties_get(props, "show_all");
        kiv_property_t *service = kiv_properties_get(props, "service");
        kiv_property_t *server = kiv_properties_get(props, "server");
        QVERIFY(showAll && service && server);
        // Size of the short list, taken before show_all is switched on; the full list has to be
        // longer.
        const size_t common = kiv_property_list_item_count(service);
        QVERIFY(common > 0);

        kiv_data_t *settings = kiv_data_create();
        kiv_data_set_bool(settings, "show_all", true);
        QVERIFY(kiv_property_modified(showAll, settings));
        QVERIFY(kiv_property_list_item_count(service) > common);

        // Until a service is chosen there are no servers to offer.
        QCOMPARE(kiv_property_list_item_count(server), size_t(0));
        kiv_data_set_string(settings, "service", "Twitch");
        // Applying the settings must run the callback of "service", which fills the server list
        // for Twitch with "auto" as its first item.
        kiv_properties_apply_settings(props, settings);
        QCOMPARE(std::string(kiv_property_list_item_string(server, 0)), std::string("auto"));
        kiv_data_release(settings);
        kiv_properties_destroy(props);

        props = kiv_get_service_properties("rtmp_custom");
        QCOMPARE(kiv_property_text_type(kiv_properties_get(props, "password")), KIV_TEXT_PASSWORD);
        kiv_properties_destroy(props);
    }
};

// Unlike QTEST_GUILESS_MAIN, this creates a GUI application when Qt's GUI modules are linked in.
// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestProperties)
#include "test_properties.moc"
