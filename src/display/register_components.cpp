/*
 * Registers the live display's component types and then, under text names, the operations that can
 * be bound by name, each name spelled like the member function it stands for.
 */
#include "display/register_components.h"

#include "display/brain_map.h"
#include "display/grid_manager.h"
#include "display/surface_chart.h"
#include "display/time_grid.h"

namespace kzc::display {

void registerDisplayComponents(engine::ComponentRegistry& r) {
    r.add<SurfaceChart>();
    r.add<GridManager>();
    r.add<TimeGrid>();
    r.add<BrainHead>();
    r.add<BrainMap>();
    // UpdateChart has no entry among the SurfaceChart operations; drawSpectrumCharts calls it
    // directly with the value list.
    r.method<SurfaceChart>("Init", &SurfaceChart::Init);
    r.method<SurfaceChart>("DestroyMesh", &SurfaceChart::DestroyMesh);
    r.method<GridManager>("DestroyGrid", &GridManager::DestroyGrid);
    r.method<GridManager>("CreateGrid", &GridManager::CreateGrid);
    r.method<GridManager>("Create2chGrid", &GridManager::Create2chGrid);
    r.method<TimeGrid>("createLabel", &TimeGrid::createLabel);
    r.method<TimeGrid>("DestroyLabel", &TimeGrid::DestroyLabel);
    r.method<BrainMap>("UpdateBrainMap", &BrainMap::UpdateBrainMap);
    r.method<BrainMap>("OpenPanel", &BrainMap::OpenPanel);
    r.method<BrainMap>("ClosePanel", &BrainMap::ClosePanel);
}

}  // namespace kzc::display
