/*
 * Settles which language the texts use and which locale orders and formats, then puts both in
 * force for the process. chooseAppLanguage works the pair out from the setting and the desktop's
 * list, and applyAppLanguage hands it to the strings table, the locale module and Qt. The two
 * parts may differ: French texts can go with fr_CA formats. languageChoices supplies the catalogue
 * values that the setting may hold.
 */
#include "app/AppLanguage.h"

#include "platform/locale/Locale.h"
#include "platform/log/Log.h"
#include "platform/ui/Strings.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <algorithm>
#include <memory>

namespace klt {

AppLanguage chooseAppLanguage(const std::vector<std::string>& desktop, const std::string& setting) {
  AppLanguage out;
  // An empty result counts as no choice, so a setting without a catalogue falls back to the
  // desktop's list.
  const std::string chosen = ui::Strings::catalogueFor(setting);
  out.catalogue = chosen.empty() ? ui::Strings::chooseLanguage(desktop) : chosen;
  // Returns before the desktop is consulted, so this catalogue goes with the "en" locale on every
  // desktop.
  if (out.catalogue == "pseudo") {
    out.locale = "en";
    return out;
  }
  // The desktop's own form of the language where it names it (fr_CA), so that its formats hold.
  const std::string language = locale::languageOf(out.catalogue);
  out.locale = out.catalogue;
  for (const auto& l : desktop) {
    // The first match wins: with "fr" chosen and a desktop list of de_DE, fr_CA, the first entry
    // is passed over and the locale becomes fr_CA. For Chinese the language alone does not tell
    // the catalogues apart, so the entry must lead to the same catalogue too.
    if (locale::languageOf(l) == language &&
        (language != "zh" || ui::Strings::catalogueFor(l) == out.catalogue)) {
      out.locale = locale::canonicalName(l);
      break;
    }
  }
  // English because nothing else was found: the desktop's locale still orders and writes numbers.
  if (out.catalogue == "en" && chosen.empty() && !desktop.empty())
    out.locale = locale::canonicalName(desktop.front());
  return out;
}

void applyAppLanguage(const AppLanguage& language) {
  ui::Strings::useLanguage(language.catalogue);
  locale::setCurrent(language.locale);
  QLocale::setDefault(QLocale(QString::fromStdString(language.locale)));

  // Qt's own texts (file dialog, standard buttons); none is needed for English.
  static std::unique_ptr<QTranslator> qtTexts;
  // A second call must take the earlier translator out before another goes in, or texts of the old
  // language could still be found.
  if (qtTexts) {
    QCoreApplication::removeTranslator(qtTexts.get());
    qtTexts.reset();
  }
  if (language.catalogue != "en" && language.catalogue != "pseudo" && QCoreApplication::instance()) {
    auto translator = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (translator->load(QLocale(QString::fromStdString(language.catalogue)), "qtbase", "_", folder)) {
      // Qt takes no ownership here; the static pointer keeps the translator alive while it is
      // installed.
      QCoreApplication::installTranslator(translator.get());
      qtTexts = std::move(translator);
    } else {
      log::info(log::format("No translation of Qt's dialogs for %s in %s", language.catalogue.c_str(),
                            folder.toUtf8().constData()));
    }
  }
  // The direction belongs to the widget application; the cast gives null when there is none, or
  // only a core application.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()))
    QApplication::setLayoutDirection(locale::isRightToLeft(language.catalogue) ? Qt::RightToLeft
                                                                               : Qt::LeftToRight);
  log::info(
      log::format("Language: texts %s, locale %s", language.catalogue.c_str(), language.locale.c_str()));
}

std::vector<LanguageChoice> languageChoices() {
  // Each language in its own words, so that whoever reads the list finds theirs.
  static const std::vector<LanguageChoice> named = {
      {"en", "English"}, {"fr", "Français"},    {"de", "Deutsch"},
      {"es", "Español"}, {"zh_CN", "简体中文"}, {"ar", "العربية"},
  };
  std::vector<LanguageChoice> out{{"", ui::localized("settings.language.desktop")}};
  const auto available = ui::Strings::availableLanguages();
  // Walking the named list keeps its order; an available catalogue without a name there is not
  // offered.
  for (const auto& choice : named)
    if (std::find(available.begin(), available.end(), choice.catalogue) != available.end())
      out.push_back(choice);
  return out;
}

} // namespace klt
