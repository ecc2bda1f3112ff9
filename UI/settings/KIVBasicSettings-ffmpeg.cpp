// The custom FFmpeg output of the advanced recording tab: container format,
// encoders compatible with it, and their settings.
#include "KIVBasicSettings.h"
#include "ui_KIVBasicSettings.h"

#include <QFileDialog>

#include "KIVApp.h"
#include "KIVBasic.h"

namespace {

// Turns a null pointer into an empty string, so text from the config and from the format and codec
// lists can be used without a check at each call.
QString Text(const char *text)
{
    return QString::fromUtf8(text ? text : "");
}

// Looks an item up by its data, not its label, so an added suffix doesn't matter. Id and name must
// both match, because several encoders can share one codec id. Null and empty names compare as
// equal, so id 0 without a name finds the disable entry. Returns -1 when nothing fits.
int FindCodecItem(QComboBox *combo, const char *name, int id)
{
    for (int i = 0; i < combo->count(); i++) {
        const QVariant data = combo->itemData(i);
        if (data.isNull())
            continue;
        const CodecDesc desc = data.value<CodecDesc>();
        if (desc.id == id && Text(desc.name) == Text(name))
            return i;
    }
    return -1;
}

// An alias shows its base name in brackets, as in "alias (base)", but the item data carries the
// alias's own name and id.
void AppendCodecItem(QComboBox *combo, const ff_codec_desc *codec)
{
    QString text = Text(ff_codec_desc_name(codec));
    if (ff_codec_desc_is_alias(codec))
        text += QString(" (%1)").arg(Text(ff_codec_desc_base_name(codec)));
    combo->addItem(text, QVariant::fromValue(
                             CodecDesc(ff_codec_desc_name(codec), ff_codec_desc_id(codec))));
}

// Adds the format's default encoder with a translated mark behind its name. This has to run after
// the compatible encoders are added: a plain item for the same encoder is removed first, so it is
// listed once.
void AppendDefaultCodecItem(QComboBox *combo, const ff_format_desc *format, ff_codec_type type)
{
    const int id = type == FF_CODEC_AUDIO ? ff_format_desc_audio(format)
                                          : ff_format_desc_video(format);
    const char *name = ff_format_desc_get_default_name(format, type);
    const int existing = FindCodecItem(combo, name, id);
    if (existing != -1)
        combo->removeItem(existing);
    combo->addItem(QString("%1 (%2)").arg(Text(name),
                                          LookupQText("Basic.Settings.Output.Adv.FFmpeg.AVEncoderDefault")),
                   QVariant::fromValue(CodecDesc(name, id)));
}

void SelectDefaultEncoder(QComboBox *combo, const ff_format_desc *format, ff_codec_type type)
{
    const int id = type == FF_CODEC_AUDIO ? ff_format_desc_audio(format)
                                          : ff_format_desc_video(format);
    const int idx = FindCodecItem(combo, ff_format_desc_get_default_name(format, type), id);
    if (idx != -1)
        combo->setCurrentIndex(idx);
}

} // namespace

void KIVBasicSettings::LoadFormats()
{
    // Signals are held back while filling, because the first item added becomes the current one
    // and would start the format slot on a half-built list.
    ui->advOutFFFormat->blockSignals(true);
    const ff_format_desc *old = ffFormatList;
    ffFormatList = ff_format_supported();
    // The new list is in place before the old one is freed. The item data made below point into
    // ffFormatList, so it must live as long as the items are used.
    ff_format_desc_free(old);

    for (const ff_format_desc *f = ffFormatList; f; f = ff_format_desc_next(f)) {
        const bool audio = ff_format_desc_has_audio(f);
        const bool video = ff_format_desc_has_video(f);
        if (!audio && !video)
            continue;
        QString text = Text(ff_format_desc_name(f));
        // The two flags differ exactly when the format carries one kind of stream; a format with
        // both gets no suffix.
        if (audio != video)
            text += QString(" (%1)").arg(LookupQText(audio ? "Basic.Settings.Output.Adv.FFmpeg.FormatAudio"
                                                           : "Basic.Settings.Output.Adv.FFmpeg.FormatVideo"));
        ui->advOutFFFormat->addItem(
            text, QVariant::fromValue(FormatDesc(ff_format_desc_name(f),
                                                 ff_format_desc_mime_type(f), f)));
    }
    // Sorting comes before the default entry goes in, so that entry stays at index 0. It has no
    // item data, and a null QVariant is how the format slot, the loader and SaveFormat recognise
    // it.
    ui->advOutFFFormat->model()->sort(0);
    ui->advOutFFFormat->insertItem(0, LookupQText("Basic.Settings.Output.Adv.FFmpeg.FormatDefault"));
    ui->advOutFFFormat->blockSignals(false);
}

// Rebuilds both encoder lists for one format; null, for the default format, leaves them empty.
// Signals are blocked throughout, so the caller has to update the controls and the selection
// itself.
void KIVBasicSettings::ReloadCodecs(const ff_format_desc *formatDesc)
{
    QComboBox *audio = ui->advOutFFAEncoder;
    QComboBox *video = ui->advOutFFVEncoder;
    audio->blockSignals(true);
    video->blockSignals(true);
    audio->clear();
    video->clear();
    if (!formatDesc) {
        audio->blockSignals(false);
        video->blockSignals(false);
        return;
    }

    const ff_codec_desc *codecs =
        ff_codec_supported(formatDesc, ui->advOutFFIgnoreCompat->isChecked());
    for (const ff_codec_desc *c = codecs; c; c = ff_codec_desc_next(c)) {
        switch (ff_codec_desc_type(c)) {
        case FF_CODEC_AUDIO:
            AppendCodecItem(audio, c);
            break;
        case FF_CODEC_VIDEO:
            AppendCodecItem(video, c);
            break;
        default:
            break;
        }
    }
    if (ff_format_desc_has_audio(formatDesc))
        AppendDefaultCodecItem(audio, formatDesc, FF_CODEC_AUDIO);
    if (ff_format_desc_has_video(formatDesc))
        AppendDefaultCodecItem(video, formatDesc, FF_CODEC_VIDEO);

    audio->model()->sort(0);
    video->model()->sort(0);
    // Unlike the default format entry, the disable entry does carry data, an empty CodecDesc.
    // EncoderChanged can thus tell "no encoder wanted" from an index with no item behind it.
    const QVariant disabled = QVariant::fromValue(CodecDesc());
    const QString disableText = LookupQText("Basic.Settings.Output.Adv.FFmpeg.AVEncoderDisable");
    audio->insertItem(0, disableText, disabled);
    video->insertItem(0, disableText, disabled);

    audio->blockSignals(false);
    video->blockSignals(false);
    ff_codec_desc_free(codecs);
}

// Switches the controls of one stream kind. The format slot passes enableEncoder as false, so a
// format without video greys out the video encoder list too. The encoder slots pass true: with the
// disable entry chosen the other controls go grey, but the list stays usable so that an encoder
// can be picked again.
void KIVBasicSettings::SetAdvOutputFFmpegEnablement(ff_codec_type encoderType, bool enabled,
                                                    bool enableEncoder)
{
    const bool rescale = config_get_bool(mainWindow->Config(), "AdvOut", "FFRescale");
    switch (encoderType) {
    case FF_CODEC_VIDEO:
        ui->advOutFFVBitrate->setEnabled(enabled);
        ui->advOutFFVGOPSize->setEnabled(enabled);
        ui->advOutFFUseRescale->setEnabled(enabled);
        ui->advOutFFRescale->setEnabled(enabled && rescale);
        ui->advOutFFVEncoder->setEnabled(enabled || enableEncoder);
        ui->advOutFFVCfg->setEnabled(enabled);
        break;
    case FF_CODEC_AUDIO:
        ui->advOutFFABitrate->setEnabled(enabled);
        ui->advOutFFAEncoder->setEnabled(enabled || enableEncoder);
        ui->advOutFFACfg->setEnabled(enabled);
        for (QCheckBox *track : {ui->advOutFFTrack1, ui->advOutFFTrack2, ui->advOutFFTrack3,
                                 ui->advOutFFTrack4, ui->advOutFFTrack5, ui->advOutFFTrack6})
            track->setEnabled(enabled);
        break;
    default:
        break;
    }
}

void KIVBasicSettings::on_advOutFFFormat_currentIndexChanged(int idx)
{
    const QVariant data = ui->advOutFFFormat->itemData(idx);
    if (data.isNull()) {
        ReloadCodecs(nullptr);
        ui->advOutFFFormatDesc->setText(
            LookupQText("Basic.Settings.Output.Adv.FFmpeg.FormatDescDef"));
        return;
    }
    const ff_format_desc *format = data.value<FormatDesc>().desc;
    // The controls are first set by what the format can hold. ReloadCodecs then fills the lists
    // silently, and selecting the defaults may fire the encoder slots, which adjust the controls
    // to the encoder chosen.
    SetAdvOutputFFmpegEnablement(FF_CODEC_AUDIO, ff_format_desc_has_audio(format), false);
    SetAdvOutputFFmpegEnablement(FF_CODEC_VIDEO, ff_format_desc_has_video(format), false);
    ReloadCodecs(format);
    ui->advOutFFFormatDesc->setText(Text(ff_format_desc_long_name(format)));
    SelectDefaultEncoder(ui->advOutFFAEncoder, format, FF_CODEC_AUDIO);
    SelectDefaultEncoder(ui->advOutFFVEncoder, format, FF_CODEC_VIDEO);
}

// An index without data, such as -1 for an empty list, changes nothing. Otherwise the callback
// gets false just for the disable entry, whose name is null and id 0.
static void EncoderChanged(QComboBox *combo, int idx, const std::function<void(bool)> &enable)
{
    const QVariant data = combo->itemData(idx);
    if (data.isNull())
        return;
    const CodecDesc desc = data.value<CodecDesc>();
    enable(desc.name != nullptr || desc.id != 0);
}

void KIVBasicSettings::on_advOutFFAEncoder_currentIndexChanged(int idx)
{
    EncoderChanged(ui->advOutFFAEncoder, idx, [this](bool enabled) {
        SetAdvOutputFFmpegEnablement(FF_CODEC_AUDIO, enabled, true);
    });
}

void KIVBasicSettings::on_advOutFFVEncoder_currentIndexChanged(int idx)
{
    EncoderChanged(ui->advOutFFVEncoder, idx, [this](bool enabled) {
        SetAdvOutputFFmpegEnablement(FF_CODEC_VIDEO, enabled, true);
    });
}

void KIVBasicSettings::on_advOutFFIgnoreCompat_stateChanged(int)
{
    on_advOutFFFormat_currentIndexChanged(ui->advOutFFFormat->currentIndex());
}

void KIVBasicSettings::on_advOutFFType_currentIndexChanged(int idx)
{
    // Index 0 is output to a file and 1 output to a URL, as the loader sets them, so the file name
    // option shows only for files.
    ui->advOutFFNoSpace->setHidden(idx != 0);
}

void KIVBasicSettings::on_advOutFFPathBrowse_clicked()
{
    const QString dir = QFileDialog::getExistingDirectory(
        this, LookupQText("Basic.Settings.Output.SelectDirectory"), ui->advOutFFRecPath->text(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // The dialog returns an empty string when cancelled; the old path then stays.
    if (!dir.isEmpty())
        ui->advOutFFRecPath->setText(dir);
}

// Order matters: the format is chosen first, as its slot fills the encoder lists, and the saved
// encoders after that. LoadFormats must have filled the format list before this runs.
void KIVBasicSettings::LoadAdvOutputFFmpegSettings()
{
    config_t *c = mainWindow->Config();
    const char *a = "AdvOut";
    ui->advOutFFType->setCurrentIndex(config_get_bool(c, a, "FFOutputToFile") ? 0 : 1);
    ui->advOutFFRecPath->setText(Text(config_get_string(c, a, "FFFilePath")));
    ui->advOutFFNoSpace->setChecked(config_get_bool(c, a, "FFFileNameWithoutSpace"));
    ui->advOutFFURL->setText(Text(config_get_string(c, a, "FFURL")));

    const QString formatName = Text(config_get_string(c, a, "FFFormat"));
    const QString mimeType = Text(config_get_string(c, a, "FFFormatMimeType"));
    // Index 0, the default entry, is used when the saved format is empty or not in the list.
    int formatIndex = 0;
    for (int i = 0; i < ui->advOutFFFormat->count(); i++) {
        const QVariant data = ui->advOutFFFormat->itemData(i);
        if (data.isNull())
            continue;
        const FormatDesc desc = data.value<FormatDesc>();
        if (Text(desc.name) == formatName && Text(desc.mimeType) == mimeType) {
            formatIndex = i;
            break;
        }
    }
    // Setting an index that is already current emits no signal, so the slot is called by hand;
    // otherwise the encoder lists would not be filled for this format.
    if (ui->advOutFFFormat->currentIndex() == formatIndex)
        on_advOutFFFormat_currentIndexChanged(formatIndex);
    else
        ui->advOutFFFormat->setCurrentIndex(formatIndex);

    ui->advOutFFMCfg->setText(Text(config_get_string(c, a, "FFMCustom")));
    ui->advOutFFVBitrate->setValue(int(config_get_int(c, a, "FFVBitrate")));
    ui->advOutFFVGOPSize->setValue(int(config_get_int(c, a, "FFVGOPSize")));
    const bool rescale = config_get_bool(c, a, "FFRescale");
    ui->advOutFFUseRescale->setChecked(rescale);
    // If this changes the box, its slot rebuilds the encoder lists and goes back to the format's
    // defaults, so it must precede the two encoder lookups below.
    ui->advOutFFIgnoreCompat->setChecked(config_get_bool(c, a, "FFIgnoreCompat"));
    ui->advOutFFRescale->setEnabled(rescale);
    ui->advOutFFRescale->setCurrentText(Text(config_get_string(c, a, "FFRescaleRes")));

    const int videoIdx = FindCodecItem(ui->advOutFFVEncoder, config_get_string(c, a, "FFVEncoder"),
                                       int(config_get_int(c, a, "FFVEncoderId")));
    if (videoIdx != -1)
        ui->advOutFFVEncoder->setCurrentIndex(videoIdx);
    ui->advOutFFVCfg->setText(Text(config_get_string(c, a, "FFVCustom")));
    ui->advOutFFABitrate->setValue(int(config_get_int(c, a, "FFABitrate")));
    const int audioIdx = FindCodecItem(ui->advOutFFAEncoder, config_get_string(c, a, "FFAEncoder"),
                                       int(config_get_int(c, a, "FFAEncoderId")));
    if (audioIdx != -1)
        ui->advOutFFAEncoder->setCurrentIndex(audioIdx);
    ui->advOutFFACfg->setText(Text(config_get_string(c, a, "FFACustom")));

    // One bit per track, the lowest for track 1: a value of 5, binary 101, checks tracks 1 and 3.
    const int mixes = int(config_get_int(c, a, "FFAudioMixes"));
    QCheckBox *tracks[] = {ui->advOutFFTrack1, ui->advOutFFTrack2, ui->advOutFFTrack3,
                           ui->advOutFFTrack4, ui->advOutFFTrack5, ui->advOutFFTrack6};
    for (int i = 0; i < 6; i++)
        tracks[i]->setChecked((mixes & (1 << i)) != 0);
}

// Stores name and MIME type together, the pair the loader matches on. The default entry clears
// both and removes the extension.
void KIVBasicSettings::SaveFormat(QComboBox *combo)
{
    config_t *c = mainWindow->Config();
    const QVariant data = combo->currentData();
    if (data.isNull()) {
        config_set_string(c, "AdvOut", "FFFormat", nullptr);
        config_set_string(c, "AdvOut", "FFFormatMimeType", nullptr);
        config_remove_value(c, "AdvOut", "FFExtension");
        return;
    }
    const FormatDesc desc = data.value<FormatDesc>();
    config_set_string(c, "AdvOut", "FFFormat", desc.name);
    config_set_string(c, "AdvOut", "FFFormatMimeType", desc.mimeType);
    // The extensions come as a comma-separated list and the first is kept: "mpg,mpeg" is stored as
    // "mpg".
    const QString extensions = Text(ff_format_desc_extensions(desc.desc));
    config_set_string(c, "AdvOut", "FFExtension",
                      extensions.section(',', 0, 0).toUtf8().constData());
}

// Writes two keys built from one: "FFVEncoder" gets the name and "FFVEncoderId" the id, the keys
// the loader reads. No selection and the disable entry both give id 0 and a null name.
void KIVBasicSettings::SaveEncoder(QComboBox *combo, const char *section, const char *value)
{
    config_t *c = mainWindow->Config();
    const QVariant data = combo->currentData();
    const CodecDesc desc = data.isNull() ? CodecDesc() : data.value<CodecDesc>();
    config_set_int(c, section, QString("%1Id").arg(value).toUtf8().constData(), desc.id);
    config_set_string(c, section, value, desc.id != 0 ? desc.name : nullptr);
}
