// The hotkeys page: one row per engine hotkey, grouped by who registered
// it, a filter, duplicate combinations marked, and saving into the engine's
// bindings and the profile's "Hotkeys" section.
#include "KIVBasicSettings.h"
#include "ui_KIVBasicSettings.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include <algorithm>
#include <map>

#include "BasicOutputHandler.h"
#include "KIVApp.h"
#include "KIVBasic.h"
#include "KIVHotkeyLabel.h"
#include "KIVHotkeyWidget.h"
#include "KIVSourceLabel.h"

namespace {

constexpr int kMaxShownCharacters = 80;

// One hotkey as the engine lists it, with its registering object held by a
// reference for the time the page is built.
struct HotkeyEntry {
    kiv_hotkey_id id = KIV_INVALID_HOTKEY_ID;
    // KIV_INVALID_HOTKEY_ID when the hotkey has no partner.
    kiv_hotkey_id partner = KIV_INVALID_HOTKEY_ID;
    std::string name;
    std::string description;
    kiv_hotkey_registerer_type type = KIV_HOTKEY_REGISTERER_FRONTEND;
    void *object = nullptr; // +ref of the registerer; null when it is gone
    std::string objectName;
    bool scene = false;
};

struct HotkeyGroupRow {
    // Points into the vector that LoadHotkeySettings holds, so that vector must stay unchanged
    // while the groups are in use.
    const HotkeyEntry *entry;
    KIVHotkeyLabel *label;
    KIVHotkeyWidget *widget;
};

// Turns the weak reference kept by the engine into a strong one and fills in the name and, for a
// source, whether it is a scene. If the object is gone it returns null and leaves both untouched.
// A non-null result carries a reference that ReleaseRegisterer must give back once. Front-end
// hotkeys take the default case and give null.
void *StrongRegisterer(kiv_hotkey_registerer_type type, void *weak, std::string &name,
                       bool &scene)
{
    switch (type) {
    case KIV_HOTKEY_REGISTERER_SOURCE: {
        kiv_source_t *source = kiv_weak_source_get_source(static_cast<kiv_weak_source_t *>(weak));
        if (source) {
            name = kiv_source_get_name(source);
            scene = kiv_scene_from_source(source) != nullptr;
        }
        return source;
    }
    case KIV_HOTKEY_REGISTERER_OUTPUT: {
        kiv_output_t *output = kiv_weak_output_get_output(static_cast<kiv_weak_output_t *>(weak));
        if (output)
            name = kiv_output_get_name(output);
        return output;
    }
    case KIV_HOTKEY_REGISTERER_ENCODER: {
        kiv_encoder_t *encoder =
            kiv_weak_encoder_get_encoder(static_cast<kiv_weak_encoder_t *>(weak));
        if (encoder)
            name = kiv_encoder_get_name(encoder);
        return encoder;
    }
    case KIV_HOTKEY_REGISTERER_SERVICE: {
        kiv_service_t *service =
            kiv_weak_service_get_service(static_cast<kiv_weak_service_t *>(weak));
        if (service)
            name = kiv_service_get_name(service);
        return service;
    }
    default:
        return nullptr;
    }
}

// The type selects the release function that matches the reference taken in StrongRegisterer.
// LoadHotkeySettings calls this only for entries with an object.
void ReleaseRegisterer(const HotkeyEntry &entry)
{
    switch (entry.type) {
    case KIV_HOTKEY_REGISTERER_SOURCE:
        kiv_source_release(static_cast<kiv_source_t *>(entry.object));
        break;
    case KIV_HOTKEY_REGISTERER_OUTPUT:
        kiv_output_release(static_cast<kiv_output_t *>(entry.object));
        break;
    case KIV_HOTKEY_REGISTERER_ENCODER:
        kiv_encoder_release(static_cast<kiv_encoder_t *>(entry.object));
        break;
    case KIV_HOTKEY_REGISTERER_SERVICE:
        kiv_service_release(static_cast<kiv_service_t *>(entry.object));
        break;
    default:
        break;
    }
}

// The engine's hotkeys in its order, copied out of its lock.
std::vector<HotkeyEntry> EngineHotkeys()
{
    std::vector<HotkeyEntry> entries;
    // The callback has no capture, as a C function pointer needs, so the vector comes in through
    // the data pointer. Returning true goes on to the next hotkey.
    kiv_enum_hotkeys(
        [](void *data, kiv_hotkey_id id, kiv_hotkey_t *key) {
            HotkeyEntry entry;
            entry.id = id;
            entry.partner = kiv_hotkey_get_pair_partner_id(key);
            entry.name = kiv_hotkey_get_name(key);
            entry.description = kiv_hotkey_get_description(key);
            entry.type = kiv_hotkey_get_registerer_type(key);
            entry.object = StrongRegisterer(entry.type, kiv_hotkey_get_registerer(key),
                                            entry.objectName, entry.scene);
            static_cast<std::vector<HotkeyEntry> *>(data)->push_back(std::move(entry));
            return true;
        },
        &entries);
    return entries;
}

// A hotkey can have several bindings; they are gathered under its id in the order of the
// enumeration. An id without an entry has none.
std::map<kiv_hotkey_id, std::vector<kiv_key_combination>> BindingsById()
{
    std::map<kiv_hotkey_id, std::vector<kiv_key_combination>> bindings;
    kiv_enum_hotkey_bindings(
        [](void *data, size_t, kiv_hotkey_binding_t *binding) {
            auto *map = static_cast<std::map<kiv_hotkey_id, std::vector<kiv_key_combination>> *>(data);
            (*map)[kiv_hotkey_binding_get_hotkey_id(binding)].push_back(
                kiv_hotkey_binding_get_key_combination(binding));
            return true;
        },
        &bindings);
    return bindings;
}

void AddSpacer(QFormLayout *layout)
{
    layout->addItem(new QSpacerItem(0, 10));
}

// Style sheet rules that test a property are worked out when a widget is polished, so after a
// property change it has to be polished again to show the new look.
void Repolish(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

// The first `count` characters (code points, so a character is never cut in
// half); `cut` tells whether anything was left out.
QString FirstCharacters(const QString &text, int count, bool *cut)
{
    // UTF-16 stores some characters, such as many emoji, in two units; in UCS-4 each is one. With
    // a count of 80, a text of 80 comes back whole and one of 81 loses its last.
    const QVector<uint> points = text.toUcs4();
    const bool longer = points.size() > count;
    if (cut)
        *cut = longer;
    if (!longer)
        return text;
    return QString::fromUcs4(points.constData(), count);
}

// A source gets a bold KIVSourceLabel that is handed the object itself, so the entry's reference
// must still be held at this point. Other types get a plain label with the name.
QWidget *GroupHeader(const HotkeyEntry &entry)
{
    const QString name = QString::fromUtf8(entry.objectName.c_str());
    if (entry.type != KIV_HOTKEY_REGISTERER_SOURCE)
        return new QLabel(name);
    auto *header = new KIVSourceLabel(static_cast<kiv_source_t *>(entry.object));
    header->setStyleSheet("font-weight: bold;");
    bool cut = false;
    const QString shown = FirstCharacters(name, kMaxShownCharacters, &cut);
    if (cut) {
        header->setText(shown + "...");
        header->setToolTip(name);
    }
    return header;
}

// A shortened label keeps its whole text in "fullName", so the partner's tool tip shows the full
// name.
QString PairName(const KIVHotkeyLabel *label)
{
    const QVariant full = label->property("fullName");
    return full.isValid() ? full.toString() : label->text();
}

// Start/stop partners name each other in their tool tips and get a " *".
void MarkHotkeyPairs(const std::map<kiv_hotkey_id, std::pair<kiv_hotkey_id, KIVHotkeyLabel *>> &pairs,
                     const std::vector<kiv_hotkey_id> &pairedIds)
{
    const QString pattern = LookupQText("Basic.Settings.Hotkeys.Pair");
    // The first partner met sets up both labels, and the pairPartner test then passes over the
    // second, so no label gets " *" twice.
    for (kiv_hotkey_id id : pairedIds) {
        auto own = pairs.find(id);
        if (own == pairs.end() || own->second.second->pairPartner)
            continue;
        // A partner that is not on the page, for example the ignored key, is not found, and this
        // hotkey stays unmarked.
        auto other = pairs.find(own->second.first);
        if (other == pairs.end() || other->second.second->pairPartner)
            continue;
        KIVHotkeyLabel *label = own->second.second;
        KIVHotkeyLabel *partner = other->second.second;
        const QString labelName = PairName(label);
        const QString partnerName = PairName(partner);
        label->setToolTip(pattern.arg(partnerName));
        partner->setToolTip(pattern.arg(labelName));
        label->setText(label->text() + " *");
        partner->setText(partner->text() + " *");
        label->pairPartner = partner;
        partner->pairPartner = label;
    }
}

} // namespace

// Builds the page afresh each time, leaving out the hotkey whose id is ignoreKey, and fills
// hotkeyRows, which saving, change tracking and duplicate marking then work on.
void KIVBasicSettings::LoadHotkeySettings(kiv_hotkey_id ignoreKey)
{
    // The rows refer to widgets of the old page, so they go first. takeWidget hands that page over
    // to the caller, which has to delete it; deleteLater does so once control is back in the event
    // loop.
    hotkeyRows.clear();
    if (QWidget *previous = ui->hotkeyPage->takeWidget())
        previous->deleteLater();

    const auto bindings = BindingsById();

    auto *layout = new QFormLayout;
    layout->setVerticalSpacing(0);
    layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    layout->setLabelAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
    auto *content = new QWidget;
    content->setObjectName("hotkeyWidget");
    content->setLayout(layout);
    // Marks lines whose combination another hotkey also uses.
    content->setStyleSheet("KIVHotkeyEdit[hotkeyConflict=\"true\"] { border: 1px solid rgb(220, 60, 60); }");
    ui->hotkeyPage->setWidget(content);

    auto *filterRow = new QWidget;
    auto *filterLayout = new QGridLayout(filterRow);
    auto *filter = new QLineEdit;
    filter->setObjectName("hotkeyFilter");
    filterLayout->addWidget(new QLabel(LookupQText("Basic.Settings.Hotkeys.Filter")), 0, 0);
    filterLayout->addWidget(filter, 0, 1);
    // Matching ignores case and looks at the text shown on the label. An empty filter is contained
    // in every text and shows all hotkeys again. Rows without a hotkey label, such as the filter's
    // own, stay visible.
    connect(filter, &QLineEdit::textChanged, this, [layout](const QString &text) {
        const QString wanted = text.toLower();
        for (int row = 0; row < layout->rowCount(); row++) {
            QLayoutItem *labelItem = layout->itemAt(row, QFormLayout::LabelRole);
            auto *label = labelItem ? qobject_cast<KIVHotkeyLabel *>(labelItem->widget()) : nullptr;
            if (!label)
                continue;
            const bool shown = label->text().toLower().contains(wanted);
            label->setVisible(shown);
            if (QLayoutItem *field = layout->itemAt(row, QFormLayout::FieldRole))
                if (field->widget())
                    field->widget()->setVisible(shown);
        }
    });
    layout->addRow(filterRow);

    // The entries hold references until the loop near the end releases them, so an early return in
    // between would leak them.
    std::vector<HotkeyEntry> entries = EngineHotkeys();
    std::map<kiv_hotkey_id, std::pair<kiv_hotkey_id, KIVHotkeyLabel *>> pairs;
    std::vector<kiv_hotkey_id> pairedIds;
    std::vector<HotkeyGroupRow> groups[5]; // outputs, scenes, sources, encoders, services

    for (const HotkeyEntry &entry : entries) {
        if (entry.id == ignoreKey)
            continue;
        // A hotkey whose registering object no longer exists is left out. The front end and types
        // unknown to StrongRegisterer have no object anyway, so the test does not apply to them.
        const bool frontEnd = entry.type == KIV_HOTKEY_REGISTERER_FRONTEND;
        const bool known = entry.type <= KIV_HOTKEY_REGISTERER_SERVICE;
        if (!frontEnd && known && !entry.object)
            continue;

        auto *label = new KIVHotkeyLabel;
        bool cut = false;
        const QString description = QString::fromUtf8(entry.description.c_str());
        const QString shown = FirstCharacters(description, kMaxShownCharacters, &cut);
        if (cut) {
            label->setProperty("fullName", description);
            label->setText(shown + "...'");
        } else {
            label->setText(description);
        }
        auto found = bindings.find(entry.id);
        auto *widget = new KIVHotkeyWidget(
            entry.id, entry.name,
            found == bindings.end() ? std::vector<kiv_key_combination>() : found->second);
        // Label and widget point to each other, which lets MarkDuplicateHotkeys go from a widget
        // through its label to the partner's widget.
        widget->hotkeyLabel = label;
        label->hotkeyWidget = widget;

        // Pairs are only collected here, as the partner's label may not exist yet; MarkHotkeyPairs
        // joins them after the loop.
        if (entry.partner != KIV_INVALID_HOTKEY_ID) {
            if (!pairs.count(entry.id))
                pairs[entry.id] = {entry.partner, label};
            pairedIds.push_back(entry.id);
        }

        switch (entry.type) {
        // Front-end rows go straight into the layout and so stand above the groups, which are
        // added after the loop.
        case KIV_HOTKEY_REGISTERER_FRONTEND:
            layout->addRow(label, widget);
            break;
        case KIV_HOTKEY_REGISTERER_SOURCE:
            groups[entry.scene ? 1 : 2].push_back({&entry, label, widget});
            break;
        case KIV_HOTKEY_REGISTERER_OUTPUT:
            groups[0].push_back({&entry, label, widget});
            break;
        case KIV_HOTKEY_REGISTERER_ENCODER:
            groups[3].push_back({&entry, label, widget});
            break;
        case KIV_HOTKEY_REGISTERER_SERVICE:
            groups[4].push_back({&entry, label, widget});
            break;
        // With the page as parent, label and widget are deleted along with it although no layout
        // holds them. The row is still added to hotkeyRows below and so takes part in saving and
        // in the duplicate check.
        default:
            // Tracked, not shown.
            label->setParent(content);
            label->hide();
            widget->setParent(content);
            widget->hide();
            break;
        }

        hotkeyRows.push_back({frontEnd, widget});
        connect(widget, &KIVHotkeyWidget::KeyChanged, this, &KIVBasicSettings::HotkeysChanged);
        connect(widget, &KIVHotkeyWidget::KeyChanged, this,
                &KIVBasicSettings::MarkDuplicateHotkeys);
    }

    MarkHotkeyPairs(pairs, pairedIds);

    for (auto &group : groups) {
        if (group.empty())
            continue;
        AddSpacer(layout);
        // Sorting by name puts the hotkeys of one object next to each other, which the header test
        // below relies on, and a stable sort keeps the engine's order among them. The comparison
        // goes by bytes, so "Zoom" comes before "alpha".
        std::stable_sort(group.begin(), group.end(), [](const HotkeyGroupRow &a, const HotkeyGroupRow &b) {
            return a.entry->objectName < b.entry->objectName;
        });
        const std::string *previous = nullptr;
        for (const HotkeyGroupRow &row : group) {
            if (!previous || *previous != row.entry->objectName) {
                AddSpacer(layout);
                layout->addRow(GroupHeader(*row.entry));
                previous = &row.entry->objectName;
            }
            layout->addRow(row.label, row.widget);
        }
    }

    for (const HotkeyEntry &entry : entries)
        if (entry.object)
            ReleaseRegisterer(entry);
    // Marks clashes already present in the loaded bindings, before any key is changed.
    MarkDuplicateHotkeys();
}

void KIVBasicSettings::SaveHotkeySettings()
{
    config_t *profile = mainWindow->Config();
    for (const HotkeyRow &row : hotkeyRows) {
        if (!row.widget || !row.widget->Changed())
            continue;
        // Save comes before kiv_hotkey_save, so that the array fetched by id is taken after the
        // row's changes. Of the rows, only front-end ones are written to the profile here, each
        // under its own hotkey name.
        row.widget->Save();
        if (!row.frontEnd)
            continue;
        KIVDataArray array = kiv_hotkey_save(row.widget->hotkeyId);
        KIVData stored = kiv_data_create();
        kiv_data_set_array(stored, "bindings", array);
        // The compact form keeps the value on one line of the file.
        config_set_string(profile, "Hotkeys", row.widget->hotkeyName.c_str(),
                          kiv_data_get_json(stored));
    }

    // Runs at every save, whether or not a row changed, and is skipped without an output handler,
    // without a replay output or for one of another type. The output's hotkeys go together into
    // one "ReplayBuffer" entry.
    BasicOutputHandler *handler = mainWindow->GetOutputHandler();
    kiv_output_t *replay = handler ? handler->replayOutput.get() : nullptr;
    if (replay && strcmp(kiv_obj_get_id(replay), "replay_buffer") == 0) {
        KIVData saved = kiv_hotkeys_save_output(replay);
        config_set_string(profile, "Hotkeys", "ReplayBuffer", kiv_data_get_json(saved));
    }
}

void KIVBasicSettings::HotkeysChanged()
{
    if (loadingInProgress)
        return;
    // Every row is asked again instead of relying on the signal alone, so putting the last changed
    // key back to its old value clears hotkeysDirty.
    for (const HotkeyRow &row : hotkeyRows) {
        if (row.widget && row.widget->Changed()) {
            hotkeysDirty = true;
            ui->buttonBox->button(QDialogButtonBox::Apply)->setEnabled(true);
            return;
        }
    }
    hotkeysDirty = false;
}

// A combination on two lines fires both hotkeys; such lines are marked, except
// between start/stop partners, where one key toggles on purpose.
void KIVBasicSettings::MarkDuplicateHotkeys()
{
    struct Line {
        KIVHotkeyEdit *edit;
        KIVHotkeyWidget *widget;
    };
    std::vector<Line> lines;
    for (const HotkeyRow &row : hotkeyRows)
        if (row.widget)
            for (const auto &edit : row.widget->Edits())
                if (edit)
                    lines.push_back({edit, row.widget});

    // Null when the widget has no label or no partner; the comparison with other.widget then holds
    // for every line, so nothing is exempt.
    auto partnerOf = [](KIVHotkeyWidget *widget) -> KIVHotkeyWidget * {
        KIVHotkeyLabel *label = widget->hotkeyLabel;
        KIVHotkeyLabel *partner = label ? label->pairPartner.data() : nullptr;
        return partner ? partner->hotkeyWidget.data() : nullptr;
    };
    // Compares each line with every other, also within one hotkey. If F5 is on both partners,
    // neither is marked; if a third hotkey takes F5 too, all three are. Empty lines never count as
    // a clash.
    for (const Line &line : lines) {
        bool conflict = false;
        if (!kiv_key_combination_is_empty(line.edit->currentCombination))
            for (const Line &other : lines)
                if (other.edit != line.edit &&
                    other.edit->currentCombination == line.edit->currentCombination &&
                    other.widget != partnerOf(line.widget))
                    conflict = true;
        // An unset property reads as false, so lines that were never marked skip the repolish.
        if (line.edit->property("hotkeyConflict").toBool() == conflict)
            continue;
        line.edit->setProperty("hotkeyConflict", conflict);
        Repolish(line.edit);
    }
}
