/*
 * Turns a stored sound name into a file path or a sound theme event and hands it to libcanberra.
 * play() resolves the name first, while beep() goes straight to the bell; both end in
 * playTarget(), which opens the context on first use. Once opening fails, or playing fails for a
 * reason other than the sound itself, failed_ stays set and later calls return without another
 * attempt. Built without KALMORA_HAVE_CANBERRA, names are still resolved but nothing plays.
 */
#include "platform/qt/CanberraSound.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include "platform/Paths.h"
#include "platform/qt/QtText.h"

#ifdef KALMORA_HAVE_CANBERRA
#include <canberra.h>
#endif

namespace kalmora {

namespace {

const QString kBell = QStringLiteral("bell");

// The Windows sound aliases that callers may have stored, mapped to the freedesktop sound theme.
QString themeSoundOfAlias(const QString& alias) {
    // Keys must be lower case, because the lookup lowers the alias first: "SystemHand" finds
    // "systemhand". An unknown alias gives an empty string, which resolve() takes as no alias.
    static const QHash<QString, QString> map = {
        {QStringLiteral(".default"), kBell},
        {QStringLiteral("systemdefault"), kBell},
        {QStringLiteral("systemasterisk"), QStringLiteral("dialog-information")},
        {QStringLiteral("systemexclamation"), QStringLiteral("dialog-warning")},
        {QStringLiteral("systemhand"), QStringLiteral("dialog-error")},
        {QStringLiteral("systemquestion"), QStringLiteral("dialog-question")},
        {QStringLiteral("mailbeep"), QStringLiteral("message-new-email")},
    };
    return map.value(alias.toLower());
}

} // namespace

CanberraSound::CanberraSound(QStringList searchFolders) : folders_(std::move(searchFolders)) {
    if (folders_.isEmpty()) {
        const auto prog = paths::programDir();
        // The order counts: resolve() takes the first match, so a file in the program folder wins
        // over its namesake in "sounds".
        folders_ << pathToQ(prog) << pathToQ(paths::resolveNoCase(prog, "sounds"));
    }
}

CanberraSound::~CanberraSound() {
#ifdef KALMORA_HAVE_CANBERRA
    if (ctx_) ca_context_destroy(ctx_);
#endif
}

CanberraSound::Target CanberraSound::resolve(const std::string& fileOrAlias, const QStringList& searchFolders) {
    const QString name = toQ(fileOrAlias).trimmed();
    if (name.isEmpty()) return {Target::Event, kBell};
    if (const QString theme = themeSoundOfAlias(name); !theme.isEmpty()) return {Target::Event, theme};
    // A relative path is not tried against the current directory; only its last component is
    // searched for below.
    if (QFileInfo fi(name); fi.isAbsolute() && fi.isFile()) return {Target::File, fi.absoluteFilePath()};
    // A stored Windows path or a bare file name: look for its last component.
    QString base = name;
    // The later separator of either kind wins, and -1 means none: "C:\Media\ding.wav" cuts at 8
    // and leaves "ding.wav". A name ending in a separator leaves nothing to search for.
    const qsizetype cut = std::max(base.lastIndexOf(QLatin1Char('\\')), base.lastIndexOf(QLatin1Char('/')));
    if (cut >= 0) base = base.mid(cut + 1);
    if (!base.isEmpty()) {
        for (const QString& folder : searchFolders) {
            if (folder.isEmpty()) continue;
            if (auto found = paths::findFileNoCase(pathFromQ(folder), fromQ(base))) {
                QFileInfo fi(pathToQ(*found));
                if (fi.isFile()) return {Target::File, fi.absoluteFilePath()};
            }
        }
    }
    // An event the theme lacks ends as the bell in playTarget().
    return {Target::Event, name};
}

bool CanberraSound::ensureOpen() {
#ifdef KALMORA_HAVE_CANBERRA
    if (ctx_) return true;
    if (failed_) return false;
    if (ca_context_create(&ctx_) != CA_SUCCESS) {
        ctx_ = nullptr;
        failed_ = true;
        return false;
    }
    ca_context_change_props(ctx_, CA_PROP_APPLICATION_NAME, "Kalmora", CA_PROP_APPLICATION_ID, "kalmora", nullptr);
    if (ca_context_open(ctx_) != CA_SUCCESS) { // no sound server, no device: stay silent for this run
        ca_context_destroy(ctx_);
        // Cleared so that the destructor does not destroy the context a second time.
        ctx_ = nullptr;
        failed_ = true;
        return false;
    }
    return true;
#else
    return false;
#endif
}

void CanberraSound::playTarget(const Target& t) {
#ifdef KALMORA_HAVE_CANBERRA
    if (!ensureOpen()) return;
    const QByteArray value = t.kind == Target::File ? QFile::encodeName(t.value) : t.value.toUtf8();
    const char* prop = t.kind == Target::File ? CA_PROP_MEDIA_FILENAME : CA_PROP_EVENT_ID;
    // ca_context_play returns at once; the sound plays in the background and sounds overlap.
    const int rc = ca_context_play(ctx_, 0, prop, value.constData(), CA_PROP_CANBERRA_CACHE_CONTROL, "volatile",
                                   nullptr);
    // The bell itself is excluded, since asking for it again would only fail the same way.
    if (rc == CA_ERROR_NOTFOUND && !(t.kind == Target::Event && t.value == kBell)) {
        ca_context_play(ctx_, 0, CA_PROP_EVENT_ID, "bell", nullptr); // the player's own default
    } else if (rc != CA_SUCCESS && rc != CA_ERROR_NOTFOUND && rc != CA_ERROR_CORRUPT && rc != CA_ERROR_NOTSUPPORTED) {
        // No device or sound server after all: stay silent for the rest of the run.
        ca_context_destroy(ctx_);
        ctx_ = nullptr;
        failed_ = true;
    }
#else
    (void)t;
#endif
}

void CanberraSound::play(const std::string& fileOrAlias) { playTarget(resolve(fileOrAlias, folders_)); }

void CanberraSound::beep() { playTarget({Target::Event, kBell}); }

} // namespace kalmora
