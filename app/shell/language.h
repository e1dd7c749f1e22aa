#pragma once

// The interface language.
//
// Every text is written in German and is its own key. The user picks German, English or the
// system's language; the choice is stored as "AppleLanguages" in the app's preferences and takes
// effect at the next start, so the running app only records that a restart is needed. The system
// language gives German for a German locale and English otherwise.

#include <string>
#include <string_view>

#include <QLocale>
#include <QObject>

#include "shared/language.h"
#include "shared/preferences.h"

namespace qb {

class AppLanguage : public QObject {
    Q_OBJECT

public:
    // The selections, in the order the language menu offers them.
    static constexpr std::string_view system = language::system;
    static constexpr std::string_view german = language::german;
    static constexpr std::string_view english = language::english;

    // Reads the stored choice (language::storedSelection). The preferences outlive this object.
    explicit AppLanguage(Preferences& preferences, QObject* parent = nullptr);

    const std::string& selection() const { return selection_; }
    const std::string& launchSelection() const { return launchSelection_; }
    bool restartRequired() const { return restartRequired_; }
    // The restart notice clears it when the user dismisses it.
    void setRestartRequired(bool required);

    // Stores `selection` ("system" removes the key, "de" or "en" stores a list of that one code)
    // and notes whether it differs from the launch's. Any other value changes nothing.
    void apply(std::string_view selection);

signals:
    void changed();

private:
    Preferences& preferences_;
    std::string selection_;
    std::string launchSelection_;
    bool restartRequired_ = false;
};

// The language the app shows for a selection: "de" or "en". "system" is "de" when the locale's
// first interface language is German, else "en".
std::string effectiveLanguage(std::string_view selection, const QLocale& locale = QLocale::system());

// Makes `language` ("de" or "en") the app's for this process: qb::localized answers from its
// catalogue, Qt's own texts (standard buttons) follow it, and so does QLocale's default. Call on
// the main thread after the application object exists, before other threads look texts up.
void installLanguage(std::string_view language);

} // namespace qb
