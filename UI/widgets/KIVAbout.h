#pragma once

#include <QDialog>
#include <QPointer>

#include <memory>
#include <string>

class KIVBasic;
namespace Ui {
class KIVAbout;
}

// The about box: product name and version, links for contributing, and a
// text area showing the contributor list (fetched once per run by the main
// window), the authors file or the licence.
class KIVAbout : public QDialog {
    Q_OBJECT

public:
    explicit KIVAbout(QWidget *parent = nullptr);
    ~KIVAbout() override;

    // The address the contributor list is fetched from.
    static std::string PatronListAddress();
    // Whether a link from the network may become a clickable anchor.
    static bool IsWebLink(const QString &link);
    // The HTML shown for a contributor list in JSON; names and links are
    // escaped, and only web links become anchors.
    static QString PatronHtml(const std::string &json);

public slots:
    void ShowAbout();
    void ShowAuthors();
    void ShowLicense();

private:
    void ShowDataFile(const char *file, const char *onlineCopy);

    std::unique_ptr<Ui::KIVAbout> ui;
    QPointer<KIVBasic> main;
};
