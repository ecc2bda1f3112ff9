// The scene-collection file: save requests, writing, reading and the default collection.
#include "KIVBasic.h"
#include "KIVProjector.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSpinBox>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "ConfigRepair.h"
#include "KIVApp.h"
#include "WorkerPool.h"
#include "KIVBasicPreview.h"
#include "SceneTree.h"
#include "collections-profiles.h"
#include "command-line.h"
#include "config-paths.h"
#include "item-widget-helpers.h"
#include "platform.h"
#include "property-list-items.h"
#include "ui_KIVBasic.h"

namespace {

// Output channels 1 to 6 and the locale keys their file keys are made from.
const char *const AUDIO_DEVICE_KEYS[6] = {"DesktopAudioDevice1", "DesktopAudioDevice2",
                                          "AuxAudioDevice1",     "AuxAudioDevice2",
                                          "AuxAudioDevice3",     "AuxAudioDevice4"};

// The en-US text of a locale key, so that a collection written under English
// still finds its audio devices under another language.
const char *EnglishText(const char *key)
{
    // The locale table is read from disk once, on the first call, and kept for later calls. A null
    // table or a key it lacks both end in the key itself being returned.
    static lookup_t *english = [] {
        std::string path;
        GetDataFilePath("locale/en-US.ini", path);
        return text_lookup_create(path.c_str());
    }();
    const char *out = nullptr;
    if (english && text_lookup_getstr(english, key, &out))
        return out;
    return key;
}

// Whether the file holds an object member other than those named: audio
// devices are kept as such members, so without one there is no device to
// look for under its English name (which takes reading a whole locale file).
bool HasObjectsBesides(kiv_data_t *data, const std::vector<std::string_view> &names)
{
    // The item moves on only while nothing is found, so the release after the loop covers the item
    // at which the search stopped.
    kiv_data_item_t *item = kiv_data_first(data);
    bool found = false;
    while (item && !found) {
        found = kiv_data_item_gettype(item) == KIV_DATA_OBJECT &&
                std::find(names.begin(), names.end(), kiv_data_item_get_name(item)) == names.end();
        if (!found)
            kiv_data_item_next(&item);
    }
    kiv_data_item_release(&item);
    return found;
}

// Builds the collection file's absolute path from the global configuration;
// false when any step fails or the path would not fit.
bool CollectionFilePath(char *path, size_t size)
{
    KIVApp *app = App();
    const char *file = app ? config_get_string(app->GlobalConfig(), "Basic", "SceneCollectionFile")
                           : nullptr;
    if (!file)
        return false;
    char relative[512];
    // snprintf returns the length it needed, so a result of 512 or more means the path was cut and
    // would name another file. The fixed parts take 28 characters, so a 483-byte collection name
    // still fits and one of 484 is refused.
    const int len = snprintf(relative, sizeof(relative), "riravarar/basic/scenes/%s.json", file);
    if (len <= 0 || size_t(len) >= sizeof(relative))
        return false;
    return GetConfigPath(path, size, relative) > 0;
}

// The sources written as audio devices during one Save. The source filter there consults the list,
// so that a device is not written a second time among the ordinary sources.
struct SavedDevices {
    std::vector<KIVSource> sources;
};

// Writes the source on the channel as an object member called name and notes it in saved. An empty
// channel writes nothing, and on the next load that channel stays as ClearSceneData left it,
// empty.
void SaveAudioDevice(const char *name, int channel, kiv_data_t *parent, SavedDevices &saved)
{
    KIVSource source = kiv_get_output_source(uint32_t(channel));
    if (!source)
        return;
    saved.sources.push_back(source);
    KIVData data = kiv_save_source(source);
    kiv_data_set_obj(parent, name, data);
}

// Compares the source pointers, not the names, so a different source that shares a device's name
// is still saved.
bool IsSavedDevice(const SavedDevices &saved, kiv_source_t *source)
{
    for (const KIVSource &device : saved.sources)
        if (device == source)
            return true;
    return false;
}

// Keeps an unreadable collection file (and its backup, unless that one is
// good) under a time-stamped name; returns what was kept where.
QStringList KeepUnreadableFile(const char *file, bool backupToo = true)
{
    QStringList paths{QString::fromUtf8(file)};
    if (backupToo)
        paths << QString::fromUtf8(file) + ".bak";
    QStringList kept;
    for (const QString &path : paths) {
        // An empty result means nothing was kept for that path, so the list holds entries only for
        // what was really put aside.
        const QString entry = ConfigRepair::KeepAside(path);
        if (!entry.isEmpty())
            kept << entry;
    }
    return kept;
}

// The members whose JSON kind the reader relies on.
struct MemberKind {
    const char *name;
    kiv_data_type type;
};
// The names must match the keys that Save writes and LoadCollectionData reads; a new member needs
// a row here, or its kind goes unchecked. The audio devices and "modules" are not listed, so they
// pass through untouched.
const MemberKind COLLECTION_MEMBERS[] = {
    {"current_scene", KIV_DATA_STRING},    {"current_program_scene", KIV_DATA_STRING},
    {"scene_order", KIV_DATA_ARRAY},       {"name", KIV_DATA_STRING},
    {"sources", KIV_DATA_ARRAY},           {"groups", KIV_DATA_ARRAY},
    {"quick_transitions", KIV_DATA_ARRAY}, {"transitions", KIV_DATA_ARRAY},
    {"saved_projectors", KIV_DATA_ARRAY},  {"current_transition", KIV_DATA_STRING},
    {"transition_duration", KIV_DATA_NUMBER}, {"preview_locked", KIV_DATA_BOOLEAN},
    {"scaling_enabled", KIV_DATA_BOOLEAN}, {"scaling_level", KIV_DATA_NUMBER},
    {"scaling_off_x", KIV_DATA_NUMBER},    {"scaling_off_y", KIV_DATA_NUMBER},
};

// Removes the members of another kind than the reader expects, so that each
// reads as missing (its default) while the rest of the file still loads;
// returns "<file>/<member>" for each, logged.
QStringList RemoveMistypedMembers(kiv_data_t *data, const char *file)
{
    const QString fileName = QFileInfo(QString::fromUtf8(file)).fileName();
    QStringList removed;
    for (const MemberKind &member : COLLECTION_MEMBERS) {
        // A missing member gives a null item and does not count as mistyped. If "sources" were an
        // object in Main.json, it would be erased here, the list would gain "Main.json/sources",
        // and the later array read would find nothing.
        kiv_data_item_t *item = kiv_data_item_byname(data, member.name);
        const bool mistyped = item && kiv_data_item_gettype(item) != member.type;
        kiv_data_item_release(&item);
        if (!mistyped)
            continue;
        blog(LOG_WARNING, "Scene collection '%s': '%s' is of another kind, its default is used", file,
             member.name);
        kiv_data_erase(data, member.name);
        removed << fileName + "/" + member.name;
    }
    return removed;
}

// A saved number limited to what the window can take; a value outside is
// logged and clamped.
double SavedNumber(kiv_data_t *data, const char *name, double low, double high)
{
    // For a range of 0 to 20000, 25000 gives 20000 and -5 gives 0. NaN fails both comparisons of
    // the range check and also "value > high", which is how it ends at low.
    const double value = kiv_data_get_double(data, name);
    if (value >= low && value <= high)
        return value;
    const double clamped = value > high ? high : low; // NaN reads as low
    blog(LOG_WARNING, "Scene collection: '%s' %g out of range, %g used", name, value, clamped);
    return clamped;
}

} // namespace

// Only marks the project as changed and queues the write, so several requests made in one go cost
// one file: the first queued call clears the mark and the others return. A request made while
// disableSaving is above zero is dropped, not remembered; DeferSaveEnd makes up for that with a
// request of its own.
void KIVBasic::SaveProject()
{
    if (disableSaving.load() > 0)
        return;
    projectChanged = true;
    // The method is called by its name from the event loop, so it must stay invokable under
    // exactly this name.
    QMetaObject::invokeMethod(this, "SaveProjectDeferred", Qt::QueuedConnection);
}

// Does the write that SaveProject queued. Saving may have been disabled between the request and
// this call, so the counter is tested again; in that case projectChanged stays set.
void KIVBasic::SaveProjectDeferred()
{
    if (disableSaving.load() > 0 || !projectChanged)
        return;
    // Cleared before the write, so that a change reported while Save runs sets it again and gets a
    // write of its own.
    projectChanged = false;

    char savePath[512];
    if (!CollectionFilePath(savePath, sizeof(savePath)))
        return;
    Save(savePath);
}

// Writes before returning instead of waiting for the event loop. The mark is set first because
// SaveProjectDeferred does nothing without it; a call still queued from SaveProject then finds the
// mark cleared and returns.
void KIVBasic::SaveProjectNow()
{
    if (disableSaving.load() > 0)
        return;
    projectChanged = true;
    SaveProjectDeferred();
}

// Calls may nest: disableSaving counts them, and each call needs a matching DeferSaveEnd, or no
// save happens again. Load, ClearSceneData and CreateDefaultScene raise the same counter for their
// own duration.
void KIVBasic::DeferSaveBegin()
{
    ++disableSaving;
}

void KIVBasic::DeferSaveEnd()
{
    // Only the outermost end brings the counter to 0: after two begins the first end leaves 1 and
    // does nothing, the second queues the save. The counter is read once more in case saving was
    // disabled again right after the decrement.
    if (--disableSaving == 0 && disableSaving.load() == 0) {
        projectChanged = true;
        QMetaObject::invokeMethod(this, "SaveProjectDeferred", Qt::QueuedConnection);
    }
}

// Writes one {"name": ...} object per row, top to bottom, for LoadSceneListOrder to read back. The
// caller owns the returned array; Save hands it to a KIVDataArray.
kiv_data_array_t *KIVBasic::SaveSceneListOrder()
{
    kiv_data_array_t *order = kiv_data_array_create();
    for (int i = 0; i < sceneList->count(); i++) {
        KIVData entry = kiv_data_create();
        kiv_data_set_string(entry, "name", sceneList->item(i)->text().toUtf8().constData());
        kiv_data_array_push_back(order, entry);
    }
    return order;
}

// Moves each named row to its saved position, from the top down. With rows A, B, C and the saved
// order C, B, A, the first step gives C, A, B, the second C, B, A, and the third finds A in place.
// A saved name without a row is skipped, and no row is created or removed.
void KIVBasic::LoadSceneListOrder(kiv_data_array_t *array)
{
    const size_t count = kiv_data_array_count(array);
    for (size_t i = 0; i < count; i++) {
        KIVData entry = kiv_data_array_item(array, i);
        const QString name = QString::fromUtf8(kiv_data_get_string(entry, "name"));
        for (int j = 0; j < sceneList->count(); j++) {
            if (sceneList->item(j)->text() != name)
                continue;
            // The saved order may be longer than the list, hence the test of i against the count.
            // takeItem hands the row over without deleting it and insertItem gives it back to the
            // list, so the scene data attached to the row survives the move.
            if (j != int(i) && int(i) < sceneList->count()) {
                QListWidgetItem *row = sceneList->takeItem(j);
                sceneList->insertItem(int(i), row);
            }
            break;
        }
    }
}

// Describes each open projector for LoadSavedProjectors. The caller owns the returned array.
kiv_data_array_t *KIVBasic::SaveProjectors()
{
    kiv_data_array_t *saved = kiv_data_array_create();
    for (KIVProjector *projector : GetProjectors()) {
        KIVData entry = kiv_data_create();
        const ProjectorType type = projector->GetProjectorType();
        // Only these two types show a particular source, so only they store a name; for the others
        // the member is left out.
        if (type == ProjectorType::Source || type == ProjectorType::Scene) {
            KIVSource source = projector->GetSource();
            kiv_data_set_string(entry, "name", source ? kiv_source_get_name(source) : "");
        }
        kiv_data_set_int(entry, "monitor", projector->GetMonitor());
        // The type is stored as the number of the enum value, so reordering ProjectorType would
        // change what existing files mean.
        kiv_data_set_int(entry, "type", int(type));
        // saveGeometry returns binary bytes, which a JSON string cannot carry as they are; Base64
        // turns them into plain text.
        kiv_data_set_string(entry, "geometry", projector->saveGeometry().toBase64().constData());
        kiv_data_array_push_back(saved, entry);
    }
    return saved;
}

// Replaces the remembered projectors with those of the array, without opening a window;
// OpenSavedProjectors does that from the same list.
void KIVBasic::LoadSavedProjectors(kiv_data_array_t *array)
{
    // The list holds raw pointers that it owns, so the entries must be deleted before clear drops
    // the pointers.
    for (SavedProjectorInfo *info : savedProjectorsArray)
        delete info;
    savedProjectorsArray.clear();

    const size_t count = kiv_data_array_count(array);
    for (size_t i = 0; i < count; i++) {
        KIVData entry = kiv_data_array_item(array, i);
        auto *info = new SavedProjectorInfo;
        info->type = ProjectorType(kiv_data_get_int(entry, "type"));
        info->monitor = int(kiv_data_get_int(entry, "monitor"));
        info->geometry = kiv_data_get_string(entry, "geometry");
        info->name = kiv_data_get_string(entry, "name");
        savedProjectorsArray.push_back(info);
    }
}

void KIVBasic::OpenSavedProjectors()
{
    for (SavedProjectorInfo *info : savedProjectorsArray)
        OpenSavedProjector(info);
}

// Gathers the window's and the sources' state into one JSON object and writes it;
// LoadCollectionData is its counterpart, so the keys of the two must agree. Sources are split
// three ways: audio devices as members of their own, groups in "groups", and the rest, scenes
// included, in "sources".
void KIVBasic::Save(const char *file)
{
    KIVScene scene = GetCurrentScene();
    kiv_source_t *currentSource = scene ? kiv_scene_get_source(scene) : nullptr;

    KIVDataArray sceneOrder = SaveSceneListOrder();
    KIVDataArray transitionsArray = SaveTransitions();
    KIVDataArray quickTransitionsArray = SaveQuickTransitions();
    KIVDataArray savedProjectors = SaveProjectors();
    const int duration = transitionDuration->value();

    KIVData data = kiv_data_create();
    SavedDevices devices;
    // Channels 1 to 6 are the audio devices. Their member names come from the current language,
    // which is why the loader also tries the English names. This loop must run before the filter
    // below, which relies on the finished device list.
    for (int i = 0; i < 6; i++)
        SaveAudioDevice(LookupText(AUDIO_DEVICE_KEYS[i]), i + 1, data, devices);

    // The lambda captures nothing, as it is passed to a C callback; the device list reaches it
    // through param. Without the device test, a device would be loaded once from its own member
    // and again from "sources".
    auto notGroupOrDevice = [](void *param, kiv_source_t *source) {
        return !kiv_source_is_group(source) &&
               !IsSavedDevice(*static_cast<SavedDevices *>(param), source);
    };
    auto onlyGroups = [](void *, kiv_source_t *source) { return kiv_source_is_group(source); };
    KIVDataArray sources = kiv_save_sources_filtered(notGroupOrDevice, &devices);
    KIVDataArray groups = kiv_save_sources_filtered(onlyGroups, nullptr);

    const char *sceneName = currentSource ? kiv_source_get_name(currentSource) : "";
    // Channel 0 carries the current transition, whose name is saved as "current_transition".
    KIVSource transition = kiv_get_output_source(0);
    KIVApp *app = App();

    kiv_data_set_string(data, "current_scene", sceneName);
    // Only in studio mode can the program scene differ from the one being edited; otherwise, or
    // when there is no program scene, both members get the same name.
    KIVSource programSource = studioMode ? GetProgramScene() : KIVSource();
    kiv_data_set_string(data, "current_program_scene",
                        programSource ? kiv_source_get_name(programSource) : sceneName);
    kiv_data_set_array(data, "scene_order", sceneOrder);
    kiv_data_set_string(data, "name",
                        app ? config_get_string(app->GlobalConfig(), "Basic", "SceneCollection")
                            : "");
    kiv_data_set_array(data, "sources", sources);
    kiv_data_set_array(data, "groups", groups);
    kiv_data_set_array(data, "quick_transitions", quickTransitionsArray);
    kiv_data_set_array(data, "transitions", transitionsArray);
    kiv_data_set_array(data, "saved_projectors", savedProjectors);
    kiv_data_set_string(data, "current_transition",
                        transition ? kiv_source_get_name(transition) : "");
    kiv_data_set_int(data, "transition_duration", duration);
    kiv_data_set_bool(data, "preview_locked", ui->preview->editLocked);
    kiv_data_set_bool(data, "scaling_enabled", ui->preview->fixedZoom);
    kiv_data_set_int(data, "scaling_level", ui->preview->zoomLevel);
    kiv_data_set_double(data, "scaling_off_x", ui->preview->panOffset.x());
    kiv_data_set_double(data, "scaling_off_y", ui->preview->panOffset.y());

    SaveFrontendModules(data);

    // The previous file is kept as the "bak" copy that Load falls back on. The collection's name
    // is remembered only after a successful write, so it matches what is on disk.
    if (!kiv_data_save_json_safe(data, file, "tmp", "bak"))
        blog(LOG_ERROR, "Could not save scene data to %s", file);
    else
        RememberSceneCollectionName(file, kiv_data_get_string(data, "name"));
}

// The start-up's collection file is read on a worker thread, from the login
// on or else while the window builds itself; its load takes that reading if
// the file did not change since.
void KIVBasic::StartCollectionPrefetch()
{
    KIVApp *app = App();
    if (!app || !app->GlobalConfig())
        return;
    // A reading already begun by the application is taken over; only without one is a new reading
    // started here.
    collectionPrefetch = app->TakeCollectionPrefetch();
    if (collectionPrefetch)
        return;
    try {
        collectionPrefetch = std::make_unique<CollectionPrefetch>();
        collectionPrefetch->Start(SceneCollectionPath());
    } catch (const char *) {
        // The start-up names the reason when it needs the file.
    }
}

// Tries the sources of data in order: the reading made ahead, the file itself, its backup, and
// finally a new default scene. The loading proper is left to LoadCollectionData.
void KIVBasic::Load(const char *file)
{
    // Building the collection changes much that would otherwise ask for a save, and a save halfway
    // would write an incomplete collection over the file. Each way out of this method has to lower
    // the counter again.
    disableSaving++;

    // Take gives null when its reading cannot be used. The prefetch object is then dropped and the
    // file read here, so the object still exists at the end only if data came from it.
    KIVData data = collectionPrefetch ? collectionPrefetch->Take(file) : nullptr;
    if (!data) {
        collectionPrefetch.reset();
        data = kiv_data_create_from_json_file(file);
    }
    if (data)
        RememberSceneCollectionName(file, kiv_data_get_string(data, "name"));
    if (!data) {
        data = kiv_data_create_from_json_file_safe(file, "bak");
        // The backup loaded: the unreadable file goes aside, so that the next
        // save cannot move it over the good backup.
        if (data)
            NoteConfigRepairs(KeepUnreadableFile(file, false));
    }
    // The counter must be lowered before SaveProject, which drops requests while it is above zero.
    // The file and its backup are put aside first, since the save of the default scene goes to the
    // configured collection file.
    if (!data) {
        disableSaving--;
        NoteConfigRepairs(KeepUnreadableFile(file));
        blog(LOG_INFO, "No scene file found, creating default scene");
        CreateDefaultScene(true);
        SaveProject();
        return;
    }

    LoadCollectionData(data, file);
    disableSaving--;

    // The events go out after the counter is lowered, so that a save requested in response to them
    // is not dropped on account of this load.
    FireFrontendEvent(8);
    FireFrontendEvent(24);

    addAllMacInSource();

    // Hands the parsed data back to the prefetch object to be released; data must not be used
    // after the move.
    if (collectionPrefetch)
        collectionPrefetch->ReleaseLater(std::move(data));
}

// Replaces everything loaded with the content of data. The order matters: old sources go first,
// then devices, sources and transitions are created, and only then can scenes, transition and
// projectors be looked up by name. Load keeps saving disabled around the call.
void KIVBasic::LoadCollectionData(kiv_data_t *data, const char *file)
{
    // Must come before the first read of data, since the reads below count on each member being
    // missing or of the right kind.
    const QStringList mistyped = RemoveMistypedMembers(data, file);
    ClearSceneData();
    InitDefaultTransitions();
    LoadFrontendModules(data, true);

    KIVDataArray sceneOrder = kiv_data_get_array(data, "scene_order");
    KIVDataArray sources = kiv_data_get_array(data, "sources");
    KIVDataArray groups = kiv_data_get_array(data, "groups");
    KIVDataArray transitionsArray = kiv_data_get_array(data, "transitions");
    std::string sceneName = kiv_data_get_string(data, "current_scene");
    std::string programName = kiv_data_get_string(data, "current_program_scene");

    // The starting scene given on the command line overrides the saved names. In studio mode it
    // replaces only the program scene, so the scene being edited stays the saved one.
    if (opt_starting_scene.size()) {
        programName = opt_starting_scene;
        if (!studioMode)
            sceneName = opt_starting_scene;
    }

    // Limiting the value first keeps the conversion to int in range. A result of 0, whether saved,
    // missing or clamped from a negative number, becomes 300, the duration a default collection
    // gets too.
    int duration = int(SavedNumber(data, "transition_duration", 0, 20000));
    if (!duration)
        duration = 300;
    const char *savedTransition = kiv_data_get_string(data, "current_transition");
    std::string transitionName = kiv_data_has_user_value(data, "current_transition")
                                     ? savedTransition
                                     : "";

    KIVApp *app = App();
    const char *globalName =
        app ? config_get_string(app->GlobalConfig(), "Basic", "SceneCollection") : "";
    // The default covers a file without a "name" and the test below a file whose name is empty; in
    // both cases the collection keeps the name from the global configuration.
    kiv_data_set_default_string(data, "name", globalName ? globalName : "");
    std::string name = kiv_data_get_string(data, "name");
    if (name.empty() && globalName)
        name = globalName;

    // "modules" and the device names of the current language are the objects expected in a file.
    // Only when some other object is present can a device be stored under its English name, and
    // only then is the English locale file worth reading.
    std::vector<std::string_view> knownObjects{"modules"};
    for (const char *key : AUDIO_DEVICE_KEYS)
        knownObjects.emplace_back(LookupText(key));
    const bool englishNamesPossible = HasObjectsBesides(data, knownObjects);
    for (int i = 0; i < 6; i++) {
        KIVData device = kiv_data_get_obj(data, LookupText(AUDIO_DEVICE_KEYS[i]));
        if (!device && englishNamesPossible)
            device = kiv_data_get_obj(data, EnglishText(AUDIO_DEVICE_KEYS[i]));
        if (!device)
            continue;
        KIVSource source = kiv_load_source(device);
        if (source)
            kiv_set_output_source(uint32_t(i + 1), source);
    }
    // The input devices are asked for on a worker while the scenes are built,
    // after the devices above: their set-up would otherwise wait for the
    // sound server's lock while the worker's connection attempt holds it.
    MicrophoneQuery().Start();

    loadingCollection = true;
    // The groups are appended to the sources so that a single call loads both, because scenes and
    // groups refer to one another. A file with groups but no "sources" array loads the groups
    // alone.
    if (sources) {
        const size_t count = kiv_data_array_count(groups);
        for (size_t i = 0; i < count; i++) {
            KIVData group = kiv_data_array_item(groups, i);
            kiv_data_array_push_back(sources, group);
        }
        kiv_load_sources(sources, nullptr, nullptr);
    } else if (groups) {
        kiv_load_sources(groups, nullptr, nullptr);
    }
    loadingCollection = false;

    if (transitionsArray)
        LoadTransitions(transitionsArray);
    // Only reorders existing rows, so it has to wait until the sources above have been loaded.
    if (sceneOrder)
        LoadSceneListOrder(sceneOrder);

    // Searched for after LoadTransitions, so that the collection's own transitions can be found;
    // an unknown or empty name falls back to the fade.
    kiv_source_t *transition = FindSavedTransition(transitionName.c_str());
    if (!transition)
        transition = GetFadeTransition();
    transitionDuration->setValue(duration);
    SetTransition(KIVSource::FromBorrowed(transition));

    KIVSource curScene = kiv_get_source_by_name(sceneName.c_str());
    KIVSource curProgram = kiv_get_source_by_name(programName.c_str());
    // If the starting scene is not in this collection, both names are read again from the file, so
    // a mistyped option still ends at the saved scenes. Clearing the option marks it as not
    // applied.
    if (opt_starting_scene.size() && (!curScene || !curProgram)) {
        sceneName = kiv_data_get_string(data, "current_scene");
        programName = kiv_data_get_string(data, "current_program_scene");
        opt_starting_scene.clear();
        curScene = kiv_get_source_by_name(sceneName.c_str());
        curProgram = kiv_get_source_by_name(programName.c_str());
    }
    if (!curProgram)
        curProgram = curScene;

    SetCurrentScene(curScene, true);
    // In studio mode SetCurrentScene alone does not settle the program scene, so it is sent there
    // separately. Outside studio mode the program scene is only remembered, by a weak reference
    // that does not keep a deleted scene alive.
    if (studioMode)
        TransitionToScene(curProgram, true);
    loadedProgramScene =
        studioMode ? KIVWeakSource() : KIVWeakSource(kiv_source_get_weak_source(curProgram));

    // Projectors refer to sources by name, so they are opened once the sources exist. The main
    // window is activated afterwards because the newly opened windows may have taken the focus.
    if (app && config_get_bool(app->GlobalConfig(), "BasicWindow", "SaveProjectors")) {
        KIVDataArray projectors = kiv_data_get_array(data, "saved_projectors");
        if (projectors) {
            LoadSavedProjectors(projectors);
            OpenSavedProjectors();
            activateWindow();
        }
    }

    // Reduces the path to what CollectionFilePath expects, a name without folder and ".json":
    // ".../scenes/Main.json" becomes "Main.json", 9 characters, and then "Main", 4. The last five
    // characters are cut unseen, so file has to end in ".json".
    std::string fileName = file;
    const size_t slash = fileName.find_last_of('/');
    if (slash != std::string::npos)
        fileName.erase(0, slash + 1);
    if (fileName.size() >= 5)
        fileName.resize(fileName.size() - 5);
    if (app) {
        config_set_string(app->GlobalConfig(), "Basic", "SceneCollection", name.c_str());
        config_set_string(app->GlobalConfig(), "Basic", "SceneCollectionFile", fileName.c_str());
    }

    KIVDataArray quickTransitionsArray = kiv_data_get_array(data, "quick_transitions");
    LoadQuickTransitions(quickTransitionsArray);
    RefreshQuickTransitions();

    ui->preview->editLocked = kiv_data_get_bool(data, "preview_locked");
    ui->actionLockPreview->setChecked(ui->preview->editLocked);
    const bool fixedScaling = kiv_data_get_bool(data, "scaling_enabled");
    // Zoom level and offset are applied only with fixed scaling on; otherwise the saved numbers
    // are ignored. The limits also keep the conversions to int32_t and float in range.
    if (fixedScaling) {
        ui->preview->SetScalingLevel(int32_t(SavedNumber(data, "scaling_level", -100, 100)));
        const double offsetLimit = 1e6;
        ui->preview->panOffset =
            QPointF(float(SavedNumber(data, "scaling_off_x", -offsetLimit, offsetLimit)),
                    float(SavedNumber(data, "scaling_off_y", -offsetLimit, offsetLimit)));
    }
    ui->preview->fixedZoom = fixedScaling;

    // The second of two module passes: the one with true ran before any source was created, this
    // one with false runs when the collection is in place.
    LoadFrontendModules(data, false);
    if (!mistyped.isEmpty())
        DefaultMistypedCollection(mistyped);

    // Command-line options apply to the first collection only. The scene option is cleared here
    // and each start flag below after use, so that switching collections later does not start an
    // output again.
    opt_starting_scene.clear();

    if (opt_start_streaming) {
        blog(LOG_INFO, "Starting stream due to command line parameter");
        // Queued, so that the output starts from the event loop after this load has returned; the
        // recording and replay buffer starts below work the same way.
        QMetaObject::invokeMethod(this, "StartStreaming", Qt::QueuedConnection);
        opt_start_streaming = false;
    }
    if (opt_start_recording) {
        blog(LOG_INFO, "Starting recording due to command line parameter");
        QMetaObject::invokeMethod(this, "StartRecording", Qt::QueuedConnection);
        opt_start_recording = false;
    }
    if (opt_start_replaybuffer) {
        QMetaObject::invokeMethod(this, "StartReplayBuffer", Qt::QueuedConnection);
        opt_start_replaybuffer = false;
    }

    // What was copied belongs to the collection that is gone; a paste would
    // find a namesake in the new one.
    sourceClipboard.clear();
    copyFiltersSource.clear();

    LogScenes();
}

// Nothing of the collection's scenes could be read: it gets the default
// scene, so that the presenter has one to show.
void KIVBasic::DefaultMistypedCollection(const QStringList &mistyped)
{
    // A mistyped "sources" can leave the list empty, and then the scene is created; a mistyped
    // "scaling_level" does not, and then only the repair is noted.
    if (sceneList->count() == 0) {
        KIVScene scene = kiv_scene_create(LookupText("Basic.Scene"));
        SetCurrentScene(scene ? kiv_scene_get_source(scene) : nullptr, true);
    }
    NoteConfigRepairs(mistyped);
}

// Throws away the current content and builds a fresh collection. It does not save: the counter it
// raises drops requests made meanwhile, so the caller asks for a save afterwards, as Load does.
// firstRun adds the default audio devices.
void KIVBasic::CreateDefaultScene(bool firstRun)
{
    disableSaving++;
    ClearSceneData();
    InitDefaultTransitions();
    CreateDefaultQuickTransitions();
    transitionDuration->setValue(300);
    SetTransition(KIVSource::FromBorrowed(GetFadeTransition()));

    KIVScene scene = kiv_scene_create(LookupText("Basic.Scene"));
    if (firstRun)
        CreateFirstRunSources();
    SetCurrentScene(scene ? kiv_scene_get_source(scene) : nullptr, true);
    scene = nullptr;

    // The local handle ends with each pass, so it is not what keeps a scene; the rows of sceneList
    // carry a KIVScene of their own, as LogScenes shows.
    for (const char *name : {"Scene2", "Scene3", "Scene4"}) {
        KIVScene more = kiv_scene_create(name);
    }

    disableSaving--;
}

// Channels 1 and 3 belong to the first desktop and the first auxiliary device of
// AUDIO_DEVICE_KEYS. A type that lists no devices gets no source, so its channel stays empty.
void KIVBasic::CreateFirstRunSources()
{
    const char *desktopType = KIVApp::OutputAudioSource();
    const char *micType = KIVApp::InputAudioSource();
    if (!TypeStringListItems(desktopType, "device_id").empty())
        ResetAudioDevice(desktopType, "default", LookupText("Basic.DesktopDevice1"), 1);
    if (!TypeStringListItems(micType, "device_id").empty())
        ResetAudioDevice(micType, "default", LookupText("Basic.AuxDevice1"), 3);
}

// Points an audio channel at a device. "disabled" empties the channel; a source already there is
// kept and only its device_id changed, so its name stays; an empty channel gets a new source.
// sourceId and deviceDesc matter only in that last case.
void KIVBasic::ResetAudioDevice(const char *sourceId, const char *deviceId,
                                const char *deviceDesc, int channel)
{
    const bool disable = deviceId && strcmp(deviceId, "disabled") == 0;
    KIVSource source = kiv_get_output_source(uint32_t(channel));

    if (source) {
        if (disable) {
            kiv_set_output_source(uint32_t(channel), nullptr);
            return;
        }
        KIVData settings = kiv_source_get_settings(source);
        const char *oldId = kiv_data_get_string(settings, "device_id");
        // The source is updated only for a different device, so choosing the same one again does
        // not disturb it.
        if (strcmp(oldId, deviceId) != 0) {
            kiv_data_set_string(settings, "device_id", deviceId);
            kiv_source_update(source, settings);
        }
    } else if (!disable) {
        KIVData settings = kiv_data_create();
        kiv_data_set_string(settings, "device_id", deviceId);
        KIVSource created = kiv_source_create(sourceId, deviceDesc, settings, nullptr);
        kiv_set_output_source(uint32_t(channel), created);
    }
}

// Empties the window and the core of everything belonging to a collection. What refers to sources
// (controls, lists, projectors, output channels) is let go first, and the sources are removed
// last. Saving is disabled meanwhile, as a save now would write an empty collection.
void KIVBasic::ClearSceneData()
{
    disableSaving++;
    CloseDialogs();

    DeleteVolumeControls();

    ClearListItems(sceneList);
    ClearQuickTransitions();
    if (transitions)
        transitions->clear();
    ClearTransitionState();
    {
        // renderScene is shared under renderLock, so it is reset within its own short block and
        // the lock is not held for the rest of the clearing.
        std::lock_guard<std::mutex> lock(renderLock);
        renderScene = nullptr;
    }

    DeleteAllProjectors();

    // Channel 0 is the transition, 1 to 6 are the audio devices, hence the inclusive upper bound.
    for (uint32_t channel = 0; channel <= 6; channel++)
        kiv_set_output_source(channel, nullptr);

    // Returning true keeps the enumeration going; false would leave the remaining sources in
    // place.
    auto removeSource = [](void *, kiv_source_t *source) {
        kiv_source_remove(source);
        return true;
    };
    kiv_enum_sources(removeSource, nullptr);

    FireFrontendEvent(25);

    disableSaving--;

    blog(LOG_INFO, "All scene data cleared");
    blog(LOG_INFO, "------------------------------------------------");
}

namespace {

// Gathers log lines into blocks, each one log message: a large collection
// lists a thousand lines. Lines are joined from their parts rather than
// formatted, which took most of the listing's time.
class SceneLogBlock {
public:
    // Flushes the last, partly filled block and moves the messages out, so it is meant to be
    // called once, when all lines are in.
    std::vector<std::string> Messages()
    {
        Flush();
        return std::move(messages);
    }

    // Adds one line made of the parts, whose text is copied, so they need to live only for the
    // call. The length is summed up first so that a line is never split between two messages: with
    // 3500 bytes gathered, a line of 600 would make 4101 with its newline, over 3999, so the block
    // is flushed and the line starts the next one.
    void Line(std::initializer_list<std::string_view> parts)
    {
        size_t length = 0;
        for (std::string_view part : parts)
            length += part.size();
        length = std::min(length, kMaxLine);
        if (text.size() + length + 1 > kMaxBlock)
            Flush();
        if (!text.empty())
            text += '\n';
        // Counts down what the line may still take: after a part of 1000 bytes, a second one of 50
        // gives only its first 23.
        size_t room = kMaxLine;
        for (std::string_view part : parts) {
            const size_t taken = std::min(part.size(), room);
            text.append(part.data(), taken);
            room -= taken;
        }
    }

    void Flush()
    {
        // Nothing is added for an empty block, so no blank message reaches the log. The clear
        // afterwards puts the moved-from string into a known state.
        if (!text.empty())
            messages.push_back(std::move(text));
        text.clear();
    }

private:
    // As much as the log file takes in one message (4094 bytes) and not
    // more, so that no block is cut; fewer messages cost fewer writes.
    static constexpr size_t kMaxBlock = 3999;
    // A longer line is cut here, as one formatted into a 1 KiB buffer was.
    static constexpr size_t kMaxLine = 1023;
    std::string text;
    std::vector<std::string> messages;
};

// A name as the formatted lines showed it, "(null)" for none.
std::string_view Text(const char *text)
{
    return text ? std::string_view(text) : std::string_view("(null)");
}

// Carries the output block and the indent level through the void pointer of the enumeration
// callbacks. It refers to the caller's block and lives on the caller's stack, so it is valid only
// while the enumeration runs.
struct SceneLogDepth {
    SceneLogBlock &block;
    int depth;
};

void LogFilters(SceneLogBlock &block, kiv_source_t *source, int depth);

// Logs one scene item, then its monitoring, its filters and, for a group, its items by passing
// itself as the callback with a depth one higher. At depth 1 the item is indented by 4 spaces and
// its filters by 8. Returning true continues with the next item.
bool LogSceneItem(kiv_scene_t *, kiv_sceneitem_t *item, void *param)
{
    SceneLogDepth &at = *static_cast<SceneLogDepth *>(param);
    kiv_source_t *source = kiv_sceneitem_get_source(item);
    const std::string indent(size_t(at.depth) * 4, ' ');
    at.block.Line({indent, "- source: '", Text(kiv_source_get_name(source)), "' (",
                   Text(kiv_source_get_id(source)), ")"});

    const kiv_monitoring_type monitoring = kiv_source_get_monitoring_type(source);
    // The extra four spaces put this line level with the item's filters, which are logged one
    // depth further in.
    if (monitoring != KIV_MONITORING_TYPE_NONE)
        at.block.Line({"    ", indent, "- monitoring: ",
                       monitoring == KIV_MONITORING_TYPE_MONITOR_ONLY ? "monitor only"
                                                                      : "monitor and output"});

    SceneLogDepth child{at.block, at.depth + 1};
    LogFilters(at.block, source, child.depth);
    if (kiv_sceneitem_is_group(item))
        kiv_sceneitem_group_enum_items(item, LogSceneItem, &child);
    return true;
}

// Logs the source's filters at the given depth. The callback captures nothing and gets block and
// depth through param.
void LogFilters(SceneLogBlock &block, kiv_source_t *source, int depth)
{
    SceneLogDepth at{block, depth};
    auto logFilter = [](kiv_source_t *, kiv_source_t *filter, void *param) {
        SceneLogDepth &at = *static_cast<SceneLogDepth *>(param);
        const std::string indent(size_t(at.depth) * 4, ' ');
        at.block.Line({indent, "- filter: '", Text(kiv_source_get_name(filter)), "' (",
                       Text(kiv_source_get_id(filter)), ")"});
    };
    kiv_source_enum_filters(source, logFilter, &at);
}

} // namespace

// Walks the rows of the scene list and logs each scene with its items and then its own filters.
// The whole text is built here on the calling thread; only the writing is handed to a worker.
void KIVBasic::LogScenes()
{
    SceneLogBlock block;
    block.Line({"------------------------------------------------"});
    block.Line({"Loaded scenes:"});
    for (int i = 0; i < sceneList->count(); i++) {
        KIVScene scene = sceneList->item(i)->data(Qt::UserRole).value<KIVScene>();
        kiv_source_t *source = kiv_scene_get_source(scene);
        block.Line({"- scene '", Text(kiv_source_get_name(source)), "':"});
        SceneLogDepth at{block, 1};
        kiv_scene_enum_items(scene, LogSceneItem, &at);
        LogFilters(block, source, 1);
    }
    block.Line({"------------------------------------------------"});

    // The log file is flushed after every line, a thousand writes for a large
    // collection: they are made on a kept worker so that the window does not
    // wait for the disk. One listing at a time keeps them in order.
    WaitForSceneListing();
    // The lambda owns the finished strings and touches neither the window nor any source, so the
    // collection may change while it runs. The "%s" keeps a percent sign in a scene name from
    // being read as a format.
    sceneListing = WorkerPool::Run([messages = block.Messages()] {
        for (const std::string &message : messages)
            blog(LOG_INFO, "%s", message.c_str());
    });
}

// Returns once the last listing is written, or at once if none was started, which valid() tells.
// It waits without taking the result, so it can be called repeatedly.
void KIVBasic::WaitForSceneListing()
{
    if (sceneListing.valid())
        sceneListing.wait();
}
