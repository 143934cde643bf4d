#pragma once
// Warning and chime sounds through libcanberra: a sound file by name, a sound of the
// desktop's sound theme for the system aliases (".Default" is the theme's "bell").
// Where no sound server or device answers, every call stays silent.

#include <QString>
#include <QStringList>

#include <string>

#include "platform/SystemServices.h"

struct ca_context;

namespace kalmora {

class CanberraSound : public ISound {
public:
    // `searchFolders`: where a sound named without a usable path is looked for (by its file
    // name, without regard to case); empty: the program folder and its "sounds" folder.
    explicit CanberraSound(QStringList searchFolders = {});
    ~CanberraSound() override;
    CanberraSound(const CanberraSound&) = delete;
    CanberraSound& operator=(const CanberraSound&) = delete;

    void play(const std::string& fileOrAlias) override;
    void beep() override;

    struct Target {
        enum Kind { File, Event } kind = Event;
        QString value; // a file path or a sound-theme event id
        bool operator==(const Target&) const = default;
    };
    // What a name plays: an existing file (as given, or its last path component found in one of
    // the folders), a theme sound for ".Default", an empty name and the known system aliases, or
    // else the name itself as a theme event id.
    static Target resolve(const std::string& fileOrAlias, const QStringList& searchFolders);

private:
    bool ensureOpen();
    void playTarget(const Target& t);
    QStringList folders_;
    ca_context* ctx_ = nullptr;
    bool failed_ = false;
};

} // namespace kalmora
