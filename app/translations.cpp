/*
 * Chooses the window's language from a --lang value or the system locale, and installs the
 * matching translator into the application. ChooseLanguage only maps its inputs to a choice.
 * InstallLanguage creates a translator parented to the application instance and keeps it only when
 * both the load and the install succeed. InstallQtTranslations is the Japanese case reduced to
 * true or false.
 */
#include "app/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace qmx::app {

std::optional<Language> ChooseLanguage(const QString& requested, const QLocale& system) {
  // With an empty request, a Japanese system gives Japanese and any other language, for example
  // German, gives English.
  if (requested.isEmpty()) return system.language() == QLocale::Japanese ? Language::kJapanese : Language::kEnglish;
  if (requested.compare(QLatin1String("ja"), Qt::CaseInsensitive) == 0) return Language::kJapanese;
  if (requested.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0) return Language::kEnglish;
  return std::nullopt;
}

QTranslator* InstallLanguage(Language language) {
  auto* translator = new QTranslator(QCoreApplication::instance());
  // English loads the program's own translation from its resources. Japanese loads Qt's qtbase_ja
  // from Qt's installed translations directory.
  const bool loaded = language == Language::kEnglish
                          ? translator->load(QStringLiteral(":/i18n/qmx71a_en.qm"))
                          : translator->load(QStringLiteral("qtbase_ja"),
                                             QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  // On either failure the translator is deleted, so no unused child is left under the application,
  // and the caller gets nullptr.
  if (!loaded || !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return nullptr;
  }
  return translator;
}

bool InstallQtTranslations() { return InstallLanguage(Language::kJapanese) != nullptr; }

}  // namespace qmx::app
