// Themes: the theme name of the global configuration and the extra palette
// colours of a theme file ("KIVTheme [::group] { name: value; ... }" blocks;
// every other brace block of the file is passed over).
#include "KIVApp.h"

#include <QFile>

#include <cstring>
#include <vector>

#include "platform.h"

namespace {

struct PaletteName {
    const char *name;
    QPalette::ColorRole role;
};

// Names are compared without regard to case. Two roles have a second name: "foreground" means the
// same as "text", and "background" the same as "window".
const PaletteName paletteNames[] = {
    {"alternateBase", QPalette::AlternateBase},
    {"base", QPalette::Base},
    {"brightText", QPalette::BrightText},
    {"button", QPalette::Button},
    {"buttonText", QPalette::ButtonText},
    {"dark", QPalette::Dark},
    {"highlight", QPalette::Highlight},
    {"highlightedText", QPalette::HighlightedText},
    {"light", QPalette::Light},
    {"link", QPalette::Link},
    {"linkVisited", QPalette::LinkVisited},
    {"mid", QPalette::Mid},
    {"midlight", QPalette::Midlight},
    {"shadow", QPalette::Shadow},
    {"text", QPalette::Text},
    {"foreground", QPalette::Text},
    {"toolTipBase", QPalette::ToolTipBase},
    {"toolTipText", QPalette::ToolTipText},
    {"windowText", QPalette::WindowText},
    {"window", QPalette::Window},
    {"background", QPalette::Window},
};

bool IsWordChar(char c)
{
    // The cast matters for bytes above 127: where char is signed they would be negative, which
    // isalnum does not allow.
    return isalnum((unsigned char)c) || c == '_' || c == '-';
}

// Words (letters, digits, '_' and '-') and single other characters; white
// space and C comments are dropped.
std::vector<std::string> Tokenize(const std::string &text)
{
    // "KIVTheme::disabled { text: #808080; }" becomes KIVTheme, ":", ":", disabled, "{", text,
    // ":", "#", 808080, ";", "}". The reader thus sees "::" as two tokens and a colour as "#" plus
    // a word.
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (isspace((unsigned char)c)) {
            i++;
        } else if (text.compare(i, 2, "/*") == 0) {
            size_t end = text.find("*/", i + 2);
            // A comment that is never closed swallows the rest of the text.
            i = end == std::string::npos ? text.size() : end + 2;
        } else if (text.compare(i, 2, "//") == 0) {
            size_t end = text.find('\n', i);
            i = end == std::string::npos ? text.size() : end + 1;
        } else if (IsWordChar(c)) {
            size_t start = i;
            while (i < text.size() && IsWordChar(text[i]))
                i++;
            tokens.push_back(text.substr(start, i - start));
        } else {
            tokens.push_back(std::string(1, c));
            i++;
        }
    }
    return tokens;
}

bool IsName(const std::string &token)
{
    return !token.empty() && (isalpha((unsigned char)token[0]) || token[0] == '_');
}

// Walks once through the tokens with `pos` as the shared cursor. Each method starts at the cursor
// and leaves it after what it consumed, so their order of calls is the grammar. Colours go into
// the caller's palette as they are read, so after a false result that palette may be half changed
// and has to be dropped.
class ThemeReader {
public:
    explicit ThemeReader(const std::string &text) : tokens(Tokenize(text)) {}

    // False when the text ends inside a block: then nothing is to be applied.
    bool Read(QPalette &palette)
    {
        while (pos < tokens.size()) {
            const std::string &token = tokens[pos++];
            // A brace met here belongs to an ordinary style rule and is skipped with all blocks
            // nested in it. If it never closes, reading ends but the colours found so far still
            // count.
            if (token == "{") {
                if (!PassPair())
                    return true;
            } else if (token == "KIVTheme") {
                // -1 stands for all three colour groups and stays when the block has no qualifier.
                int group = -1;
                // After a bad qualifier the cursor stands before the block's "{", so the next turn
                // of the loop passes the block over like any other.
                if (!ReadQualifier(group))
                    continue;
                if (pos >= tokens.size() || tokens[pos] != "{")
                    continue;
                pos++;
                if (!ReadBlock(palette, group))
                    return false;
            }
        }
        return true;
    }

    std::vector<std::string> errors;

private:
    bool AtEnd() const { return pos >= tokens.size(); }

    // Skips to after the "}" that closes an opened "{"; false when none does.
    bool PassPair()
    {
        // Starts at 1 for the brace the caller has consumed; "a { b } }" takes it to 2, back to 1
        // and then to 0.
        int depth = 1;
        while (pos < tokens.size()) {
            const std::string &token = tokens[pos++];
            if (token == "{")
                depth++;
            else if (token == "}" && --depth == 0)
                return true;
        }
        return false;
    }

    bool ReadQualifier(int &group)
    {
        if (AtEnd() || tokens[pos] != ":")
            return true;
        pos++;
        if (AtEnd() || tokens[pos] != ":")
            return false;
        pos++;
        if (AtEnd())
            return false;
        // The numbers given below equal QPalette's Active, Disabled and Inactive, because
        // AddExtraThemeColor casts them to that enum.
        const std::string &word = tokens[pos++];
        if (word == "active")
            group = 0;
        else if (word == "disabled")
            group = 1;
        else if (word == "inactive")
            group = 2;
        else
            return false;
        return true;
    }

    // A token that does not match stays unread, so a ";" found in place of the expected token can
    // still end the entry in SkipToSemicolon.
    bool Expect(const char *token)
    {
        if (!AtEnd() && tokens[pos] == token) {
            pos++;
            return true;
        }
        errors.push_back(std::string("Expected '") + token + "'");
        return false;
    }

    unsigned ReadNumber()
    {
        // Consumes one token whatever it is; a word that does not start with digits counts as 0.
        return AtEnd() ? 0 : unsigned(strtoul(tokens[pos++].c_str(), nullptr, 10));
    }

    // Yields the colour as 0xRRGGBB.
    bool ReadValue(unsigned &color)
    {
        if (AtEnd())
            return false;
        std::string word = tokens[pos++];
        if (word == "#") {
            color = AtEnd() ? 0 : unsigned(strtoul(tokens[pos++].c_str(), nullptr, 16));
            return true;
        }
        if (word == "rgb") {
            if (!Expect("("))
                return false;
            unsigned red = ReadNumber();
            if (!Expect(","))
                return false;
            unsigned green = ReadNumber();
            if (!Expect(","))
                return false;
            unsigned blue = ReadNumber();
            // rgb(76, 76, 76) gives 0x4C4C4C, the same as #4c4c4c. The closing ")" is not read
            // here; SkipToSemicolon passes it.
            color = (red << 16) | (green << 8) | blue;
            return true;
        }
        // "white" is the one colour word with a value of its own; other words give black.
        color = word == "white" ? 0xFFFFFF : 0;
        return true;
    }

    // Moves to after the next ";"; false at the end of the text.
    bool SkipToSemicolon()
    {
        while (pos < tokens.size())
            if (tokens[pos++] == ";")
                return true;
        return false;
    }

    bool ReadBlock(QPalette &palette, int group)
    {
        for (;;) {
            if (AtEnd())
                return false;
            const std::string name = tokens[pos++];
            // The closing "}" is the usual token that is not a name, and it ends the block.
            if (!IsName(name))
                return true;

            unsigned color = 0;
            bool good = Expect(":") && ReadValue(color);
            // Runs for good and bad entries alike, so that one faulty entry does not stop those
            // after it. The last entry needs its ";" too, since the search does not stop at "}".
            if (!SkipToSemicolon())
                return false;
            if (good)
                KIVApp::AddExtraThemeColor(palette, group, name.c_str(), color);
        }
    }

    std::vector<std::string> tokens;
    size_t pos = 0;
};

// The first key with a non-empty value wins, in the order listed. Without a configuration or a
// value the result is "Dark".
const char *ConfiguredThemeName(config_t *config)
{
    for (const char *key : {"CurrentTheme2", "CurrentTheme", "Theme"}) {
        const char *name = config ? config_get_string(config, "General", key) : nullptr;
        if (name && *name)
            return name;
    }
    return "Dark";
}

} // namespace

void KIVApp::AddExtraThemeColor(QPalette &palette, int group, const char *name, unsigned int color)
{
    for (const PaletteName &entry : paletteNames) {
        if (strcasecmp(entry.name, name) != 0)
            continue;
        // The colour's upper byte is replaced by full opacity: 0x4C4C4C becomes 0xFF4C4C4C.
        QBrush brush(QColor(QRgb(0xFF000000u | (color & 0xFFFFFFu))));
        if (group >= 0 && group <= 2) {
            palette.setBrush(QPalette::ColorGroup(group), entry.role, brush);
        } else {
            palette.setBrush(QPalette::Disabled, entry.role, brush);
            palette.setBrush(QPalette::Active, entry.role, brush);
            palette.setBrush(QPalette::Inactive, entry.role, brush);
        }
        return;
    }
}

bool KIVApp::ParseExtraThemeData(const char *path)
{
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly)) {
        blog(LOG_WARNING, "Theme file '%s' could not be read", path);
        return false;
    }

    // Works on a copy of the application palette, so a file that fails to parse changes nothing on
    // screen.
    QPalette palette = QApplication::palette();
    ThemeReader reader(file.readAll().toStdString());
    if (!reader.Read(palette)) {
        blog(LOG_WARNING, "Theme file '%s' ends inside a block; its palette is not used", path);
        return false;
    }
    setPalette(palette);
    return true;
}

bool KIVApp::InitTheme()
{
    // Has to be taken before the first SetTheme, which starts each change from this palette.
    defaultPalette = palette();

    std::string name = ConfiguredThemeName(GlobalConfig());
    if (name == "Default")
        name = "System";
    // The toolkit's own palette is already in place, so recording the name is enough.
    if (name == "System") {
        theme = name;
        return true;
    }
    SetTheme(name);
    return true;
}

// "System" (or no name) is the toolkit's own look; any other name is read from
// "themes/<name>.qss" of the data folder (or `path` when given). A theme that
// is missing or broken leaves the default look, with a log line.
bool KIVApp::SetTheme(std::string name, std::string path)
{
    // Goes back to the default first, because ParseExtraThemeData builds on the current palette
    // and a theme sets only some roles; colours of the former theme would otherwise remain.
    setPalette(defaultPalette);
    if (name.empty() || name == "Default" || name == "System") {
        theme = "System";
        emit StyleChanged();
        return true;
    }

    // The data folder is searched only when the caller gave no path; the search then fills in
    // `path`.
    if (path.empty() && !GetDataFilePath(("themes/" + name + ".qss").c_str(), path)) {
        blog(LOG_WARNING, "Theme '%s' not found; using the default theme", name.c_str());
        theme = "System";
        return false;
    }
    if (!ParseExtraThemeData(path.c_str())) {
        blog(LOG_WARNING, "Theme '%s' is broken; using the default theme", name.c_str());
        setPalette(defaultPalette);
        theme = "System";
        return false;
    }
    theme = name;
    emit StyleChanged();
    return true;
}
