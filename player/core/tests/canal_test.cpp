// A channel opening, chaining and stepping through its fragment files on a
// scripted playback library.
#include <gtest/gtest.h>

#include "canal_fixture.h"

using namespace veltro;
using namespace veltro_test;

namespace {

TEST_F(CanalTest, CreationGivesTheLabelAndCaption) {
  EXPECT_EQ(canal->ChannelLabel(), "0.30");
  EXPECT_EQ(canal->ServerName(), "REC1");
  EXPECT_EQ(canal->Caption(), "REC1 Gate [0.30]");
  EXPECT_EQ(window.caption, "REC1 Gate [0.30]");
  EXPECT_EQ(canal->Port(), -1);
  EXPECT_EQ(canal->FragmentIndex(), -1);
}

TEST_F(CanalTest, PreparingOpensTheFirstFileOnThePortOfItsWindow) {
  Load(3);
  canal->PrepareChannel();
  EXPECT_EQ(canal->Port(), 3);
  EXPECT_EQ(brisca.keys[3], reinterpret_cast<brisca_api::PortKey>(window.Handle()));
  EXPECT_TRUE(canal->Opened());
  EXPECT_EQ(canal->FragmentIndex(), 0);
  EXPECT_EQ(brisca.openPath, PathOf(0));
  EXPECT_EQ(brisca.Count("SetFileEndMsg 3 119 1136"), 1) << "0x470 to the video window";
  EXPECT_EQ(brisca.Count("SetCurrentSpeed 3"), 1);
  EXPECT_EQ(canal->FrameCount(), 10);
  EXPECT_EQ(canal->Caption(), "REC1 [0.30] Cam1");
  EXPECT_TRUE(host.Traced("Port 3 - OpenFile: " + PathOf(0)));

  canal->StartPlayFrg();
  EXPECT_TRUE(canal->Playing());
  EXPECT_EQ(brisca.Count("SetPostFrameMsg 3 119 2524"), 1) << "0x9DC to the video window";
  EXPECT_EQ(brisca.Count("PlayEx 3 1"), 1) << "post mode";
  EXPECT_EQ(brisca.Count("PlaySound 3 0"), 1) << "the active window plays its sound";
}

TEST_F(CanalTest, AFileEndChainsToTheNextFragmentOnTheSamePort) {
  StartPlaying(3);
  EndOfFile();
  EXPECT_EQ(canal->FragmentIndex(), 1);
  EXPECT_EQ(brisca.openPath, PathOf(1));
  EXPECT_TRUE(canal->Playing());
  EXPECT_EQ(host.freezes, (std::vector<bool>{true, false}));
  const std::vector<std::string> order = {"Stop 3", "CloseFile 3", "OpenFile 3 " + PathOf(1)};
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(brisca.calls[i], order[i]);
  EXPECT_EQ(brisca.Count("SetPlayedDTimeEx 3"), 1);
  EXPECT_EQ(brisca.Count("PlayEx 3 1"), 1);
  EXPECT_TRUE(host.Traced("Port 3 - Fragment #0 Ended by Msg. End\\Play DiffTime: -600000"));
}

TEST_F(CanalTest, TheLastFileEndClosesTheFile) {
  StartPlaying(1);
  EndOfFile();
  EXPECT_FALSE(canal->Opened());
  EXPECT_FALSE(canal->Playing());
  EXPECT_EQ(canal->FragmentIndex(), -1);
  EXPECT_EQ(brisca.openPath, "");
  EXPECT_TRUE(host.Traced("Port 3 - No_Opened_Frg"));
  brisca.calls.clear();
  EndOfFile();
  EXPECT_TRUE(brisca.calls.empty()) << "a late end message finds nothing to move on from";
}

TEST_F(CanalTest, AFileEndMovesOnWhicheverFrameTheFileEndedOn) {
  // A field-pair file ends on the first field of its last pair.
  for (const int32_t fromLast : {1, 2}) {
    SCOPED_TRACE(fromLast);
    StartPlaying(3);
    brisca.frame = brisca.framesPerFile - fromLast;
    EndOfFile();
    EXPECT_EQ(canal->FragmentIndex(), 1);
    EXPECT_EQ(brisca.openPath, PathOf(1));
  }
}

TEST_F(CanalTest, AnEndMessagePostedBeforeASeekChangesNothingAndALaterOneMovesOn) {
  StartPlaying(3);
  platform::PumpMessages();
  // The message waits in the queue while a seek puts the port back into the file.
  host.master = kTen + 300 * kSecond;
  canal->StartPlayFrg();
  brisca.calls.clear();
  canal->OnFrgEnded();
  EXPECT_EQ(canal->FragmentIndex(), 0);
  EXPECT_TRUE(canal->Playing());
  EXPECT_TRUE(brisca.calls.empty());
  EXPECT_TRUE(host.freezes.empty());
  EXPECT_TRUE(host.Traced("Port 3 - Fragment #0 End Msg ignored: a seek came after it"));
  EndOfFile();
  EXPECT_EQ(canal->FragmentIndex(), 1) << "the file's next end is posted after the seek";
}

TEST_F(CanalTest, ASeekOfEveryPortAtOnceOvertakesAQueuedEndMessage) {
  StartPlaying(3);
  platform::PumpMessages();
  canal->NoteSeek();
  canal->OnFrgEnded();
  EXPECT_EQ(canal->FragmentIndex(), 0);
  EndOfFile();
  EXPECT_EQ(canal->FragmentIndex(), 1);
}

TEST_F(CanalTest, AFileEndWhilePausedChangesNothing) {
  StartPlaying(3);
  host.paused = true;
  EndOfFile();
  EXPECT_TRUE(brisca.calls.empty());
  EXPECT_EQ(canal->FragmentIndex(), 0);
  EXPECT_TRUE(host.freezes.empty());
}

TEST_F(CanalTest, TheWindowShowsNoPictureWhereTheChannelHasNoFootageAtTheMasterTime) {
  StartPlaying(1);
  brisca.firstFrameDelay[PathOf(0)] = 5;
  struct Case {
    const char* master;
    TDateTime time;
    int cleared;
  };
  const Case cases[] = {{"before the file's first frame", kTen + 4.999 * kSecond, 1},
                        {"on it", kTen + 5 * kSecond, 0},
                        {"after it", kTen + 60 * kSecond, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.master);
    window.cleared = 0;
    host.master = c.time;
    canal->StartPlayFrg();
    EXPECT_EQ(window.cleared, c.cleared);
  }
  window.cleared = 0;
  EndOfFile();
  EXPECT_FALSE(canal->Opened());
  EXPECT_EQ(window.cleared, 1) << "without a file";
}

// The master time lags the port by up to a tick: at a file's end it lies
// before the next file's first frame even where the recording goes on.
TEST_F(CanalTest, AtAFileEndTheWindowKeepsItsPictureOnlyWhereTheNextFileGoesOnWithTheRecording) {
  struct Case {
    const char* next;
    double firstFrameDelay;
    int cleared;
  };
  const Case cases[] = {{"at once", 0, 0}, {"a second later", 1, 0}, {"after a gap", 30, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.next);
    StartPlaying(2);
    brisca.firstFrameDelay[PathOf(1)] = c.firstFrameDelay;
    window.cleared = 0;
    EndOfFile();
    ASSERT_EQ(canal->FragmentIndex(), 1);
    EXPECT_EQ(window.cleared, c.cleared);
  }
}

TEST_F(CanalTest, AFileThatFailsIsMarkedRedAndTheNextOneOpens) {
  Load(3);
  brisca.failing = {PathOf(1)};
  canal->PrepareChannel();
  canal->StartPlayFrg();
  EndOfFile();
  EXPECT_EQ(canal->FragmentIndex(), 2);
  EXPECT_EQ(brisca.openPath, PathOf(2));
  EXPECT_TRUE(canal->Fragments()[1].OpenFailed);
  EXPECT_FALSE(canal->Fragments()[2].OpenFailed);
  EXPECT_TRUE(host.Traced("Port 3 - ERROR OpenFile: " + PathOf(1)));
  ASSERT_EQ(bars->bars.size(), 3u);
  EXPECT_EQ(bars->bars[0].colour, kBarYellow);
  EXPECT_EQ(bars->bars[1].colour, kBarRed);
  EXPECT_EQ(bars->bars[2].colour, kBarYellow);
  EXPECT_EQ(bars->lastLabel, "REC1 [0.30] Cam1");
}

TEST_F(CanalTest, ARunOfFailingFilesEndsWithEachTriedOnce) {
  Load(2000);
  for (int i = 1; i < 2000; ++i) brisca.failing.insert(PathOf(i));
  canal->PrepareChannel();
  canal->StartPlayFrg();
  brisca.calls.clear();
  EndOfFile();
  EXPECT_EQ(brisca.Count("OpenFile"), 1999);
  EXPECT_EQ(host.freezes, (std::vector<bool>{true, false}));
  EXPECT_FALSE(canal->Opened());
  EXPECT_EQ(canal->FragmentIndex(), -1);
  EXPECT_EQ(brisca.Count("PlayEx"), 0);
  for (int i = 1; i < 2000; ++i) ASSERT_TRUE(canal->Fragments()[i].OpenFailed) << i;
}

TEST_F(CanalTest, ReplacingTheListKeepsThePlayingFileWhenTheNewListHoldsIt) {
  StartPlaying(3);
  EndOfFile();
  ASSERT_EQ(canal->FragmentIndex(), 1);
  const std::string playing = PathOf(1);
  brisca.calls.clear();
  Load(5, kTen - 1200 * kSecond);  // a wider window: the playing file moves to position 3
  EXPECT_EQ(canal->FragmentIndex(), 3);
  EXPECT_EQ(canal->Current()->Path, playing);
  EXPECT_TRUE(canal->Playing());
  EXPECT_EQ(brisca.Count("CloseFile"), 0);
  EXPECT_EQ(brisca.Count("Stop"), 0);
  EndOfFile();
  EXPECT_EQ(brisca.openPath, PathOf(4)) << "the chain goes on from the kept file";
}

TEST_F(CanalTest, ReplacingTheListWithoutThePlayingFileClosesItFirst) {
  StartPlaying(3);
  Load(2, kTen + 1);  // the next day
  EXPECT_EQ(brisca.Count("Stop 3"), 1);
  EXPECT_EQ(brisca.Count("CloseFile 3"), 1);
  EXPECT_EQ(brisca.openPath, "");
  EXPECT_EQ(canal->Current(), nullptr);
  EXPECT_FALSE(canal->Opened());
  EXPECT_FALSE(canal->Playing());
  EXPECT_EQ(canal->ChannelTime(), 0);
  canal->CheckPlayTime(kTen + 1);
  EXPECT_EQ(brisca.openPath, PathOf(0)) << "the new list opens as usual";
}

TEST_F(CanalTest, TheSameDiagramWindowKeepsTheList) {
  Load(3);
  canal->PrepareChannel();
  const std::vector<korvane::TFrgListItem> other = {{korvane::DateTimeToFileTime(kTen + 5), 0, 60}};
  canal->LoadFragments(other, paths);
  EXPECT_EQ(canal->Fragments().size(), 3u);
  EXPECT_EQ(canal->FragmentIndex(), 0);
}

TEST_F(CanalTest, ItemsWithABadPathIndexAreSkippedAndTraced) {
  std::vector<korvane::TFrgListItem> items = {{korvane::DateTimeToFileTime(kTen), 0, 600},
                                              {korvane::DateTimeToFileTime(kTen + 600 * kSecond), 7, 600}};
  canal->LoadFragments(items, paths);
  EXPECT_EQ(canal->Fragments().size(), 1u);
  EXPECT_EQ(canal->SkippedItems(), 1u);
  EXPECT_TRUE(host.Traced("Port -1 - LoadFragments: 1 item(s) with a path index outside the path list"));
}

TEST_F(CanalTest, TheBarFollowsTheFileWhenItsLengthDiffersByMoreThanTwoSeconds) {
  Load(2);
  brisca.fileSeconds = 602;
  canal->PrepareChannel();
  EXPECT_EQ(canal->Fragments()[0].Duration, 600) << "2 s off keeps the bar";
  canal->UnpreparePlay();
  brisca.fileSeconds = 603;
  canal->PrepareChannel();
  EXPECT_EQ(canal->Fragments()[0].Duration, 603);
  EXPECT_EQ(SpanInSeconds(bars->bars[0].start, bars->bars[0].end), 603);
}

TEST_F(CanalTest, CheckPlayTimeOpensTheFragmentHoldingTheTimeOrTheNextOne) {
  Load(1);
  std::vector<korvane::TFrgListItem> items = {{korvane::DateTimeToFileTime(kTen), 0, 600},
                                              {korvane::DateTimeToFileTime(kTen + 3600 * kSecond), 0, 600}};
  host.diagramEnd += 1;
  canal->LoadFragments(items, paths);
  for (int i = 0; i < 2; ++i) brisca.fileStart[PathOf(i)] = canal->Fragments()[i].StartTime;
  canal->PrepareChannel();
  canal->CheckPlayTime(kTen + 100 * kSecond);
  EXPECT_EQ(canal->FragmentIndex(), 0);
  EXPECT_EQ(brisca.Count("OpenFile"), 1) << "the current one holds the time";
  canal->CheckPlayTime(kTen + 1000 * kSecond);
  EXPECT_EQ(canal->FragmentIndex(), 1) << "in the gap: the next one";
  canal->CheckPlayTime(kTen + 2);
  EXPECT_FALSE(canal->Opened()) << "after every fragment";
}

TEST_F(CanalTest, CheckPlayTimePassesOverAFileWhoseLastFrameIsNotAfterTheTime) {
  // No lengths in the catalogue: the first fragment is taken to last until
  // the second starts, ten minutes later.
  const struct {
    const char* what;
    int32_t fileSeconds;
    double atSecond;
    int32_t index;  // -1: nothing open
  } cases[] = {
      {"the file ends long before its bar", 60, 120, 1},
      {"the file ends within the bar's tolerance", 599, 599.5, 1},
      {"the time is the last frame's", 300, 300, 1},
      {"the file holds the time", 600, 599.5, 0},
      {"the later file ends before the time too", 60, 700, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<korvane::TFrgListItem> items = {{korvane::DateTimeToFileTime(kTen), 0, 0},
                                                      {korvane::DateTimeToFileTime(kTen + 600 * kSecond), 0, 0}};
    host.diagramEnd += 1;  // a new window: the list is taken
    canal->LoadFragments(items, paths);
    for (int i = 0; i < 2; ++i) brisca.fileStart[PathOf(i)] = canal->Fragments()[i].StartTime;
    brisca.fileSeconds = c.fileSeconds;
    canal->PrepareChannel();
    canal->CheckPlayTime(kTen + c.atSecond * kSecond);
    EXPECT_EQ(canal->Opened(), c.index >= 0);
    if (c.index >= 0) {
      EXPECT_EQ(canal->FragmentIndex(), c.index);
    }
    canal->UnpreparePlay();
  }
}

TEST_F(CanalTest, AChannelWithoutAPortNeverReachesTheLibraryAsEveryPort) {
  StartPlaying(2);
  canal->UnpreparePlay();
  EXPECT_EQ(brisca.Count("FreePlayPort 3"), 1);
  EXPECT_EQ(canal->Port(), -1);
  canal->StartPlayFrg();
  EndOfFile();
  canal->RefreshChannel();
  canal->StepForward();
  canal->StepBack();
  canal->SetChannelSound(true);
  canal->OpenFragment(1);
  canal->CheckPlayTime(kTen);
  EXPECT_FALSE(brisca.AnyCallWithPort(-1));
}

TEST_F(CanalTest, DestroyingClosesOnlyAFileOnAPortThatStillCarriesItsKey) {
  StartPlaying(2);
  brisca.keys[3] = 0x99;  // the port went to another window
  canal.reset();
  EXPECT_EQ(brisca.Count("CloseFile"), 0);

  canal = std::make_unique<TCanal>(brisca.Api(), host, 0, "rec1", "REC1 Hall");
  canal->AttachWindow(&window);
  StartPlaying(2);
  canal.reset();
  EXPECT_EQ(brisca.Count("CloseFile 3"), 1);
}

TEST_F(CanalTest, StepsAtTheEndsOfTheFragmentList) {
  StartPlaying(2);
  host.paused = true;
  canal->StepBack();
  EXPECT_EQ(canal->FragmentIndex(), 0) << "the first frame of the first file stays";
  EXPECT_EQ(canal->FrameNum(), 0);

  for (int i = 0; i < 9; ++i) canal->StepForward();
  EXPECT_EQ(canal->FrameNum(), 9);
  EXPECT_EQ(window.caption, "REC1 [0.30] Cam1 - 10/10 кдр");
  EXPECT_DOUBLE_EQ(host.master, canal->Fragments()[0].StartTime + 9 * kSecond);

  canal->StepForward();
  EXPECT_EQ(canal->FragmentIndex(), 1) << "past the last frame: the next file";
  EXPECT_EQ(canal->FrameNum(), 0);
  EXPECT_NEAR(host.master, canal->Fragments()[1].StartTime, 1e-9);

  canal->StepBack();
  EXPECT_EQ(canal->FragmentIndex(), 0) << "before the first frame: the previous file's last frame";
  EXPECT_EQ(canal->FrameNum(), 9);
  EXPECT_EQ(brisca.frame, 9);

  canal->NextFragment();
  canal->StartPlayFrg();
  for (int i = 0; i < 9; ++i) canal->StepForward();
  brisca.calls.clear();
  canal->StepForward();
  EXPECT_EQ(canal->FragmentIndex(), 1) << "the last frame of the last file stays";
  EXPECT_EQ(brisca.Count("OpenFile"), 0);
}

// A step back that leaves the frame number as it was is the file's start
// only at frame 0: elsewhere the port goes to the frame before, and the
// frames before it are not passed over for the previous file.
TEST_F(CanalTest, AStepBackThatDoesNotMoveIsNotTheFilesStart) {
  StartPlaying(2);
  host.paused = true;
  canal->NextFragment();
  canal->StartPlayFrg();
  for (int i = 0; i < 5; ++i) canal->StepForward();
  brisca.stepBackStuckAt = 5;
  canal->StepBack();
  EXPECT_EQ(canal->FragmentIndex(), 1);
  EXPECT_EQ(canal->FrameNum(), 4);
  EXPECT_EQ(brisca.frame, 4);
  EXPECT_NEAR(host.master, canal->Fragments()[1].StartTime + 4 * kSecond, 1e-9);
}

TEST_F(CanalTest, AStepPastThePlayRangeIsUndone) {
  StartPlaying(1);
  host.paused = true;
  host.rangeEnd = kTen + 2.5 * kSecond;
  canal->StepForward();
  canal->StepForward();
  const TDateTime master = host.master;
  canal->StepForward();
  EXPECT_EQ(brisca.frame, 2);
  EXPECT_EQ(brisca.calls.back(), "OneByOneBack 3");
  EXPECT_EQ(host.master, master);
}

TEST_F(CanalTest, PrevFragmentPassesOverAFailingFileTowardsEarlierOnes) {
  StartPlaying(3);
  canal->NextFragment();
  canal->NextFragment();
  ASSERT_EQ(canal->FragmentIndex(), 2);
  brisca.failing = {PathOf(1)};
  canal->PrevFragment();
  EXPECT_EQ(canal->FragmentIndex(), 0);
  EXPECT_EQ(host.master, host.rangeStart) << "a start not after the range start gives the range start";
}

TEST_F(CanalTest, TheSavedFrameIsNamedByItsTimeAndTheSafeCameraName) {
  StartPlaying(1);
  brisca.cameraName = "..\\gate:1";
  const std::optional<std::string> path = canal->SaveFrame("C:\\Veltro\\Image");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, "C:\\Veltro\\Image\\2014_05_21  10h 00n 00s  .._gate_1.bmp");
  EXPECT_EQ(brisca.calls.back(), "SaveCurrentFrameToFile 3 " + *path);
  canal->UnpreparePlay();
  EXPECT_FALSE(canal->SaveFrame("C:\\Veltro\\Image")) << "no frame without a playing file";
}

TEST_F(CanalTest, FrameReadyRefreshesOnceThePortHasPlayed) {
  StartPlaying(1);
  canal->RefreshChannel();
  EXPECT_EQ(brisca.calls.back(), "RefreshPlay 3");
  EXPECT_NEAR(canal->ChannelTime(), kTen, 1e-9);
}

}  // namespace
