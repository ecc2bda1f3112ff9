// The video page: canvas and output resolution, downscale filter and frame
// rate, and the scaled-size lists of the advanced output page.
#include "KIVBasicSettings.h"
#include "ui_KIVBasicSettings.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <cmath>
#include <cstdlib>

#include "CanvasLimit.h"
#include "KIVApp.h"
#include "KIVBasic.h"

namespace {

// Upper bound for both width and height in ParseResolutionText, applied to canvas and output texts
// alike.
constexpr uint32_t kMaxResolution = 16384;
const double kDownscaleRatios[] = {1.0, 1.25, 4.0 / 3.0, 1.5, 5.0 / 3.0, 1.75,
                                   2.0, 2.25, 2.5,       2.75, 3.0};

// Ties lexer_free to scope, so that the early returns in ParseResolutionText release the lexer
// too.
struct Lexer {
    lexer lex;
    Lexer() { lexer_init(&lex); }
    ~Lexer() { lexer_free(&lex); }
};

// Takes the next token and fails unless it is a run of digits. Numbers too large for 32 bits
// become UINT32_MAX rather than wrapping to a small value, so the later range check still rejects
// them.
bool NextDigits(lexer *lex, uint32_t &value)
{
    base_token token;
    if (!lexer_getbasetoken(lex, &token, IGNORE_WHITESPACE) || token.type != BASETOKEN_DIGIT)
        return false;
    const std::string digits(token.text.array, token.text.len);
    const unsigned long long parsed = std::strtoull(digits.c_str(), nullptr, 10);
    value = parsed > UINT32_MAX ? UINT32_MAX : uint32_t(parsed);
    return true;
}

// Euclid's algorithm: for 1920 and 1080 the remainders are 840, 240, 120 and 0, which gives 120.
// Gcd(0, 0) is 0, so a caller that divides by the result must exclude it.
int Gcd(int a, int b)
{
    while (b != 0) {
        const int t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// Reduces the size by its greatest common divisor: 1920x1080 is divided by 120 and shows 16 and 9.
// Both sides must be non-zero.
QString AspectText(uint32_t width, uint32_t height)
{
    const int divisor = Gcd(int(width), int(height));
    int w = int(width) / divisor;
    int h = int(height) / divisor;
    // 1280x800 reduces to 8:5, which is commonly written as 16:10.
    if (w == 8 && h == 5) {
        w = 16;
        h = 10;
    }
    return LookupQText("AspectRatio").arg(w).arg(h);
}

// A canvas text the engine can use: it parses and the canvas is within the
// limit (0x0 stands for the default canvas).
bool ParseCanvasText(const QString &text, uint32_t &width, uint32_t &height)
{
    return ParseResolutionText(text, width, height) && CanvasLimit::Fits(width, height);
}

} // namespace

QString ResolutionText(uint32_t width, uint32_t height)
{
    return QString("%1x%2").arg(width).arg(height);
}

// Accepts digits, an x in either case and digits, with whitespace between them ignored and nothing
// after them. On failure the outputs may already be partly written, so use them only when this
// returns true. 0x0 parses, and callers that need a real size test for zero themselves.
bool ParseResolutionText(const QString &text, uint32_t &width, uint32_t &height)
{
    Lexer l;
    lexer_start(&l.lex, text.toUtf8().constData());
    base_token token;
    if (!NextDigits(&l.lex, width))
        return false;
    if (!lexer_getbasetoken(&l.lex, &token, IGNORE_WHITESPACE) ||
        token.type != BASETOKEN_ALPHA || strref_cmpi(&token.text, "x") != 0)
        return false;
    if (!NextDigits(&l.lex, height))
        return false;
    if (lexer_getbasetoken(&l.lex, &token, IGNORE_WHITESPACE))
        return false;
    if (width > kMaxResolution || height > kMaxResolution) {
        width = height = 0;
        return false;
    }
    return true;
}

// loadingInProgress keeps the change slots quiet while the widgets are filled; otherwise loading
// would count as an edit by the user. While video is active the page is disabled, but its values
// are still loaded.
void KIVBasicSettings::LoadVideoSettings()
{
    loadingInProgress = true;
    if (kiv_video_active()) {
        ui->videoPage->setEnabled(false);
        ui->videoMsg->setText(LookupQText("Basic.Settings.Video.CurrentlyActive"));
    }
    LoadResolutionLists();
    LoadFPSData();
    LoadDownscaleFilters();
    loadingInProgress = false;
}

// Skips sizes already listed, so a 1920x1080 screen does not appear twice beside the fixed
// entries.
void KIVBasicSettings::AddBaseResolutionItem(uint32_t width, uint32_t height)
{
    const QString text = ResolutionText(width, height);
    if (ui->baseResolution->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) == -1)
        ui->baseResolution->addItem(text);
}

void KIVBasicSettings::LoadResolutionLists()
{
    config_t *config = mainWindow->Config();
    const uint32_t baseCX = uint32_t(config_get_uint(config, "Video", "BaseCX"));
    const uint32_t baseCY = uint32_t(config_get_uint(config, "Video", "BaseCY"));
    const uint32_t outCX = uint32_t(config_get_uint(config, "Video", "OutputCX"));
    const uint32_t outCY = uint32_t(config_get_uint(config, "Video", "OutputCY"));

    ui->baseResolution->clear();
    for (QScreen *screen : QGuiApplication::screens())
        AddBaseResolutionItem(uint32_t(screen->size().width()), uint32_t(screen->size().height()));
    AddBaseResolutionItem(1920, 1080);
    AddBaseResolutionItem(1280, 720);

    ui->baseResolution->lineEdit()->setText(ResolutionText(baseCX, baseCY));
    // Must come before ResetDownscales, which reads outputCX and outputCY. The edit slot cannot
    // set them here because it does nothing during loading.
    RecalcOutputResPixels(ResolutionText(outCX, outCY));
    ResetDownscales(baseCX, baseCY);
    // ResetDownscales may have put a scaled canvas size into the box, so the stored output size is
    // written back.
    ui->outputResolution->lineEdit()->setText(ResolutionText(outCX, outCY));
    if (baseCX != 0 && baseCY != 0)
        ui->baseAspect->setText(AspectText(baseCX, baseCY));
}

// Rebuilds the scaled-size lists for a canvas of cx by cy. The output list is scaled from the
// canvas, the three rescale lists from the current output size: with a 1920x1080 canvas and
// 1280x720 output, ratio 2 adds 960x540 to the first and 640x360 to the others.
void KIVBasicSettings::ResetDownscales(uint32_t cx, uint32_t cy)
{
    QComboBox *rescales[] = {ui->advOutRescale, ui->advOutRecRescale, ui->advOutFFRescale};
    QString savedRescales[3];
    for (int i = 0; i < 3; i++)
        savedRescales[i] = rescales[i]->lineEdit()->text();

    // Clearing and refilling an editable combo changes its text, which would otherwise run the
    // resolution slots on half-built lists.
    ui->outputResolution->blockSignals(true);
    ui->outputResolution->clear();
    for (QComboBox *rescale : rescales)
        rescale->clear();

    QString previousOutput;
    uint32_t curCX = cx, curCY = cy;
    if (outputCX && outputCY) {
        previousOutput = ResolutionText(outputCX, outputCY);
        curCX = outputCX;
        curCY = outputCY;
    } else {
        previousOutput = ui->baseResolution->lineEdit()->text();
    }

    const int64_t oldPixels = int64_t(curCX) * curCY;
    QString best;
    int64_t bestDiff = 2147483647;
    for (double ratio : kDownscaleRatios) {
        // Rounds the width down to a multiple of 4 and the height to an even number: 1920x1080 at
        // ratio 1.75 gives 1097 by 617, listed as 1096x616.
        const uint32_t w = uint32_t(double(cx) / ratio) & ~3u;
        const uint32_t h = uint32_t(double(cy) / ratio) & ~1u;
        const uint32_t ow = uint32_t(double(curCX) / ratio) & ~1u;
        const uint32_t oh = uint32_t(double(curCY) / ratio) & ~1u;
        const QString text = ResolutionText(w, h);
        ui->outputResolution->addItem(text);
        for (QComboBox *rescale : rescales)
            rescale->addItem(ResolutionText(ow, oh));
        // Remembers the entry whose pixel count is nearest to the old output. With 1280x720 output
        // and a new 1600x1200 canvas that is 1064x800, which is 70400 pixels away.
        const int64_t diff = std::llabs(int64_t(w) * h - oldPixels);
        if (diff < bestDiff) {
            best = text;
            bestDiff = diff;
        }
    }

    const float baseAspect = float(cx) / float(cy);
    const float outputAspect = float(curCX) / float(curCY);
    // The old output size survives a canvas change only if its shape still fits. 1366x768 differs
    // from 16:9 by about 0.001 and passes, while 16:10 against 16:9 does not.
    const bool sameAspect = std::fabs(baseAspect - outputAspect) <= 0.01f;
    const QString chosen = sameAspect ? previousOutput : best;
    ui->outputResolution->lineEdit()->setText(chosen);
    // Called by hand because the combo's signals are blocked; it brings outputCX, outputCY and the
    // aspect label in line with the new text.
    on_outputResolution_editTextChanged(chosen);
    ui->outputResolution->blockSignals(false);

    if (!sameAspect) {
        // The blocked signals also skipped VideoChangedResolution, so the replaced size is marked
        // here for SaveVideoSettings to write.
        ui->outputResolution->setProperty("changed", true);
        videoDirty = true;
    }

    const QString baseText = ResolutionText(cx, cy);
    for (int i = 0; i < 3; i++)
        rescales[i]->lineEdit()->setText(savedRescales[i].isEmpty() ? baseText : savedRescales[i]);
}

// Incomplete text or a zero side leaves the last usable output size in place, so ResetDownscales
// still has something to scale from while the user is typing.
void KIVBasicSettings::RecalcOutputResPixels(const QString &text)
{
    uint32_t width, height;
    if (!ParseResolutionText(text, width, height) || width == 0 || height == 0)
        return;
    outputCX = width;
    outputCY = height;
    ui->scaledAspect->setText(AspectText(width, height));
}

bool KIVBasicSettings::CheckResolutionTexts()
{
    uint32_t w, h;
    const QString base = ui->baseResolution->lineEdit()->text();
    if (!ParseResolutionText(base, w, h) ||
        !ParseResolutionText(ui->outputResolution->lineEdit()->text(), w, h)) {
        ui->videoMsg->setText(LookupQText("Basic.Settings.Video.InvalidResolution"));
        return false;
    }
    // Only the canvas has to meet CanvasLimit; the output size is bound by kMaxResolution alone.
    if (!ParseCanvasText(base, w, h)) {
        ui->videoMsg->setText(CanvasLimit::Text());
        return false;
    }
    ui->videoMsg->setText(QString());
    return true;
}

void KIVBasicSettings::on_outputResolution_editTextChanged(const QString &text)
{
    if (!loadingInProgress)
        RecalcOutputResPixels(text);
}

// A usable new canvas size updates the aspect label and rebuilds the lists, which can also replace
// the output size.
void KIVBasicSettings::on_baseResolution_editTextChanged(const QString &text)
{
    if (loadingInProgress || !CheckResolutionTexts())
        return;
    uint32_t width, height;
    if (!ParseResolutionText(text, width, height) || width == 0 || height == 0)
        return;
    ui->baseAspect->setText(AspectText(width, height));
    ResetDownscales(width, height);
}

void KIVBasicSettings::VideoChangedResolution()
{
    if (loadingInProgress || !CheckResolutionTexts())
        return;
    videoDirty = true;
    sender()->setProperty("changed", true);
    ui->buttonBox->button(QDialogButtonBox::Apply)->setEnabled(true);
}

void KIVBasicSettings::VideoChangedRestart()
{
    if (loadingInProgress)
        return;
    videoDirty = true;
    ui->videoMsg->setText(LookupQText("Basic.Settings.ProgramRestart"));
    if (sender())
        sender()->setProperty("changed", true);
    ui->buttonBox->button(QDialogButtonBox::Apply)->setEnabled(true);
}

void KIVBasicSettings::LoadFPSData()
{
    config_t *config = mainWindow->Config();
    const char *common = config_get_string(config, "Video", "FPSCommon");
    const int commonIndex = ui->fpsCommon->findText(QString::fromUtf8(common ? common : ""),
                                                    Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Stored text that matches no entry falls back to the fifth one.
    ui->fpsCommon->setCurrentIndex(commonIndex == -1 ? 4 : commonIndex);
    ui->fpsInteger->setValue(int(std::min<uint64_t>(config_get_uint(config, "Video", "FPSInt"), INT32_MAX)));
    ui->fpsNumerator->setValue(int(std::min<uint64_t>(config_get_uint(config, "Video", "FPSNum"), INT32_MAX)));
    ui->fpsDenominator->setValue(int(std::min<uint64_t>(config_get_uint(config, "Video", "FPSDen"), INT32_MAX)));
    uint64_t type = config_get_uint(config, "Video", "FPSType");
    // The type is the index of the chosen entry, and values above 2 fall back to the first.
    if (type > 2)
        type = 0;
    ui->fpsType->setCurrentIndex(int(type));
    ui->fpsTypes->setCurrentIndex(int(type));
}

void KIVBasicSettings::LoadDownscaleFilters()
{
    static const char *const filters[][2] = {
        {"Basic.Settings.Video.DownscaleFilter.Bilinear", "bilinear"},
        {"Basic.Settings.Video.DownscaleFilter.Area", "area"},
        {"Basic.Settings.Video.DownscaleFilter.Bicubic", "bicubic"},
        {"Basic.Settings.Video.DownscaleFilter.Lanczos", "lanczos"}};
    ui->downscaleFilter->clear();
    // The translated name is shown and the plain key kept as item data, so the saved value does
    // not depend on the language.
    for (const auto &filter : filters)
        ui->downscaleFilter->addItem(LookupQText(filter[0]), QString(filter[1]));

    const char *stored = config_get_string(mainWindow->Config(), "Video", "ScaleType");
    const QString scale = QString::fromUtf8(stored ? stored : "").toLower();
    // These numbers are positions in the table above and must change with it. Unknown or missing
    // values select bicubic.
    int index = 2;
    if (scale == "bilinear")
        index = 0;
    else if (scale == "lanczos")
        index = 3;
    else if (scale == "area")
        index = 1;
    ui->downscaleFilter->setCurrentIndex(index);
}

// Writes only widgets marked as changed. The sizes are parsed again, and text that fails leaves
// the stored pair untouched.
void KIVBasicSettings::SaveVideoSettings()
{
    config_t *config = mainWindow->Config();
    uint32_t width, height;
    if (WidgetChanged(ui->baseResolution) &&
        ParseCanvasText(ui->baseResolution->currentText(), width, height)) {
        config_set_uint(config, "Video", "BaseCX", width);
        config_set_uint(config, "Video", "BaseCY", height);
    }
    if (WidgetChanged(ui->outputResolution) &&
        ParseResolutionText(ui->outputResolution->currentText(), width, height)) {
        config_set_uint(config, "Video", "OutputCX", width);
        config_set_uint(config, "Video", "OutputCY", height);
    }
    if (WidgetChanged(ui->fpsType))
        config_set_uint(config, "Video", "FPSType", uint64_t(ui->fpsType->currentIndex()));
    SaveCombo(ui->fpsCommon, "Video", "FPSCommon");
    SaveSpinBox(ui->fpsInteger, "Video", "FPSInt");
    SaveSpinBox(ui->fpsNumerator, "Video", "FPSNum");
    SaveSpinBox(ui->fpsDenominator, "Video", "FPSDen");
    SaveComboData(ui->downscaleFilter, "Video", "ScaleType");
}
