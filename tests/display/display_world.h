// A virtual-clock engine holding the two charts, the grid manager and the time labels the way
// the "KZC" scene arranges them, for the display tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "../engine/engine_fixture.h"
#include "display/grid_manager.h"
#include "display/live_objects.h"
#include "display/register_components.h"
#include "display/surface_chart.h"
#include "display/time_grid.h"

namespace kzc::testing {

// The shared stage for the display tests. The engine is the first member and so is destroyed last,
// and the raw pointers after it stay valid for as long as this struct lives.
struct DisplayWorld {
    std::unique_ptr<engine::Engine> engine;
    engine::Object* world = nullptr;
    display::SurfaceChart* ch1 = nullptr;
    display::SurfaceChart* ch2 = nullptr;
    display::GridManager* grid = nullptr;
    display::TimeGrid* labels = nullptr;

    explicit DisplayWorld(const std::string& tag) : engine(makeEngine(freshFolder(tag))) {
        display::registerDisplayComponents(engine->registry());
        world = engine->createObject("World");
        ch1 = &chart("Chart1", 0);
        ch2 = &chart("Chart2", -500);
        grid = &engine->createObject("GridManager", world)->addComponent<display::GridManager>();
        engine::Object* timeGrid = engine->createObject("TimeGrid", world);
        // Both label parents are created before the TimeGrid component is added, and its links to
        // them are not set by hand here.
        engine->createObject("LeftTimeGrid", timeGrid);
        engine->createObject("RightTimeGrid", timeGrid);
        labels = &timeGrid->addComponent<display::TimeGrid>();
        // The order matters: the first run attaches the charts' meshes, and Init then replaces
        // them with fresh ones and zeroes the vertices. Tests therefore start from an empty
        // surface.
        engine->frame();  // first run of the charts
        ch1->Init();
        ch2->Init();
    }

    display::SurfaceChart& chart(const std::string& name, float x) {
        engine::Object* o = engine->createObject(name, world);
        o->transform.localPosition = {x, 0, 0};
        // The mesh holder and collider go on before the chart, so they are present when it first
        // runs and draws.
        o->addComponent<engine::MeshFilter>();
        o->addComponent<engine::MeshCollider>();
        return o->addComponent<display::SurfaceChart>();
    }

    // Removed objects remain children until the frame ends. This list leaves them out, so counts
    // are right even straight after a rebuild.
    std::vector<engine::Object*> lines() const { return display::liveChildren(grid->gameObject()); }
    std::vector<engine::Object*> labelsOf(int channel) const {
        return display::liveChildren(channel == 1 ? *labels->leftTimeGrid.get()
                                                  : *labels->rightTimeGrid.get());
    }
};

}  // namespace kzc::testing
