/*
 * Checks the platform helpers: paths, folders and files, safe saves, text conversion, file names,
 * clocks and figures about the machine. The fsync and rename defined here stand in front of the C
 * library's for the whole process; they pass every call on and also note it while callLog points
 * to a list. safeSave puts three ways of saving behind one call, so the tests on order and
 * permissions put the same demands on text, ini and JSON files. The overrides, the umask and the
 * environment belong to the whole process, which is why tests put them back, where possible before
 * a check can end them early.
 */
#include <QTest>
#include <kiv.h>
#include <kiv-test-support.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The engine's fsync and rename calls, in order, while a test listens: a
// power loss cannot be made in a test, but the order that survives one can
// be checked. The calls reach these definitions before the C library's.
std::mutex callLogLock;
// Null while no test listens. It points to a list on the test's own stack, so it must be set back
// to null before that list goes out of scope, and it is read and written under callLogLock because
// calls may come from other threads.
QStringList *callLog = nullptr;

void LogCall(const QString &call)
{
    std::lock_guard<std::mutex> lock(callLogLock);
    if (callLog)
        *callLog << call;
}

// Asks the kernel for the name behind an open descriptor. readlink does not end the text with a
// zero, so the length it returns is used; on failure it is -1 and the name becomes "?". The name
// comes back with symbolic links resolved.
QString DescriptorPath(int fd)
{
    char target[4096];
    const ssize_t length =
        readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), target, sizeof(target));
    return length > 0 ? QString::fromUtf8(target, int(length)) : QString("?");
}

// RTLD_NEXT looks for the name after the current object in the search order and so finds the C
// library's function. Calling fsync or rename by name from the definitions below would call those
// definitions again without end.
template <typename Function> Function RealCall(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

// The call is noted before it is passed on, while the descriptor is certainly still open and can
// be turned into a path. The real function is looked up once, on the first call.
extern "C" int fsync(int fd)
{
    static const auto real = RealCall<int (*)(int)>("fsync");
    LogCall("fsync " + DescriptorPath(fd));
    return real(fd);
}

// Carries noexcept to agree with the C library's own declaration, which the system headers have
// already brought in. The result of the real call is returned unchanged, so a failing rename still
// looks like one to the engine.
extern "C" int rename(const char *from, const char *to) noexcept
{
    static const auto real = RealCall<int (*)(const char *, const char *)>("rename");
    LogCall(QString("rename %1 %2").arg(QString::fromUtf8(from), QString::fromUtf8(to)));
    return real(from, to);
}

namespace {

// A file that cannot be opened gives a marker and not an empty text, so a comparison tells an
// unreadable file from an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// QVERIFY returns from this helper alone: the test is marked as failed, but its caller carries on
// with the next line.
void writeAll(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// Saves path safely as a text, ini or JSON file ("<path>.tmp", "<path>.bak").
bool safeSave(const QString &kind, const QString &path)
{
    const QByteArray file = path.toUtf8();
    if (kind == "text")
        return os_quick_write_utf8_file_safe(file.constData(), "{}", 2, false, "tmp", "bak");
    if (kind == "ini") {
        config_t *config = nullptr;
        if (config_open(&config, file.constData(), CONFIG_OPEN_ALWAYS) != CONFIG_SUCCESS)
            return false;
        // Changes b from the 1 that the tests write beforehand to 2, so the file has really
        // changed when it is saved.
        config_set_int(config, "A", "b", 2);
        // The result is kept until the config is closed, so the object is freed whether or not the
        // save worked.
        const bool saved = config_save_safe(config, "tmp", "bak") == CONFIG_SUCCESS;
        config_close(config);
        return saved;
    }
    kiv_data_t *data = kiv_data_create();
    kiv_data_set_int(data, "b", 2);
    const bool saved = kiv_data_save_json_safe(data, file.constData(), "tmp", "bak");
    kiv_data_release(data);
    return saved;
}

// Takes over a text allocated by the engine, which must be freed with bfree and not with free or
// delete. Null becomes "<null>", so a failed call shows up as a readable difference.
QByteArray takeText(char *text)
{
    QByteArray copy = text ? QByteArray(text) : QByteArray("<null>");
    bfree(text);
    return copy;
}

// Restores an environment variable when the test ends.
class EnvGuard {
public:
    // A separate flag is needed because qgetenv gives an empty value both for a variable that is
    // set to nothing and for one that is not set at all. The name is kept as a pointer, so it must
    // outlive the guard, as a string literal does.
    explicit EnvGuard(const char *name) : name(name), old(qgetenv(name)), had(qEnvironmentVariableIsSet(name)) {}
    ~EnvGuard()
    {
        if (had)
            qputenv(name, old);
        else
            qunsetenv(name);
    }

private:
    const char *name;
    QByteArray old;
    bool had;
};

} // namespace

// Qt Test runs the private slots in the order they are declared. Those that touch the disk make a
// temporary folder of their own, so they do not depend on files left by another test.
class TestPlatform : public QObject {
    Q_OBJECT

private slots:
    void configPathFollowsXdgAndNeverTruncates()
    {
        kivtest::TempHome home;
        QByteArray expected = (home.path() + "/.config/riravarar/global.ini").toUtf8();
        char buffer[512];
        // The return value is the length without the closing zero, which is why the buffer that
        // fits exactly, further down, is one byte larger than the path.
        QCOMPARE(os_get_config_path(buffer, sizeof(buffer), "riravarar/global.ini"), expected.size());
        QCOMPARE(QByteArray(buffer), expected);
        QCOMPARE(takeText(os_get_config_path_ptr("riravarar/global.ini")), expected);

        // Exactly fitting works; one byte less fails with an empty buffer.
        std::vector<char> exact(size_t(expected.size()) + 1, 'x');
        QCOMPARE(os_get_config_path(exact.data(), exact.size(), "riravarar/global.ini"), expected.size());
        QCOMPARE(QByteArray(exact.data()), expected);
        // This buffer could hold the letters but not the closing zero. It is filled with 'x'
        // beforehand, so a zero in the first place shows that the call emptied it and did not
        // leave part of a path behind.
        std::vector<char> small(size_t(expected.size()), 'x');
        QVERIFY(os_get_config_path(small.data(), small.size(), "riravarar/global.ini") <= 0);
        QCOMPARE(small[0], '\0');
        QVERIFY(os_get_config_path(nullptr, 0, "x") <= 0);

        QCOMPARE(takeText(os_get_config_path_ptr("")), (home.path() + "/.config").toUtf8());

        // Three cases follow: an unset variable falls back to .config in the home folder, an
        // absolute one is used with its trailing slashes removed, and a relative one is treated as
        // if it were not set.
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(takeText(os_get_config_path_ptr("a")), (home.path() + "/.config/a").toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/other//").toUtf8());
        QCOMPARE(takeText(os_get_config_path_ptr("a")), (home.path() + "/other/a").toUtf8());
        qputenv("XDG_CONFIG_HOME", "relative/ignored");
        QCOMPARE(takeText(os_get_config_path_ptr("a")), (home.path() + "/.config/a").toUtf8());
    }

    void programDataPath()
    {
        EnvGuard guard("XDG_DATA_DIRS");
        // The relative entry is passed over and the first absolute one wins, without its trailing
        // slash. The last entry shows that the order counts, since it would be acceptable too.
        qputenv("XDG_DATA_DIRS", "relative/share:/opt/kiv/share/:/usr/share");
        QCOMPARE(takeText(os_get_program_data_path_ptr("kiv-studio")), QByteArray("/opt/kiv/share/kiv-studio"));
        qunsetenv("XDG_DATA_DIRS");
        char buffer[64];
        // "/usr/share" has 10 characters and "/kiv-studio" has 11, which makes 21. The 8-byte
        // buffer used below is far too small for that and must be refused.
        QCOMPARE(os_get_program_data_path(buffer, sizeof(buffer), "kiv-studio"), 21);
        QCOMPARE(QByteArray(buffer), QByteArray("/usr/share/kiv-studio"));
        QVERIFY(os_get_program_data_path(buffer, 8, "kiv-studio") <= 0);
    }

    void foldersAndFiles()
    {
        QTemporaryDir dir;
        QByteArray base = dir.path().toUtf8();
        QByteArray folder = base + "/profiles";
        QCOMPARE(os_mkdir(folder.constData()), MKDIR_SUCCESS);
        QCOMPARE(os_mkdir(folder.constData()), MKDIR_EXISTS);
        // os_mkdir makes one level only, so a missing parent is an error. os_mkdirs on the next
        // line makes the whole chain and copes with a doubled and a trailing slash.
        QCOMPARE(os_mkdir((base + "/missing/child").constData()), MKDIR_ERROR);
        QCOMPARE(os_mkdirs((base + "/a/b//c/").constData()), MKDIR_SUCCESS);
        QVERIFY(QFileInfo(dir.filePath("a/b/c")).isDir());
        QCOMPARE(os_mkdirs((base + "/a/b/c").constData()), MKDIR_EXISTS);

        QByteArray file = base + "/profiles/basic.ini";
        writeAll(file, "[General]\n");
        QVERIFY(os_mkdir(file.constData()) < 0); // a file is not a usable folder
        QVERIFY(os_mkdirs((file + "/sub").constData()) < 0);
        QVERIFY(os_file_exists(file.constData()));
        QVERIFY(os_file_exists(folder.constData()));
        QVERIFY(!os_file_exists((base + "/nothing").constData()));

        QByteArray copy = base + "/copy.ini";
        QCOMPARE(os_copyfile(file.constData(), copy.constData()), 0);
        QCOMPARE(readAll(copy), QByteArray("[General]\n"));
        // The target gets different contents first; with equal ones, a copy that did overwrite it
        // would go unnoticed.
        writeAll(copy, "mine");
        QVERIFY(os_copyfile(file.constData(), copy.constData()) != 0); // never overwrites
        QCOMPARE(readAll(copy), QByteArray("mine"));

        QByteArray moved = base + "/moved.ini";
        QCOMPARE(os_rename(copy.constData(), moved.constData()), 0);
        QVERIFY(!os_file_exists(copy.constData()));
        // The folder still holds basic.ini, so removal must fail. It succeeds two lines on, after
        // the file is deleted, and deleting that file a second time is an error.
        QVERIFY(os_rmdir(folder.constData()) != 0); // not empty
        QCOMPARE(os_unlink(file.constData()), 0);
        QCOMPARE(os_rmdir(folder.constData()), 0);
        QVERIFY(os_unlink(file.constData()) != 0);
    }

    void directoryListing()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkdir("sub");
        writeAll(dir.filePath("file.txt"), "x");
        os_dir_t *listing = os_opendir(dir.path().toUtf8().constData());
        QVERIFY(listing);
        // A map makes the comparison independent of the order in which the system lists the
        // entries. As the whole map is compared, "." and ".." must not turn up either.
        QMap<QString, bool> entries;
        while (os_dirent *ent = os_readdir(listing))
            entries.insert(QString::fromUtf8(ent->d_name), ent->directory);
        os_closedir(listing);
        QCOMPARE(entries, (QMap<QString, bool>{{"sub", true}, {"file.txt", false}}));
        // A file and a missing path both give null, so there is no listing to close in either
        // case.
        QVERIFY(os_opendir(dir.filePath("file.txt").toUtf8().constData()) == nullptr);
        QVERIFY(os_opendir(dir.filePath("none").toUtf8().constData()) == nullptr);
        os_closedir(nullptr);
    }

    void globListsPathsWithFolderFlag()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkdir("Untitled");
        QDir(dir.path()).mkdir("dir.json");
        writeAll(dir.filePath("b.json"), "{}");
        writeAll(dir.filePath("a.json"), "{}");
        writeAll(dir.filePath("notes.txt"), "");

        os_glob_t *found = nullptr;
        QCOMPARE(os_glob((dir.path() + "/*.json").toUtf8().constData(), 0, &found), 0);
        QVERIFY(found);
        // The matches come sorted by name: a.json, b.json and dir.json at indexes 0, 1 and 2. The
        // folder is among them because its name fits the pattern, and just the directory flag
        // tells it apart.
        QCOMPARE(int(found->gl_pathc), 3);
        QCOMPARE(QString::fromUtf8(found->gl_pathv[0].path), dir.filePath("a.json"));
        QVERIFY(!found->gl_pathv[0].directory);
        QCOMPARE(QString::fromUtf8(found->gl_pathv[2].path), dir.filePath("dir.json"));
        QVERIFY(found->gl_pathv[2].directory);
        os_globfree(found);

        // No match is a success with an empty list and not an error. The list exists even so and
        // has to be freed.
        QCOMPARE(os_glob((dir.path() + "/*.none").toUtf8().constData(), 0, &found), 0);
        QCOMPARE(int(found->gl_pathc), 0);
        os_globfree(found);
        os_globfree(nullptr);
    }

    void quickFiles()
    {
        QTemporaryDir dir;
        QByteArray path = dir.filePath("scene.json").toUtf8();
        // A length of 0 means the whole text up to its closing zero, as the contents read back
        // show.
        QVERIFY(os_quick_write_utf8_file(path.constData(), "{\"a\":1}", 0, false));
        QCOMPARE(readAll(path), QByteArray("{\"a\":1}"));
        // The length 7 covers {"b":2} and cuts off "xyz", while the last argument puts the
        // three-byte UTF-8 mark in front. Reading through os_quick_read_utf8_file leaves that mark
        // out again.
        QVERIFY(os_quick_write_utf8_file(path.constData(), "{\"b\":2}xyz", 7, true));
        QCOMPARE(readAll(path), QByteArray("\xEF\xBB\xBF{\"b\":2}"));
        QCOMPARE(takeText(os_quick_read_utf8_file(path.constData())), QByteArray("{\"b\":2}"));
        QVERIFY(os_quick_read_utf8_file(dir.filePath("none").toUtf8().constData()) == nullptr);
        QVERIFY(os_quick_read_utf8_file(dir.path().toUtf8().constData()) == nullptr);
        QVERIFY(!os_quick_write_utf8_file(dir.filePath("none/x").toUtf8().constData(), "x", 1, false));

        // A folder under the temporary name makes it impossible to write the temporary file. The
        // save must then fail with the old contents untouched, which is the point of not writing
        // to the target directly.
        QVERIFY(QDir(dir.path()).mkdir("scene.json.tmp"));
        QVERIFY(!os_quick_write_utf8_file_safe(path.constData(), "new", 3, false, "tmp", "bak"));
        QCOMPARE(readAll(path), QByteArray("\xEF\xBB\xBF{\"b\":2}"));
        QVERIFY(QDir(dir.path()).rmdir("scene.json.tmp"));
        QVERIFY(os_quick_write_utf8_file_safe(path.constData(), "new", 3, false, "tmp", "bak"));
        QCOMPARE(readAll(path), QByteArray("new"));
        // The backup holds the contents from before this save byte for byte, including the UTF-8
        // mark.
        QCOMPARE(readAll(path + ".bak"), QByteArray("\xEF\xBB\xBF{\"b\":2}"));
    }

    // Settings, profiles and collections name stream targets and accounts.
    void newFilesAreForTheUserAlone()
    {
        QTemporaryDir dir;
        const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner;
        // Qt reports the owner's rights and the current user's as separate flags, so the user's
        // are masked out before comparing. Mode 0600 leaves exactly the owner's two flags; 0644
        // would leave group and others as well and fail.
        auto ownerOnly = [&](const QString &path) {
            return (QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser)) == owner;
        };

        const QByteArray quick = dir.filePath("quick.json").toUtf8();
        QVERIFY(os_quick_write_utf8_file_safe(quick.constData(), "{}", 2, false, "tmp", "bak"));
        QVERIFY(ownerOnly(quick));

        const QByteArray ini = dir.filePath("basic.ini").toUtf8();
        config_t *config = nullptr;
        // The file does not exist yet, and CONFIG_OPEN_ALWAYS opens an empty config for it, so the
        // save below creates the file.
        QCOMPARE(config_open(&config, ini.constData(), CONFIG_OPEN_ALWAYS), CONFIG_SUCCESS);
        config_set_string(config, "Output", "Mode", "Simple");
        QCOMPARE(config_save_safe(config, "tmp", "bak"), CONFIG_SUCCESS);
        config_close(config);
        QVERIFY(ownerOnly(ini));

        const QByteArray json = dir.filePath("service.json").toUtf8();
        kiv_data_t *data = kiv_data_create();
        kiv_data_set_string(data, "type", "rtmp_custom");
        QVERIFY(kiv_data_save_json_safe(data, json.constData(), "tmp", "bak"));
        // The plain save, without a temporary file or a backup, must restrict the rights of a new
        // file in the same way.
        QVERIFY(kiv_data_save_json(data, (json + ".plain").constData()));
        kiv_data_release(data);
        QVERIFY(ownerOnly(json));
        QVERIFY(ownerOnly(json + ".plain"));
    }

    // Each safe save syncs its temporary file before the rename and the
    // folder after it, and the new file keeps the old one's permissions.
    void safeSavesSyncInOrderAndKeepTheMode_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("text") << "text";
        QTest::newRow("ini") << "ini";
        QTest::newRow("json") << "json";
    }
    void safeSavesSyncInOrderAndKeepTheMode()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        // DescriptorPath gives names with links resolved. If the temporary folder lay behind a
        // symbolic link, its plain path would never match the noted calls.
        const QString folder = QFileInfo(dir.path()).canonicalFilePath();
        const QString path = folder + "/saved";
        writeAll(path, kind == "json" ? "{}" : "[A]\nb=1\n");
        // 0640 is neither the 0600 of a new file nor the 0644 that a common umask leaves, so it
        // can be found at the end only if the save carried it over.
        QVERIFY(::chmod(path.toUtf8().constData(), 0640) == 0);

        QStringList calls;
        {
            std::lock_guard<std::mutex> lock(callLogLock);
            callLog = &calls;
        }
        // The list is attached just around the save, so the log holds no calls from the
        // preparation. The result is checked after callLog is null again, because a failing check
        // would otherwise leave a pointer to a list that is gone.
        const bool saved = safeSave(kind, path);
        {
            std::lock_guard<std::mutex> lock(callLogLock);
            callLog = nullptr;
        }
        QVERIFY(saved);

        // The earliest sync of the temporary file is compared with the last rename onto the target
        // and the last sync of the folder. A call that never happened has index -1 and fails one
        // of the comparisons, so one check covers both presence and order.
        const int synced = calls.indexOf("fsync " + path + ".tmp");
        const int renamed = calls.lastIndexOf(QString("rename %1.tmp %1").arg(path));
        const int folderSynced = calls.lastIndexOf("fsync " + folder);
        QVERIFY2(synced >= 0 && renamed > synced && folderSynced > renamed, qPrintable(calls.join("; ")));
        struct stat info;
        QVERIFY(::stat(path.toUtf8().constData(), &info) == 0);
        QCOMPARE(int(info.st_mode & 0777), 0640);
    }

    // The saved file takes the whole mode of the file it replaces, whatever
    // the umask or a temporary file left by an interrupted save; a new file
    // is for the user alone.
    void safeSavesTakeTheReplacedMode_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("mode");      // -1: no file yet
        QTest::addColumn<int>("staleTemp"); // -1: none
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("expected");
        for (const char *kind : {"text", "ini", "json"}) {
            // Hands back the row that newRow started, with the kind already filled in, so each
            // line below adds the other four columns. With five cases for three kinds this makes
            // 15 rows.
            const auto row = [kind](const char *name) -> QTestData & {
                return QTest::newRow(qPrintable(QString("%1: %2").arg(kind, name))) << QString(kind);
            };
            row("600 beside a stale 666 temp") << 0600 << 0666 << 022 << 0600;
            // A file created under umask 077 keeps at most 0700 of its mode, so 0664 would shrink
            // to 0600. The full mode can come about only if it is set explicitly after the file is
            // made.
            row("664 under umask 077") << 0664 << -1 << 077 << 0664;
            row("640 beside a stale 600 temp under umask 077") << 0640 << 0600 << 077 << 0640;
            row("new file") << -1 << -1 << 022 << 0600;
            // Neither the umask of 0 nor the old temporary file limits anything here, so the 0600
            // has to come from the save itself.
            row("new file beside a stale 666 temp") << -1 << 0666 << 0 << 0600;
        }
    }
    void safeSavesTakeTheReplacedMode()
    {
        QFETCH(QString, kind);
        QFETCH(int, mode);
        QFETCH(int, staleTemp);
        QFETCH(int, mask);
        QFETCH(int, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath("saved");
        if (mode >= 0) {
            writeAll(path, kind == "json" ? "{}" : "[A]\nb=1\n");
            // Set with chmod because the mode of a newly written file depends on the umask the
            // test was started with.
            QVERIFY(::chmod(path.toUtf8().constData(), mode_t(mode)) == 0);
        }
        if (staleTemp >= 0) {
            writeAll(path + ".tmp", "half written");
            QVERIFY(::chmod((path + ".tmp").toUtf8().constData(), mode_t(staleTemp)) == 0);
        }
        // The umask applies to the whole process, so it is changed after the files are prepared
        // and put back before the first check, which could end the test.
        const mode_t previousMask = ::umask(mode_t(mask));
        const bool saved = safeSave(kind, path);
        ::umask(previousMask);
        QVERIFY(saved);
        struct stat info;
        QVERIFY(::stat(path.toUtf8().constData(), &info) == 0);
        // The mask 07777 takes in the set-id and sticky bits too, so the save must not add any of
        // those either.
        QCOMPARE(int(info.st_mode & 07777), expected);
        QVERIFY(!QFile::exists(path + ".tmp"));
    }

    void wideTextConversion()
    {
        const char *samples[] = {"My Scene #1", "场景 1", "emoji 😀", "a"};
        for (const char *sample : samples) {
            wchar_t *wide = nullptr;
            size_t count = os_utf8_to_wcs_ptr(sample, 0, &wide);
            // The count is in wchar_t units and leaves out the closing zero. On Linux a unit holds
            // any character, so "emoji 😀" gives 7, while the way back gives 10 bytes because the
            // emoji takes four.
            QCOMPARE(count, size_t(QString::fromUtf8(sample).toStdWString().size()));
            QCOMPARE(QString::fromWCharArray(wide), QString::fromUtf8(sample));
            char *back = nullptr;
            QCOMPARE(os_wcs_to_utf8_ptr(wide, 0, &back), strlen(sample));
            QCOMPARE(QByteArray(back), QByteArray(sample));
            bfree(back);
            bfree(wide);
        }
        // Starts from a pointer that is not null and must never be followed, so finding null
        // afterwards proves that the call set it.
        wchar_t *wide = reinterpret_cast<wchar_t *>(1);
        QCOMPARE(os_utf8_to_wcs_ptr("", 0, &wide), size_t(0));
        QVERIFY(wide == nullptr);
        // 0xC3 opens a two-byte character whose second byte is missing. Broken text is refused as
        // a whole; the good part in front of it is not returned.
        QCOMPARE(os_utf8_to_wcs_ptr("bad \xC3", 0, &wide), size_t(0));
        QCOMPARE(os_utf8_to_wcs_ptr("\xC0\xAF", 0, &wide), size_t(0)); // overlong "/"
        QVERIFY(wide == nullptr);
    }

    void formattedFileNames_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QByteArray>("extension");
        QTest::addColumn<bool>("allowSpaces");
        QTest::addColumn<QByteArray>("expected");
        // 2026-03-04 05:06:07 UTC, a Wednesday.
        QTest::newRow("default") << QByteArray("%CCYY-%MM-%DD %hh-%mm-%ss") << QByteArray("mkv") << true
                                 << QByteArray("2026-03-04 05-06-07.mkv");
        QTest::newRow("no spaces") << QByteArray("%CCYY-%MM-%DD %hh-%mm-%ss") << QByteArray("mp4") << false
                                   << QByteArray("2026-03-04_05-06-07.mp4");
        QTest::newRow("replay prefix") << QByteArray("Replay %CCYY-%MM-%DD %hh-%mm-%ss") << QByteArray("flv")
                                       << false << QByteArray("Replay_2026-03-04_05-06-07.flv");
        QTest::newRow("short year") << QByteArray("%YY%MM%DD") << QByteArray("ts") << true
                                    << QByteArray("260304.ts");
        // Here the single letters follow strftime. The day of the year is 31 + 28 + 4 = 63,
        // written with three digits as 063.
        QTest::newRow("strftime letters") << QByteArray("%Y.%m.%d %H.%M.%S %a %b %j") << QByteArray("mkv") << true
                                          << QByteArray("2026.03.04 05.06.07 Wed Mar 063.mkv");
        // A doubled percent sign becomes one, while an unknown letter and a lone sign at the end
        // stay as they are.
        QTest::newRow("percent and unknown") << QByteArray("100%% %Q %") << QByteArray("mkv") << true
                                             << QByteArray("100% %Q %.mkv");
        // Slashes and backslashes turn into underscores, so the result remains a single file name
        // and cannot lead into another folder. The dots are kept.
        QTest::newRow("separators") << QByteArray("../a/b\\c %hh") << QByteArray("mkv") << true
                                    << QByteArray(".._a_b_c 05.mkv");
        QTest::newRow("empty format") << QByteArray("") << QByteArray("mkv") << true << QByteArray(".mkv");
        QTest::newRow("no extension") << QByteArray("%CCYY") << QByteArray("") << true << QByteArray("2026");
        QTest::newRow("extension with slash") << QByteArray("x") << QByteArray("a/b") << true << QByteArray("x.a_b");
    }
    void formattedFileNames()
    {
        QFETCH(QByteArray, format);
        QFETCH(QByteArray, extension);
        QFETCH(bool, allowSpaces);
        EnvGuard guard("TZ");
        qputenv("TZ", "UTC");
        // Makes the C library take up the new TZ value at once; the expected names are in UTC.
        tzset();
        os_set_filename_time_override(true, 1772600767); // 2026-03-04 05:06:07 UTC
        QByteArray name = takeText(os_generate_formatted_filename(extension.constData(), allowSpaces, format.constData()));
        // The fixed time is switched off before the comparison, since a failing one returns and
        // would leave it on for the next test.
        os_set_filename_time_override(false, 0);
        QTEST(name, "expected");
    }

    void formattedFileNameUsesTheClock()
    {
        time_t before = time(nullptr);
        QByteArray name = takeText(os_generate_formatted_filename("txt", false, "%CCYY-%MM-%DD %hh-%mm-%ss"));
        // The 19 characters of date and time and the 4 of ".txt" make 23. The space in the format
        // has become an underscore, as the pattern for parsing below expects.
        QCOMPARE(name.size(), 23);
        QVERIFY(!name.contains(' '));
        QDateTime parsed = QDateTime::fromString(QString::fromLatin1(name.left(19)), "yyyy-MM-dd_HH-mm-ss");
        QVERIFY(parsed.isValid());
        // The name holds local time and is parsed as local time. The two seconds allow for the
        // clock moving on between the two readings.
        QVERIFY(qAbs(parsed.toSecsSinceEpoch() - qint64(before)) <= 2);
    }

    void clockAndOverrides()
    {
        uint64_t a = os_gettime_ns();
        os_sleep_ms(2);
        uint64_t b = os_gettime_ns();
        // 2 ms are 2,000,000 ns. The sleep may take longer but not less, so there is no upper
        // bound to check.
        QVERIFY(b - a >= 2000000);
        os_set_gettime_override(true, 42);
        QCOMPARE(os_gettime_ns(), uint64_t(42));
        os_set_gettime_override(false, 0);
        QVERIFY(os_gettime_ns() >= b);

        QVERIFY(os_get_logical_cores() >= 1);
        QVERIFY(os_get_physical_cores() >= 1);
        QVERIFY(os_get_physical_cores() <= os_get_logical_cores());
        // The first number is the physical count and the second the logical one; they differ so
        // that a mix-up would show. Two zeros bring back the real counts.
        os_set_core_count_override(4, 8);
        QCOMPARE(os_get_physical_cores(), 4);
        QCOMPARE(os_get_logical_cores(), 8);
        os_set_core_count_override(0, 0);
        QVERIFY(os_get_logical_cores() >= 1);

        QTemporaryDir dir;
        QVERIFY(os_get_free_disk_space(dir.path().toUtf8().constData()) > 0);
        QCOMPARE(os_get_free_disk_space(dir.filePath("missing/x").toUtf8().constData()), int64_t(0));
        os_set_free_disk_space_override(52428799);
        QCOMPARE(os_get_free_disk_space(dir.path().toUtf8().constData()), int64_t(52428799));
        // A negative number switches the override off, as 0 has to remain usable as a figure for a
        // full disk.
        os_set_free_disk_space_override(-1);
        QVERIFY(os_get_free_disk_space(dir.path().toUtf8().constData()) != 52428799);
    }

    void processFigures()
    {
        QVERIFY(os_get_proc_resident_size() > 1024 * 1024);
        os_cpu_usage_info_t *cpu = os_cpu_usage_info_start();
        QVERIFY(cpu);
        // The thread is kept busy for 200 ms so that there is processor time to measure. The
        // counter is volatile, which keeps the compiler from dropping the work.
        QElapsedTimer timer;
        timer.start();
        volatile uint64_t sink = 0;
        while (timer.elapsed() < 200)
            sink = sink + 1;
        double percent = os_cpu_usage_info_query(cpu);
        QVERIFY2(percent > 0.0 && percent <= 100.0, qPrintable(QString::number(percent)));
        os_cpu_usage_info_destroy(cpu);

        os_inhibit_t *inhibit = os_inhibit_sleep_create("KIV Video/audio");
        QVERIFY(inhibit);
        // Switched on and off again before it is destroyed, so the machine is free to sleep once
        // the test is over.
        QVERIFY(os_inhibit_sleep_set_active(inhibit, true));
        QVERIFY(os_inhibit_sleep_set_active(inhibit, false));
        os_inhibit_sleep_destroy(inhibit);

        // The check asks for a path that can really be executed, and prints the path it got if
        // that fails.
        QByteArray exe = takeText(os_get_executable_path_ptr("libkiv_test_platform"));
        QVERIFY2(QFileInfo(QString::fromUtf8(exe)).isExecutable(), exe.constData());
    }
};

// Nothing here needs a window, so the main function made by this macro sets up a QCoreApplication
// only.
QTEST_GUILESS_MAIN(TestPlatform)
#include "test_platform.moc"
