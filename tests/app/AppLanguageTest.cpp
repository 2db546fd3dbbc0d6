// The language the application speaks: the desktop's, or the one chosen in the settings, in its
// texts, Qt's own dialogs, the brailler's names and the window's direction.

#include "app/AppLanguage.h"
#include "app/TSettingsViewController.h"
#include "device/KLBTDevice.h"
#include "platform/locale/Collation.h"
#include "platform/locale/Locale.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "screens/documents/TBrailleSetup.h"

#include <QCoreApplication>

#include "AppTestSupport.h"

namespace klt::testing {
namespace {

// Launches the whole application under a given list of desktop languages and compares what it then
// says. The choice itself, chooseAppLanguage(), is tested without a launch, and the stored setting
// goes through the same settings file the application reads.
class AppLanguageTest : public AppFixture {
protected:
  void TearDown() override {
    AppFixture::TearDown();
    // The language in force belongs to the process and outlives the application object, so without
    // this reset the French and Arabic tests would leave their texts and the right-to-left layout
    // to whatever test runs next.
    applyAppLanguage({}); // English for the tests that follow
  }
  // Replaces the desktop's languages and leaves the rest of the fixture's environment as it is, so
  // a language stored under settingsPath_ beforehand still takes part in the choice.
  std::shared_ptr<TAppDelegate> launchIn(std::vector<std::string> desktop) {
    auto env = environment();
    env.desktopLanguages = std::move(desktop);
    delegate_ = std::make_shared<TAppDelegate>(env);
    EXPECT_TRUE(delegate_->didFinishLaunchingWithOptions({}));
    settle();
    return delegate_;
  }
};

TEST_F(AppLanguageTest, TheSettingWinsOverTheDesktopAndTheDesktopsFormKeepsItsFormats) {
  // Catalogue and locale are chosen separately. {"pt_BR", "de_AT"} skips the first entry, which
  // has no catalogue, and takes German texts with Austrian formats, while {"pt_BR"} alone falls
  // back to English texts but keeps pt_BR for formats. The setting "xx" names no catalogue and is
  // passed over for the desktop's fr_FR.
  const struct {
    std::vector<std::string> desktop;
    const char* setting;
    const char* catalogue;
    const char* locale;
  } cases[] = {
      {{"fr_CA"}, "", "fr", "fr_CA"}, {{"pt_BR", "de_AT"}, "", "de", "de_AT"}, {{"pt_BR"}, "", "en", "pt_BR"},
      {{"fr_FR"}, "ar", "ar", "ar"},  {{"zh_TW"}, "zh_CN", "zh_CN", "zh_CN"},  {{"de_DE"}, "en", "en", "en"},
      {{}, "", "en", "en"},           {{"fr_FR"}, "xx", "fr", "fr_FR"},
  };
  for (const auto& c : cases) {
    const auto chosen = chooseAppLanguage(c.desktop, c.setting);
    EXPECT_EQ(chosen.catalogue, c.catalogue) << c.setting;
    EXPECT_EQ(chosen.locale, c.locale) << c.setting;
  }
}

// The expected texts are written out in French, because comparing with localized() would pass in
// whatever language happened to be in force.
TEST_F(AppLanguageTest, AFrenchDesktopMeetsFrenchFromTheTabsToQtsDialogsAndTheBraillersNames) {
  auto app = launchIn({"fr_FR"});
  auto tabs = app->tabController();
  EXPECT_EQ(tabs->tabTitle(0), "Utilisateurs actifs");
  EXPECT_EQ(tabs->tabTitle(2), "Kelbourne");
  // The status screen reads the brailler's braille code through the device's display names.
  EXPECT_EQ(KLBTDevice::brailleCodeDisplayName(9), "Braille français");
  EXPECT_EQ(KLBTDevice::languageDisplayName(4), "Français");
  // Qt's own standard buttons and file dialog speak French too.
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString(), "Annuler");
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Open").toStdString(), "Ouvrir");
  EXPECT_EQ(QApplication::layoutDirection(), Qt::LeftToRight);
  // A plain byte comparison would put "Émile" last, since É starts with a byte above every ASCII
  // letter. With collation É sorts as an E, and then m comes before v.
  EXPECT_TRUE(locale::localizedLess("Émile", "Eva")) << "the French collation orders the lists";
  // With no brailler known, the preview's braille is French braille, not English.
  const auto table = TBrailleSetup::current().table;
  EXPECT_EQ(table, braille::chooseBrailleTable(braille::brailleCodeForLanguage("fr_FR")));
  // Guards the line before it, which would also hold if the same table were chosen for every
  // language.
  EXPECT_NE(table, braille::chooseBrailleTable(braille::brailleCodeForLanguage("en")));
}

TEST_F(AppLanguageTest, ArabicLaysTheWindowOutRightToLeft) {
  // Stored before the launch, because the language is settled while the application starts. The
  // desktop is English here, so the Arabic can come only from the setting.
  UserDefaults(settingsPath_).setString("ar", kLanguageKey);
  auto app = launchIn({"en_GB"});
  EXPECT_EQ(app->tabController()->tabTitle(0), "المستخدمون النشطون");
  EXPECT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
  // The window is asked as well as the application, since a Qt widget can carry a layout direction
  // of its own.
  EXPECT_EQ(app->window()->widget()->layoutDirection(), Qt::RightToLeft);
}

TEST_F(AppLanguageTest, TheSettingsDialogStoresTheLanguageForTheNextStart) {
  auto app = launchIn({"en_US"});
  app->showSettings();
  settle();
  // The settings screen is presented inside a navigation controller, so it is reached in two
  // steps, each checked before it is used.
  auto nav =
      std::dynamic_pointer_cast<ui::NavigationController>(app->tabController()->presentedViewController());
  ASSERT_NE(nav, nullptr);
  auto settings = std::dynamic_pointer_cast<TSettingsViewController>(nav->topViewController());
  ASSERT_NE(settings, nullptr);
  // Nothing is stored yet, so the button names the desktop's language as the current choice.
  EXPECT_EQ(settings->languageButton()->accessibleName(),
            ui::formatWith(ui::localized("settings.language.current"),
                           {ui::localized("settings.language.desktop")}));
  ASSERT_TRUE(uit::pressButton(settings->languageButton()->accessibleName()));
  settle();
  ASSERT_TRUE(uit::answerAlert("Deutsch"));
  settle();
  // The button shows the new choice before Save is pressed, still in English words, because the
  // running application's texts stay as they are.
  EXPECT_EQ(settings->languageButton()->accessibleName(), "Language: Deutsch");
  ASSERT_TRUE(uit::pressButton(ui::localized("Save")));
  settle();
  // Read through a fresh UserDefaults on the same path, so it is the stored value that is checked
  // and not the dialog's own state.
  EXPECT_EQ(UserDefaults(settingsPath_).stringForKey(kLanguageKey), "de");
  EXPECT_EQ(app->tabController()->tabTitle(0), "Active Users") << "in force from the next start";
}

} // namespace
} // namespace klt::testing
