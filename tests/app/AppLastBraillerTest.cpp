/*
 * Checks that the profile of the last brailler seen survives as text in the settings and comes
 * back at the next launch. The first test takes the text form alone, there and back; the others
 * launch the application on a settings file and read what TBrailleSetup then holds. That profile
 * is static state of the process, so the tests clear or set it themselves around a launch.
 */
#include "tests/app/AppTestSupport.h"

#include "app/LastBraillerSetting.h"
#include "screens/documents/TBrailleSetup.h"

namespace klt::testing {
namespace {

const TBraillerProfile kGerman{{11, false, 2, false, 8}, {32, 20, 2, 31, 1}, 1};

TEST(LastBraillerSetting, ReadsBackWhatItWroteAndNothingDamaged) {
  auto back = lastBraillerFromText(lastBraillerText(kGerman));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, kGerman);
  const TBraillerProfile ueb{{2, true, 1, true, 3}, {40, 25, 0, 0, 0}, 2};
  EXPECT_EQ(lastBraillerFromText(lastBraillerText(ueb)), ueb);

  // Variations on kGerman's eleven numbers: nothing at all, ten, twelve, a trailing comma, a
  // letter, semicolons, a zero in sixth place, and 99999999999, which is past a 32-bit int. One
  // bad number loses the whole profile.
  for (const char* damaged :
       {"", "11,0,2,0,8,32,20,2,31,1", "11,0,2,0,8,32,20,2,31,1,1,7", "11,0,2,0,8,32,20,2,31,1,1,",
        "11,0,2,0,8,32,20,2,31,1,x", "11;0;2;0;8;32;20;2;31;1;1", "11,0,2,0,8,0,20,2,31,1,1",
        "11,0,2,0,8,99999999999,20,2,31,1,1"}) {
    SCOPED_TRACE(damaged);
    EXPECT_EQ(lastBraillerFromText(damaged), std::nullopt);
  }
}

class AppLastBraillerTest : public AppFixture {
protected:
  void TearDown() override {
    AppFixture::TearDown();
    TBrailleSetup::setLastSeen(std::nullopt);
  }
};

TEST_F(AppLastBraillerTest, TheLastBraillerSeenOutlivesTheApplication) {
  launch();
  EXPECT_EQ(TBrailleSetup::lastSeen(), std::nullopt) << "nothing kept yet";
  EXPECT_EQ(TBrailleSetup::current().page.source, braille::PageSource::Default);

  // A brailler read while the application runs is written to the settings at once.
  TBrailleSetup::braillerSeen(kGerman);
  EXPECT_EQ(lastBraillerFromText(UserDefaults(settingsPath_).stringForKey(kLastBraillerKey)), kGerman);

  // The next launch lays out pages for it before any brailler connects.
  delegate_.reset();
  // With the application gone and the static value cleared, the settings file is the one place the
  // profile can come back from.
  TBrailleSetup::setLastSeen(std::nullopt);
  launch();
  EXPECT_EQ(TBrailleSetup::lastSeen(), kGerman);
  auto setup = TBrailleSetup::current();
  EXPECT_EQ(setup.page.source, braille::PageSource::LastBrailler);
  EXPECT_EQ(TBrailleSetup::pageSizeText(setup.page), "30 cells x 20 lines");
  EXPECT_EQ(setup.table.tables, "de-g0.utb");
}

TEST_F(AppLastBraillerTest, ADamagedSettingFallsBackToTheDefaults) {
  UserDefaults(settingsPath_).setString("40,25", kLastBraillerKey);
  TBrailleSetup::setLastSeen(kGerman); // left by an earlier run in this process
  launch();
  EXPECT_EQ(TBrailleSetup::lastSeen(), std::nullopt);
  EXPECT_EQ(TBrailleSetup::current().page.source, braille::PageSource::Default);
}

} // namespace
} // namespace klt::testing
