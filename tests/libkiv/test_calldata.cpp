/*
 * Stores values by name in a calldata container and reads them back through getters that give
 * zero, false or null when a name is missing or the stored size does not fit the type. Containers
 * on the stack go through calldata_init and calldata_free, heap ones through calldata_create and
 * calldata_destroy, and calldata_init_fixed works in a buffer the caller lends.
 */
#include <QTest>
#include <kiv.h>

#include <cstring>
#include <string>

class TestCalldata : public QObject {
    Q_OBJECT

private slots:
    void valuesReadBackAsStored()
    {
        calldata_t cd;
        calldata_init(&cd);
        int object = 0;
        // Needs more than 32 bits, so a value cut to an int on the way would show.
        calldata_set_int(&cd, "int", -1234567890123LL);
        calldata_set_float(&cd, "float", 2.5);
        calldata_set_bool(&cd, "bool", true);
        calldata_set_ptr(&cd, "ptr", &object);
        calldata_set_string(&cd, "text", "hello");
        calldata_set_string(&cd, "empty", "");

        QCOMPARE(calldata_int(&cd, "int"), -1234567890123LL);
        QCOMPARE(calldata_float(&cd, "float"), 2.5);
        QCOMPARE(calldata_bool(&cd, "bool"), true);
        QCOMPARE(calldata_ptr(&cd, "ptr"), static_cast<void *>(&object));
        QCOMPARE(calldata_string(&cd, "text"), "hello");
        QCOMPARE(calldata_string(&cd, "empty"), "");
        calldata_free(&cd);
        QVERIFY(cd.stack == nullptr);
    }

    void missingOrMistypedValuesReadAsZero()
    {
        calldata_t cd;
        calldata_init(&cd);
        QCOMPARE(calldata_int(&cd, "nothing"), 0LL);
        QCOMPARE(calldata_string(&cd, "nothing"), (const char *)nullptr);

        calldata_set_bool(&cd, "flag", true);
        calldata_set_int(&cd, "number", 7);
        // A null text reads back as null, just like a missing name, whereas an empty text stays an
        // empty string.
        calldata_set_string(&cd, "null_text", nullptr);
        QCOMPARE(calldata_int(&cd, "flag"), 0LL); // 1 byte, not 8
        QCOMPARE(calldata_ptr(&cd, "flag"), nullptr);
        QCOMPARE(calldata_float(&cd, "nothing"), 0.0);
        QCOMPARE(calldata_bool(&cd, "nothing"), false);
        QCOMPARE(calldata_string(&cd, "flag"), (const char *)nullptr); // not NUL-ended
        QCOMPARE(calldata_string(&cd, "null_text"), (const char *)nullptr);
        QCOMPARE(calldata_int(nullptr, "number"), 0LL);
        QCOMPARE(calldata_int(&cd, nullptr), 0LL);
        calldata_free(&cd);
    }

    void getDataCopiesBytesOfTheStoredSize()
    {
        calldata_t cd;
        calldata_init(&cd);
        calldata_set_int(&cd, "timeout_sec", 10);
        int64_t timeout = 0;
        QVERIFY(calldata_get_data(&cd, "timeout_sec", &timeout, sizeof(timeout)));
        QCOMPARE(timeout, int64_t(10));
        // Starts at -1 to show that the refused read wrote nothing: the stored value has 8 bytes
        // and only 4 are asked for.
        int32_t wrongSize = -1;
        QVERIFY(!calldata_get_data(&cd, "timeout_sec", &wrongSize, sizeof(wrongSize)));
        QCOMPARE(wrongSize, -1);

        void *source = &cd;
        calldata_set_ptr(&cd, "source", source);
        void *out = nullptr;
        QVERIFY(calldata_get_data(&cd, "source", &out, sizeof(out)));
        QCOMPARE(out, source);
        QVERIFY(!calldata_get_data(&cd, "missing", &out, sizeof(out)));
        calldata_free(&cd);
    }

    void textsAreCopies()
    {
        calldata_t *cd = calldata_create();
        char text[] = "first";
        calldata_set_string(cd, "name", text);
        // Same length as the old text, so it fits the array; a container that kept the pointer
        // would now read "xxxxx".
        strcpy(text, "xxxxx");
        QCOMPARE(calldata_string(cd, "name"), "first");
        calldata_destroy(cd);
    }

    void replacingKeepsOtherValues()
    {
        calldata_t cd;
        calldata_init(&cd);
        calldata_set_string(&cd, "a", "short");
        calldata_set_int(&cd, "b", 2);
        calldata_set_string(&cd, "c", "three");
        // Grows "a" from 5 to 30 characters with two values stored after it, which must survive
        // the change.
        calldata_set_string(&cd, "a", "a much longer text than before");
        calldata_set_int(&cd, "b", 20);
        QCOMPARE(calldata_string(&cd, "a"), "a much longer text than before");
        QCOMPARE(calldata_int(&cd, "b"), 20LL);
        QCOMPARE(calldata_string(&cd, "c"), "three");

        // Clearing drops the values but leaves the container ready for new ones without another
        // calldata_init.
        calldata_clear(&cd);
        QCOMPARE(calldata_int(&cd, "b"), 0LL);
        calldata_set_int(&cd, "b", 3);
        QCOMPARE(calldata_int(&cd, "b"), 3LL);
        calldata_free(&cd);
    }

    void manyValuesGrowTheBuffer()
    {
        calldata_t cd;
        calldata_init(&cd);
        for (int i = 0; i < 500; ++i)
            calldata_set_int(&cd, ("value" + std::to_string(i)).c_str(), i * 3);
        for (int i = 0; i < 500; ++i)
            QCOMPARE(calldata_int(&cd, ("value" + std::to_string(i)).c_str()), i * 3LL);
        calldata_free(&cd);
    }

    void fixedBufferNeverOverflows()
    {
        uint8_t buffer[64];
        calldata_t cd;
        calldata_init_fixed(&cd, buffer, sizeof(buffer));
        calldata_set_int(&cd, "fits", 1);
        // With its terminator the text takes 51 bytes and its name 9, while "fits" and its value
        // already need 13: at least 73 against 64. The value is left out whole rather than cut
        // short, and the earlier one stays readable.
        calldata_set_string(&cd, "too_long", "this text does not fit into the rest of the buffer");
        QCOMPARE(calldata_int(&cd, "fits"), 1LL);
        QCOMPARE(calldata_string(&cd, "too_long"), (const char *)nullptr);
        QVERIFY(cd.size <= sizeof(buffer));
        calldata_free(&cd); // must not free the caller's memory
    }
};

QTEST_GUILESS_MAIN(TestCalldata)
#include "test_calldata.moc"
