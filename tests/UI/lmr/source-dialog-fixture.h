#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QFileInfo>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>

#include <kiv.h>

#include "modal-driver.h"
#include "SourceDialogHost.h"

namespace sdtest {

// Stands in for the main window: hands out its scene (or none).
class SceneHost : public SourceDialogHost {
public:
    kiv_scene_t *scene = nullptr;

    kiv_scene_t *sourceDialogCurrentScene() override
    {
        if (scene)
            kiv_scene_addref(scene);
        return scene;
    }
};

inline bool collectItem(kiv_scene_t *, kiv_sceneitem_t *item, void *param)
{
    static_cast<QList<kiv_sceneitem_t *> *>(param)->append(item);
    return true;
}

inline QList<kiv_sceneitem_t *> items(kiv_scene_t *scene)
{
    QList<kiv_sceneitem_t *> list;
    kiv_scene_enum_items(scene, collectItem, &list);
    return list;
}

// Names of the scene's item sources, bottom first.
inline QStringList itemNames(kiv_scene_t *scene)
{
    QStringList names;
    for (kiv_sceneitem_t *item : items(scene))
        names << QString::fromUtf8(kiv_source_get_name(kiv_sceneitem_get_source(item)));
    return names;
}

inline bool removeSource(void *, kiv_source_t *source)
{
    kiv_source_remove(source);
    return true;
}

// Drops every public source so that names start fresh for the next test.
inline void removeAllSources()
{
    kiv_enum_sources(removeSource, nullptr);
}

inline kiv_data_t *settingsOf(kiv_source_t *source)
{
    return kiv_source_get_settings(source);
}

inline QString stringSetting(kiv_source_t *source, const char *name)
{
    kiv_data_t *settings = kiv_source_get_settings(source);
    const QString value = QString::fromUtf8(kiv_data_get_string(settings, name));
    kiv_data_release(settings);
    return value;
}

inline QString nameOf(kiv_source_t *source)
{
    return QString::fromUtf8(kiv_source_get_name(source));
}

// A number setting of the source's filter with that name; nullopt when the
// source has no such filter.
inline std::optional<double> filterNumber(kiv_source_t *source, const char *filterName,
                                          const char *key)
{
    kiv_source_t *filter = kiv_source_get_filter_by_name(source, filterName);
    if (!filter)
        return std::nullopt;
    kiv_data_t *settings = kiv_source_get_settings(filter);
    const double value = kiv_data_get_double(settings, key);
    kiv_data_release(settings);
    kiv_source_release(filter);
    return value;
}

// Attaches a filter with one number setting.
inline void addFilter(kiv_source_t *source, const char *type, const char *name,
                      std::initializer_list<std::pair<const char *, double>> values)
{
    kiv_data_t *settings = kiv_data_create();
    for (const auto &value : values)
        kiv_data_set_double(settings, value.first, value.second);
    kiv_source_t *filter = kiv_source_create(type, name, settings, nullptr);
    kiv_source_filter_add(source, filter);
    kiv_source_release(filter);
    kiv_data_release(settings);
}

// Answers the next file chooser: a path to choose, or empty to cancel.
inline void answerFileChooser(const QString &path)
{
    kivtest::AnswerNext<QFileDialog>([path](QFileDialog *dialog) {
        if (path.isEmpty()) {
            QMetaObject::invokeMethod(dialog, "done", Q_ARG(int, QDialog::Rejected));
        } else {
            dialog->setDirectory(QFileInfo(path).absolutePath());
            dialog->selectFile(QFileInfo(path).fileName());
            // The dialog's file list fills on a thread of its own; an absolute
            // path typed as the name is taken whatever the list holds yet.
            if (auto *name = dialog->findChild<QLineEdit *>("fileNameEdit"))
                name->setText(QFileInfo(path).absoluteFilePath());
            QMetaObject::invokeMethod(dialog, "done", Q_ARG(int, QDialog::Accepted));
        }
    });
}

} // namespace sdtest
