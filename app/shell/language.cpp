#include "app/shell/language.h"

#include <array>
#include <memory>
#include <utility>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "assets/i18n/catalogue.h"
#include "shared/language.h"
#include "shared/texts.h"

namespace qb {
namespace {

constexpr const char* catalogueContext = "Quillbarrow";

// The translators live as long as the process: the catalogue function and Qt hold them.
std::shared_ptr<QTranslator> loaded(const QString& file, const QString& folder = {})
{
    auto translator = std::make_shared<QTranslator>();
    if (!translator->load(file, folder))
        return nullptr;
    return translator;
}

} // namespace

AppLanguage::AppLanguage(Preferences& preferences, QObject* parent)
    : QObject(parent)
    , preferences_(preferences)
    , selection_(language::storedSelection(preferences))
    , launchSelection_(selection_)
{
}

void AppLanguage::setRestartRequired(bool required)
{
    if (std::exchange(restartRequired_, required) != required)
        emit changed();
}

void AppLanguage::apply(std::string_view selection)
{
    if (selection == system)
        preferences_.remove(language::preferenceKey);
    else if (selection == german || selection == english)
        preferences_.set(language::preferenceKey, json::Value::array({std::string(selection)}));
    else
        return;
    selection_ = std::string(selection);
    restartRequired_ = selection_ != launchSelection_;
    emit changed();
}

std::string effectiveLanguage(std::string_view selection, const QLocale& locale)
{
    if (selection == AppLanguage::german || selection == AppLanguage::english)
        return std::string(selection);
    const QStringList languages = locale.uiLanguages();
    const QLocale first = languages.isEmpty() ? locale : QLocale(languages.front());
    return first.language() == QLocale::German ? "de" : "en";
}

void installLanguage(std::string_view language)
{
    const QString code = QString::fromUtf8(language.data(), static_cast<qsizetype>(language.size()));
    QLocale::setDefault(QLocale(code));

    // Qt's own texts are English unless a translation says otherwise.
    static std::shared_ptr<QTranslator> qtTexts;
    if (qtTexts)
        QCoreApplication::removeTranslator(qtTexts.get());
    qtTexts = code == QStringLiteral("en")
                  ? nullptr
                  : loaded(QStringLiteral("qtbase_") + code, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (qtTexts)
        QCoreApplication::installTranslator(qtTexts.get());

    const auto ours = loaded(cataloguePath(code));
    if (!ours) {
        installCatalogue({});
        return;
    }
    installCatalogue([ours](std::string_view german) {
        const std::string key(german); // translate() wants a terminated text
        return ours->translate(catalogueContext, key.c_str()).toStdString();
    });
}

} // namespace qb
