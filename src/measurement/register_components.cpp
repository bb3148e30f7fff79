/*
 * Tells the engine's component registry about the two component types of a measurement and the
 * names by which their methods can be called. Both types are added first, then each name is paired
 * with a member function pointer. Methods that take and return nothing sit in tables walked by a
 * loop, and the others are registered singly. The names are plain strings that the compiler cannot
 * match to the methods, so renaming a method leaves its string, and whoever calls by it,
 * unchanged.
 */
#include "measurement/register_components.h"

#include "measurement/ble_data_manager.h"
#include "sound/sound_manager.h"

namespace kzc::measurement {

void registerMeasurementComponents(engine::ComponentRegistry& r) {
    r.add<BLEDataManager>();
    r.add<sound::SoundManager>();

    using B = BLEDataManager;
    // The pair type fixes the signature to a non-const void method without parameters. Anything
    // else does not convert and needs its own call, as below.
    for (auto [name, fn] : std::initializer_list<std::pair<const char*, void (B::*)()>>{
             {"MeasureFlowStart", &B::MeasureFlowStart},
             {"Chart_FFTandBandChanged", &B::Chart_FFTandBandChanged},
             {"Chart_ProtocolChanged", &B::Chart_ProtocolChanged},
             {"FFTandBandTrigger", &B::FFTandBandTrigger},
             {"ProtocolTrigger", &B::ProtocolTrigger},
             {"OnClickDataStop", &B::OnClickDataStop},
             {"onClickDataPause", &B::onClickDataPause},
             {"onClickDataRestart", &B::onClickDataRestart},
             {"BDMInitialization", &B::BDMInitialization},
             {"AllInit", &B::AllInit},
             {"_InitIndicatorImage", &B::_InitIndicatorImage},
             {"BoxPaintingInit", &B::BoxPaintingInit},
             {"DestroyImages", &B::DestroyImages},
             {"OnClickThread_Start2", &B::OnClickThread_Start2},
             {"BackgroundEEGInspector", &B::BackgroundEEGInspector},
             {"ControlAbilityInspector", &B::ControlAbilityInspector},
             {"PairAgain", &B::PairAgain},
         }) {
        r.method<B>(name, fn);
    }
    // The cast spells out the int signature, which picks that overload where the name has several;
    // a bare address would then be ambiguous.
    r.method<B>("_ChangeIndicatorImage", static_cast<void (B::*)(int)>(&B::_ChangeIndicatorImage));

    using S = sound::SoundManager;
    // Registered one at a time, so each call takes its signature from the pointer it is given.
    r.method<S>("PlaySE", &S::PlaySE);
    r.method<S>("PlayBGM", &S::PlayBGM);
    r.method<S>("StopSE", &S::StopSE);
    // The names are string literals, which live as long as the program, so they outlast this
    // temporary list.
    for (auto [name, fn] : std::initializer_list<std::pair<const char*, void (S::*)()>>{
             {"StopAllSE", &S::StopAllSE},
             {"PlayGuideSound", &S::PlayGuideSound},
             {"PlayCloseEyeSound", &S::PlayCloseEyeSound},
             {"PlayOpenEyeSound", &S::PlayOpenEyeSound},
             {"PlayRestNoticeSound", &S::PlayRestNoticeSound},
             {"PlayAttentionNoticeSound", &S::PlayAttentionNoticeSound},
             {"PlayConcentrationNoticeSound", &S::PlayConcentrationNoticeSound},
             {"PlayEndNoticeSound", &S::PlayEndNoticeSound},
             {"PlayNeuroFeedBackSound", &S::PlayNeuroFeedBackSound},
             {"StopGuideSound", &S::StopGuideSound},
             {"StopRestNoticeSound", &S::StopRestNoticeSound},
             {"StopAttentionNoticeSound", &S::StopAttentionNoticeSound},
             {"StopConcentrationNoticeSound", &S::StopConcentrationNoticeSound},
             {"StopEndNoticeSound", &S::StopEndNoticeSound},
         }) {
        r.method<S>(name, fn);
    }
}

}  // namespace kzc::measurement
