// The block store, the protocol step, the reset and the stream gate.
#include "measurement_fixture.h"

namespace kzc::testing {
namespace {

using measurement::BLEDataManager;

// The expected values below follow from the queued block's number k: sample i is k + i/1000,
// spectrum bin i is 1000k + i and band i is k + i/100, with channel two negated.
class Buffers : public MeasurementScene {
  protected:
    // Numbers run on from call to call through blocksSent_, so a test can tell by value which
    // block it sees. A failed ASSERT here leaves only this helper; the calling test goes on.
    void storeBlocks(int n) {
        for (int i = 0; i < n; ++i) {
            queueBlock(stream(), blocksSent_++);
            ASSERT_TRUE(bdm_->blockAvailable());
            ASSERT_TRUE(bdm_->storeBlock());
        }
    }
    // A piece that does not exist counts as not shown, so this also works before the pieces are
    // made.
    int piecesShown() const {
        int n = 0;
        for (auto& p : bdm_->colorRawImagePieces) n += p && p->gameObject().activeSelf();
        return n;
    }
};

// One block advances the three positions by 250 samples, 31 bins and 14 bands, so three blocks
// give 750, 93 and 42.
TEST_F(Buffers, StoreKeepsTheLowest31BinsAndAdvancesEveryPosition) {
    EXPECT_FALSE(bdm_->blockAvailable());
    storeBlocks(3);
    EXPECT_EQ(bdm_->count, 3);
    EXPECT_EQ(bdm_->currentIndex, 750);
    EXPECT_EQ(bdm_->FFT3DcurrentIndex, 93);
    EXPECT_EQ(bdm_->BandcurrentIndex, 42);
    // The last sample of block 2, and below it the first sample of block 1 on channel two: the
    // slots sit at 250 times the block number plus the offset.
    EXPECT_DOUBLE_EQ(bdm_->ch1Array[250 * 2 + 249], 2 + 0.249);
    EXPECT_DOUBLE_EQ(bdm_->ch2Array[250 + 0], -1.0);
    EXPECT_DOUBLE_EQ(bdm_->ch1_3DFFTArray[31 * 2 + 30], 2030.0);  // bin 30 of block 2; bins 31+ dropped
    EXPECT_DOUBLE_EQ(bdm_->ch2_3DFFTArray[31], -1000.0);
    EXPECT_DOUBLE_EQ(bdm_->ch1BandArray[14 + 13], 1.13);
    // Storing a block also takes its samples and spectrum off the stream.
    EXPECT_EQ(stream().getCH1DataSize(), 0);
    EXPECT_EQ(stream().getCH1FFTSize(), 0);

    // After two passes the left edge of the view stands at 93, level with FFT3DcurrentIndex.
    bdm_->backgroundBookkeeping();
    bdm_->backgroundBookkeeping();
    EXPECT_EQ(bdm_->FFT3DViewPortLeft, 93);
    EXPECT_EQ(bdm_->scopeStartTime, 1);
    EXPECT_EQ(bdm_->scopeEndTime, 2);
}

// A spectrum with 249 samples is not enough; the 250th sample makes the block available. Each push
// happens under lockObject, and the scopes release it before blockAvailable() is called.
TEST_F(Buffers, AvailabilityNeedsASpectrumAndAFullSecondOfSamples) {
    {
        std::lock_guard lock(stream().lockObject);
        for (int i = 0; i < 249; ++i) stream().Ch1Buffer.push(0);
        stream().Ch1FFTBuffer.push(0);
    }
    EXPECT_FALSE(bdm_->blockAvailable());
    {
        std::lock_guard lock(stream().lockObject);
        stream().Ch1Buffer.push(0);
    }
    EXPECT_TRUE(bdm_->blockAvailable());
}

// A block that would pass a capacity is taken off the stream but neither stored nor scored.
TEST_F(Buffers, BlockBeyondACapacityIsDropped) {
    struct Case {
        const char* name;
        std::function<void(BLEDataManager&)> arrange;
    };
    // The stores hold 320 blocks, which is 80000 samples, 9920 bins and 4480 bands. Each protocol
    // has room for 60 verdicts, tried here with that protocol's flag set, and the scores have room
    // for 320.
    const std::vector<Case> cases = {
        {"320 blocks stored",
         [](BLEDataManager& b) {
             b.count = 320;
             b.currentIndex = 80000;
             b.FFT3DcurrentIndex = 9920;
             b.BandcurrentIndex = 4480;
         }},
        {"rest verdicts full",
         [](BLEDataManager& b) {
             b.restStateBool = true;
             b.alphaprotocolIndex = 60;
         }},
        {"attention verdicts full",
         [](BLEDataManager& b) {
             b.attentionStateBool = true;
             b.smrprotocolIndex = 60;
         }},
        {"concentration verdicts full",
         [](BLEDataManager& b) {
             b.concentrationStateBool = true;
             b.betalowIndex = 60;
         }},
        {"scores full",
         [](BLEDataManager& b) {
             b.restStateBool = true;
             b.scoreIndex = 320;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets first, so that the limit set by one case does not make the next one pass.
        bdm_->BDMInitialization();
        c.arrange(*bdm_);
        const int count = bdm_->count, current = bdm_->currentIndex, score = bdm_->scoreIndex;
        queueBlock(stream(), 5);
        EXPECT_FALSE(bdm_->storeBlock());
        EXPECT_EQ(bdm_->count, count);
        EXPECT_EQ(bdm_->currentIndex, current);
        EXPECT_EQ(bdm_->scoreIndex, score);
        EXPECT_FALSE(bdm_->blockAvailable());  // the stale block is gone
    }
    EXPECT_TRUE(seenBand0.empty());
}

// Each step hands scoring the last stored block, whatever was stored since the step before. Steps
// after blocks 2, 3 and 4 therefore see band 0 as 2, 3 and 4, and blocks 0 and 1 are never scored.
TEST_F(Buffers, ProtocolStepUsesTheNewestBlockAndTheFlagsProtocol) {
    int alphaCalls = 0, smrCalls = 0, betaCalls = 0;
    bdm_->scoring.alpha2ch = [&](double* b1, double* b2) {
        ++alphaCalls;
        return decide(b1, b2);
    };
    bdm_->scoring.smr2ch = [&](double* b1, double* b2) {
        ++smrCalls;
        return decide(b1, b2);
    };
    bdm_->scoring.betaLow2ch = [&](double* b1, double* b2) {
        ++betaCalls;
        // The last of channel two's 14 bands in block 4, which shows that the pointer starts at
        // that block's bands and not at the start of the array.
        EXPECT_DOUBLE_EQ(b2[13], -(4 + 0.13));
        return decide(b1, b2);
    };
    bdm_->BoxPaintingInit();
    storeBlocks(3);
    bdm_->restStateBool = true;
    bdm_->attentionStateBool = true;  // the first flag wins
    bdm_->drawBoxPainting();
    // The attention flag is still set, so clearing the rest flag is enough to hand the next step
    // to smr2ch.
    bdm_->restStateBool = false;
    storeBlocks(1);
    bdm_->drawBoxPainting();
    bdm_->attentionStateBool = false;
    bdm_->concentrationStateBool = true;
    storeBlocks(1);
    bdm_->drawBoxPainting();
    EXPECT_EQ(alphaCalls, 1);
    EXPECT_EQ(smrCalls, 1);
    EXPECT_EQ(betaCalls, 1);
    EXPECT_EQ(seenBand0, (std::vector<double>{2, 3, 4}));
    // The score is band 0 plus one in this scene: block 2 gives 3.0 and block 4 gives 5.0.
    EXPECT_DOUBLE_EQ(bdm_->scoreArray[0], 3.0);
    EXPECT_DOUBLE_EQ(bdm_->scoreArray[2], 5.0);
    EXPECT_EQ(bdm_->alphaprotocolIndex, 1);
    EXPECT_EQ(bdm_->smrprotocolIndex, 1);
    EXPECT_EQ(bdm_->betalowIndex, 1);
    // The three protocols count their verdicts separately but share one run of scores, so
    // scoreIndex is 3 while each protocol index is 1.
    EXPECT_EQ(bdm_->scoreIndex, 3);
}

TEST_F(Buffers, StepWithoutPhaseFlagOnlyShowsTheRim) {
    bdm_->BoxPaintingInit();
    storeBlocks(1);
    // Hidden by hand, so that the check below proves the step itself shows the rim.
    bdm_->rim->setActive(false);
    bdm_->drawBoxPainting();
    EXPECT_TRUE(bdm_->rim->activeSelf());
    EXPECT_TRUE(seenBand0.empty());
    EXPECT_EQ(bdm_->scoreIndex, 0);
    EXPECT_EQ(bdm_->externalI, 0);
    EXPECT_EQ(piecesShown(), 0);
}

// A false verdict still takes a verdict slot, a score slot and a place on the grid; what it leaves
// out is the piece and the bell.
TEST_F(Buffers, FalseVerdictStoresAScoreAndMovesTheRimOnly) {
    bdm_->BoxPaintingInit();
    bdm_->attentionStateBool = true;
    verdict = 0;
    storeBlocks(2);
    bdm_->drawBoxPainting();
    bdm_->drawBoxPainting();
    EXPECT_EQ(bdm_->smrprotocolIndex, 2);
    EXPECT_EQ(bdm_->scoreIndex, 2);
    // Both steps run after both blocks are stored, so both score block 1, and the second score is
    // 1 + 1 = 2.0 as well.
    EXPECT_DOUBLE_EQ(bdm_->scoreArray[1], 2.0);
    EXPECT_FALSE(bdm_->smrprotocolArray[1]);
    EXPECT_EQ(bdm_->externalI, 2);
    // The rim stands on the piece of the step just done, one behind externalI: after two steps
    // that is piece 1.
    EXPECT_EQ(bdm_->rim->transform.localPosition,
              bdm_->colorRawImagePieces[1]->gameObject().transform.localPosition);
    EXPECT_EQ(piecesShown(), 0);
    EXPECT_EQ(cues_->countOf("ding"), 0);
}

TEST_F(Buffers, WholePhasesAllTrueAndAllFalse) {
    // The all-false round comes second, so a piece or verdict left over from the all-true round
    // would show up in it.
    for (int v : {1, 0}) {
        SCOPED_TRACE(v ? "all true" : "all false");
        bdm_->BDMInitialization();
        bdm_->DestroyImages();
        bdm_->BoxPaintingInit();
        bdm_->restStateBool = true;
        verdict = v;
        // The cue count runs on across both rounds, so each round is measured from its own start.
        const int dings = cues_->countOf("ding");
        // Sixty steps fill the rest verdicts exactly; storeBlock() would refuse a further block
        // while this flag is set.
        for (int i = 0; i < 60; ++i) {
            storeBlocks(1);
            bdm_->drawBoxPainting();
            engine_->runFor(1.0);  // a block per second: the bell has ended before the next
        }
        EXPECT_EQ(piecesShown(), v ? 60 : 0);
        EXPECT_EQ(cues_->countOf("ding") - dings, v ? 60 : 0);
        EXPECT_EQ(bdm_->externalI, 60);
        EXPECT_EQ(bdm_->rim->transform.localPosition,
                  bdm_->colorRawImagePieces[59]->gameObject().transform.localPosition);
        for (int j = 0; j < 60; ++j) EXPECT_EQ(bdm_->alphaprotocolArray[static_cast<std::size_t>(j)], v == 1);
    }
}

// Dirties the positions, flags, arrays and text first, since a reset of untouched fields would
// prove nothing.
TEST_F(Buffers, ResetClearsInPlaceAndKeepsTheCompletionFlag) {
    storeBlocks(2);
    bdm_->restStateBool = true;
    bdm_->BoxPaintingInit();
    bdm_->drawBoxPainting();
    bdm_->isMeasureCouroutineComplete = true;
    bdm_->FFT3DViewPortWidth = 999;
    bdm_->plainString = "x";
    // Comparing this address after the reset shows that the array was cleared where it is and not
    // replaced, so pointers into it stay valid.
    const double* samples = bdm_->ch1Array.data();
    bdm_->BDMInitialization();
    EXPECT_EQ(bdm_->ch1Array.data(), samples);
    for (int v :
         {bdm_->count, bdm_->totalCount, bdm_->currentIndex, bdm_->FFT3DcurrentIndex, bdm_->BandcurrentIndex,
          bdm_->FFT3DViewPortLeft, bdm_->scopeStartTime, bdm_->scopeEndTime, bdm_->alphaprotocolIndex,
          bdm_->smrprotocolIndex, bdm_->betalowIndex, bdm_->scoreIndex, bdm_->externalI}) {
        EXPECT_EQ(v, 0);
    }
    // The width goes back to its starting value, not to zero like the positions above.
    EXPECT_EQ(bdm_->FFT3DViewPortWidth, 1860);
    EXPECT_TRUE(bdm_->isMeasureCouroutineComplete);
    EXPECT_FALSE(bdm_->restStateBool || bdm_->attentionStateBool || bdm_->concentrationStateBool);
    EXPECT_TRUE(bdm_->plainString.empty());
    for (auto* b : {&bdm_->ch1Array, &bdm_->ch2Array, &bdm_->ch1_3DFFTArray, &bdm_->ch2_3DFFTArray,
                    &bdm_->ch1BandArray, &bdm_->ch2BandArray, &bdm_->scoreArray}) {
        EXPECT_TRUE(std::all_of(b->begin(), b->end(), [](double d) { return d == 0.0; }));
    }
    EXPECT_FALSE(bdm_->alphaprotocolArray[0]);
    // Clearing must not shrink the arrays: they keep their full length for 320 blocks.
    EXPECT_EQ(bdm_->ch1Array.size(), 80000u);
    EXPECT_EQ(bdm_->ch1_3DFFTArray.size(), 9920u);
    EXPECT_EQ(bdm_->ch1BandArray.size(), 4480u);
}

TEST_F(Buffers, SettersWriteInPlaceAndMoveNothing) {
    // The first three calls write the last valid slot of their arrays; the other two try one past
    // the end and one before the start.
    bdm_->SetCh1Array(79999, 1.5);
    bdm_->SetCh23DFFTArray(9919, 2.5);
    bdm_->SetCh1BandArray(4479, 3.5);
    bdm_->SetCh2Array(80000, 9);  // outside: ignored
    bdm_->SetCh2BandArray(-1, 9);
    EXPECT_EQ(bdm_->ch1Array[79999], 1.5);
    EXPECT_EQ(bdm_->ch2_3DFFTArray[9919], 2.5);
    EXPECT_EQ(bdm_->ch1BandArray[4479], 3.5);
    // Writing through a setter does not count as storing a block, so the three positions stay at
    // 0.
    EXPECT_EQ(bdm_->currentIndex + bdm_->FFT3DcurrentIndex + bdm_->BandcurrentIndex, 0);
}

// Pause cuts the data and also clears BTOn. Restart lifts the cut but does not set BTOn again, so
// the two are not exact opposites.
TEST_F(Buffers, PauseAndRestartGateTheStream) {
    stream().BTOn = true;
    bdm_->onClickDataRestart();
    EXPECT_FALSE(stream().DataCut);
    bdm_->onClickDataPause();
    EXPECT_TRUE(stream().DataCut);
    EXPECT_FALSE(stream().BTOn);
    bdm_->onClickDataRestart();
    EXPECT_FALSE(stream().DataCut);
    EXPECT_FALSE(stream().BTOn);
}

// The chosen stage gets its On sprite and a white label; the other four get their Off sprites and
// grey labels.
TEST_F(Buffers, IndicatorLightsOneStage) {
    bdm_->_ChangeIndicatorImage(BLEDataManager::StateMeasure);
    for (int k = 0; k < 5; ++k) {
        auto* img = bdm_->_indicator_imgs[static_cast<std::size_t>(k)].get();
        auto* label = img->gameObject().child(0)->getComponent<engine::Text>();
        const bool lit = k == BLEDataManager::StateMeasure;
        EXPECT_EQ(label->color, lit ? (engine::Color{1, 1, 1, 1}) : (engine::Color{0.5f, 0.5f, 0.5f, 1}))
            << k;
        EXPECT_EQ(img->sprite, lit ? bdm_->_indicator_On_sp[static_cast<std::size_t>(k)]
                                   : bdm_->_indicator_Off_sp[static_cast<std::size_t>(k)]);
    }
    // The initial look differs from having no stage lit: all the labels turn white, not grey.
    bdm_->_InitIndicatorImage();
    for (auto& img : bdm_->_indicator_imgs)
        EXPECT_EQ(img->gameObject().child(0)->getComponent<engine::Text>()->color,
                  (engine::Color{1, 1, 1, 1}));
}

TEST_F(Buffers, AllInitTearsTheDisplayDownAndResets) {
    bdm_->BoxPaintingInit();
    storeBlocks(1);
    // Drops the calls recorded during the set-up, so the list below holds only what AllInit() and
    // the next frame cause.
    standins().calls.clear();
    bdm_->AllInit();
    engine_->frame();
    // The comparison is exact in order and number, including the two DestroyMesh calls.
    EXPECT_EQ(standins().calls,
              (std::vector<std::string>{"HideBoxPainting", "DestroyGrid", "DestroyLabel",
                                        "SurfaceChart.DestroyMesh", "SurfaceChart.DestroyMesh",
                                        "HideLabelManager", "HideTimeLabelManager", "HideFFT3DBox"}));
    for (auto& p : bdm_->colorRawImagePieces) EXPECT_FALSE(p);
    EXPECT_EQ(bdm_->count, 0);
    bdm_->DestroyImages();  // already gone: nothing happens
}

}  // namespace
}  // namespace kzc::testing
