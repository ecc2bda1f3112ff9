#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class KIVBasic;

// Base of account integrations: connects the profile to an account of a
// streaming service. Integrations register under a service name; the profile
// remembers in "Auth"/"Type" which one is in use, and the main window keeps
// at most one integration object.
class Auth : public QObject {
    Q_OBJECT

public:
    struct Def {
        std::string service;
        int type = 0;
    };
    typedef std::function<std::shared_ptr<Auth>()> create_cb;

    explicit Auth(const Def &def);
    ~Auth() override;

    virtual void SaveState() = 0;
    virtual bool LoadState() = 0;
    virtual void LoadWidgets() {}
    // Called by the output handlers before a stream starts.
    virtual void PrepareStream() {}

    const std::string &service() const { return def.service; }
    int type() const { return def.type; }

    static void RegisterAuth(const Def &def, create_cb create);
    // The first registered integration whose service name occurs in the text.
    static std::shared_ptr<Auth> Create(const std::string &service);
    static int AuthType(const std::string &service);

    // Replace the main window's integration by the one the profile names.
    static void Load();
    static void Load(KIVBasic *main);
    // Keep the profile's "Auth"/"Type" in step with the main window's integration.
    static void Save();
    static void Save(KIVBasic *main);

private:
    Def def;
};
